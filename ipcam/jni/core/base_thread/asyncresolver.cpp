/*
 * Resolves a host name on a worker thread: Start stores the address before the thread runs, DoWork
 * fills addresses_ and error_ there, and OnWorkDone emits SignalDone, after which the results may
 * be read.
 */
#include "asyncresolver.h"

#include <sys/socket.h>

#include "platform/resolve.h"

AsyncResolverInterface::AsyncResolverInterface() = default;
AsyncResolverInterface::~AsyncResolverInterface() = default;

SocketAddress AsyncResolverInterface::ResolvedAddress() const {
  SocketAddress addr;
  // A failed call may already have copied the unresolved request into addr, so a fresh empty
  // address is returned.
  if (!GetResolvedAddress(AF_INET, &addr)) return SocketAddress();
  return addr;
}

AsyncResolver::AsyncResolver() : error_(-1) {}
AsyncResolver::~AsyncResolver() = default;

void AsyncResolver::Start(const SocketAddress& addr) {
  addr_ = addr;
  SignalThread::Start();
}

bool AsyncResolver::GetResolvedAddress(int family, SocketAddress* addr) const {
  // error_ starts at -1, so a call before the look-up fails too.
  if (error_ != 0 || addresses_.empty()) return false;
  *addr = addr_;
  for (const IPAddress& ip : addresses_) {
    if (ip.Family() == family) {
      addr->SetResolvedIP(ip);
      return true;
    }
  }
  return false;
}

void AsyncResolver::Destroy(bool wait) { SignalThread::Destroy(wait); }

void AsyncResolver::DoWork() {
  int r = ResolveHostname(addr_.hostname(), addr_.family(), &addresses_);
  // getaddrinfo's codes are the Windows Sockets codes on the original
  // platform; here they are mapped to them (EAI_NONAME -> 11001 …).
  error_ = r == 0 ? 0 : platform::WsaErrorFromGai(r);
}

void AsyncResolver::OnWorkDone() { SignalDone(this); }
