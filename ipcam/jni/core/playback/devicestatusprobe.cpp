/*
 * Finds out whether an IPv4 address accepts a TCP connection and remembers the latest answer by
 * address text. A probe makes several non-blocking connects in turn, each bounded by poll, and
 * stores the outcome after every attempt, so a reader may see false before a later attempt turns
 * it to true. The table's lock is held just for the map access, not during network waits, so
 * look-ups do not wait for a probe.
 */
#include "devicestatusprobe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "debugtrace.h"
#include "platform/wsa.h"

namespace playback {

namespace {

// Keyed by the address text alone: probes of two ports on one address share an entry, and the
// later store wins.
struct ReachabilityTable {
  std::mutex lock;
  std::map<std::string, bool> reached;  // guarded by lock
};

ReachabilityTable& Table() {
  // Never destroyed: a probe thread may outlive every device, even main().
  static ReachabilityTable* table = new ReachabilityTable;
  return *table;
}

// Atomic because a detached probe thread may read it while a test changes it.
std::atomic<int> gProbeTimeoutMs{kProbeTimeoutMs};

// kNoSocket is a local failure that says nothing about the device, so it is kept apart from
// kNotReached.
enum class Attempt { kReached, kNotReached, kNoSocket };

// Waits for the connect to finish: reached (0) only when the socket became
// writable with no pending error, as a refused connect is writable too.
// Otherwise the WSA code of the failure (WSAETIMEDOUT when none came).
int WaitConnected(SOCKET s, int timeoutMs) {
  pollfd p{static_cast<int>(s), POLLOUT, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0 || (p.revents & (POLLOUT | POLLERR | POLLHUP)) == 0) return platform::WSAETIMEDOUT;
  const int err = platform::TakeSocketError(s);
  if (err == 0) return 0;
  return err > 0 ? platform::WsaErrorFromErrno(err) : platform::WSAENOTSOCK;
}

Attempt TryOnce(const std::string& address, int port) {
  SOCKET s = platform::Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    const int err = platform::WSAGetLastError();
    CDT_TRACE(2)("DetectDBStatus Create Socket Failed. Err = %d", err);
    if (err == platform::WSAENOBUFS) CDT_TRACE(2)("DetectDeviceStatus Create Socket WSAENOBUFS");
    return Attempt::kNoSocket;
  }
  // Non-blocking mode lets Connect return at once with WSAEWOULDBLOCK, so that poll sets the
  // limit; a blocking connect would wait for the system's own time-out.
  if (platform::SetNonBlocking(s, 1) != 0) {
    CDT_TRACE(3)("DetectDeviceStatus ioctlsocket Failed. Err = %d", platform::WSAGetLastError());
    platform::CloseSocket(s);
    return Attempt::kNoSocket;
  }
  const int on = 1;
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    CDT_TRACE(3)("DetectDeviceStatus setsockopt SO_REUSEADDR Failed. Err = %d", platform::WSAGetLastError());
  // Closing resets the connection instead of lingering in TIME_WAIT.
  const linger noLinger{1, 0};
  if (platform::SetSockOpt(s, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) != 0)
    CDT_TRACE(3)("DetectDeviceStatus setsockopt SO_LINGER Failed. nErr = %d", platform::WSAGetLastError());

  // Starts as a failure: port 0 or a host name skips the connect and ends as kNotReached, after
  // the same clean-up.
  int err = platform::WSAEADDRNOTAVAIL;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  // Only a dotted IPv4 text can be reached; names are never looked up here.
  if (port > 0 && port <= 65535 && inet_pton(AF_INET, address.c_str(), &to.sin_addr) == 1) {
    if (platform::Connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
      err = 0;
    } else {
      err = platform::WSAGetLastError();
      if (err == platform::WSAEWOULDBLOCK) err = WaitConnected(s, gProbeTimeoutMs.load());
    }
    if (err == platform::WSAENOBUFS)
      CDT_TRACE(2)("DetectDBStatus %s %d connect failed. WSAENOBUFS Err = %d", address.c_str(), port, err);
  }
  const bool reached = err == 0;
  platform::Shutdown(s, SHUT_RDWR);
  platform::CloseSocket(s);
  return reached ? Attempt::kReached : Attempt::kNotReached;
}

}  // namespace

// When the address is absent *reached stays untouched, so the caller can tell "not probed yet"
// from "not reached".
bool LookupReachability(const std::string& address, bool* reached) {
  ReachabilityTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.reached.find(address);
  if (it == t.reached.end()) return false;
  *reached = it->second;
  return true;
}

void StoreReachability(const std::string& address, bool reached) {
  ReachabilityTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.reached[address] = reached;
}

void ForgetReachabilityForTest() {
  ReachabilityTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.reached.clear();
}

void SetProbeTimeoutMsForTest(int ms) { gProbeTimeoutMs = ms > 0 ? ms : kProbeTimeoutMs; }

void DetectDeviceStatus(const std::string& address, int port) {
  for (int i = 0; i < kProbeAttempts; ++i) {
    const Attempt a = TryOnce(address, port);
    // Ends the whole probe and leaves an earlier entry for the address as it was.
    if (a == Attempt::kNoSocket) return;
    // With the default time-out, five silent attempts of 5000 ms block for about 25 seconds, but
    // false is already in the table after the first.
    StoreReachability(address, a == Attempt::kReached);
    if (a == Attempt::kReached) return;
  }
}

void StartDetectDeviceStatus(const std::string& address, int port) {
  try {
    // std::thread copies the address, so the caller's string may go away while the detached probe
    // runs.
    std::thread(DetectDeviceStatus, address, port).detach();
  } catch (const std::system_error&) {
    CDT_TRACE(3)("DetectDeviceStatus thread not started, address=%s", address.c_str());
  }
}

}  // namespace playback
