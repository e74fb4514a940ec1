#pragma once
// IChannel: the connected socket of a camera device, driven by short select
// passes from the device thread; IChannelCB: the device's callback for it.
// Channels are deleted on the shared helper thread (CChannelFactory::Destroy).
#include "StrivoExport.h"
#include "platform/wsa.h"

class CRtspClientHandler;
class IChannel;
class IRtspClientHandler;

class STRIVO_API IChannelCB {
 public:
  virtual ~IChannelCB() = default;
  virtual void OnRecv(IChannel* channel, void* data, int length) = 0;
  virtual void OnError(IChannel* channel, int error) = 0;
};

class STRIVO_API IChannel {
 public:
  IChannel() = default;
  virtual ~IChannel() = default;
  virtual int Process() { return 0; }
  // A pass after the socket's watch reported it ready: no wait of its own.
  virtual int ProcessReady() { return Process(); }
  virtual int PrepareSelect(platform::SocketSet& /*readSet*/, platform::SocketSet& /*writeSet*/,
                            platform::SocketSet& /*exceptSet*/, SOCKET& /*maxSock*/) {
    return 0;
  }
  virtual int PostSelect(platform::SocketSet& /*readSet*/, platform::SocketSet& /*writeSet*/,
                         platform::SocketSet& /*exceptSet*/) {
    return 0;
  }
  virtual IRtspClientHandler* GetRtspClientHandler(int /*kind*/) { return nullptr; }
  // The object GetRtspClientHandler(0) answers, with the client's whole
  // interface: the device keeps it typed from the moment it gets it. Null
  // for a channel without one.
  virtual CRtspClientHandler* GetRtspClient() { return nullptr; }
  // Whether the last pass stopped at its read bound with input still waiting
  // (the reader falls behind when this stays true).
  virtual bool IsInputWaiting() { return false; }
  // Bytes taken into the send buffer, or -1.
  virtual int Send(const void* data, int length) = 0;
  virtual int Close() = 0;

  void SetCB(IChannelCB* cb) { m_pcb = cb; }

 protected:
  IChannelCB* m_pcb = nullptr;
};
