#pragma once
// Name look-up on a worker thread: AsyncResolver resolves a host name (IPv4
// only) and emits SignalDone on the thread that started it.
#include <vector>

#include "StrivoExport.h"
#include "ipaddress.h"
#include "sigslot.h"
#include "signalthread.h"
#include "socketaddress.h"

class STRIVO_API AsyncResolverInterface {
 public:
  AsyncResolverInterface();
  virtual ~AsyncResolverInterface();

  virtual void Start(const SocketAddress& addr) = 0;
  // The address that was asked for, with the first resolved address of
  // `family`; false when the look-up failed or found none of that family.
  virtual bool GetResolvedAddress(int family, SocketAddress* addr) const = 0;
  // 0, or the Windows Sockets code of the look-up failure (11001 …); -1
  // before the look-up has run.
  virtual int GetError() const = 0;
  // Gives the owner's reference up (SignalThread::Destroy).
  virtual void Destroy(bool wait) = 0;

  // The first IPv4 address found, with the port asked for; empty when none.
  SocketAddress ResolvedAddress() const;

  sigslot::signal1<AsyncResolverInterface*, sigslot::single_threaded> SignalDone;
};

class STRIVO_API AsyncResolver : public SignalThread, public AsyncResolverInterface {
 public:
  AsyncResolver();

  void Start(const SocketAddress& addr) override;
  bool GetResolvedAddress(int family, SocketAddress* addr) const override;
  int GetError() const override { return error_; }
  void Destroy(bool wait) override;

  const std::vector<IPAddress>& addresses() const { return addresses_; }

 protected:
  ~AsyncResolver() override;
  void DoWork() override;
  void OnWorkDone() override;

 private:
  SocketAddress addr_;
  std::vector<IPAddress> addresses_;  // written by the worker, read after SignalDone
  int error_;
};
