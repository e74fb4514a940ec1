/*
 * Streams audio blocks over TCP from one worker thread, paced to playback speed. Start launches
 * Run, which gets a socket from Connect and then loops: pull a block from the source, send it
 * whole, wait out its duration. mStop is the shared signal checked by each loop, and mLock ties it
 * to mSocket so Stop can interrupt a socket the worker still owns and closes. After a run, even
 * one that ended by itself, Stop must come before the next Start.
 */
#include "talksender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "debugtrace.h"
#include "platform/clock.h"
#include "socktool.h"

namespace {
std::atomic<int> g_talkPort{CTalkSender::kDefaultTalkPort};
constexpr int kConnectSliceMs = 50;
}  // namespace

int CTalkSender::SetTalkPort(int port) {
  if (port <= 0 || port > 65535) return -1;
  g_talkPort = port;
  return 0;
}

int CTalkSender::GetTalkPort() { return g_talkPort.load(); }

CTalkSender::~CTalkSender() { Stop(); }

bool CTalkSender::Start(CStringEx addr, int port, Source source) {
  // A thread that has returned from Run stays joinable until Stop joins it, so a failed connection
  // also blocks a restart.
  if (mThread.joinable()) return false;
  mStop = false;
  mConnected = false;
  mBlocksSent = 0;
  mThread = std::thread([this, addr, port, source = std::move(source)]() mutable {
    Run(addr, port, std::move(source));
  });
  return true;
}

void CTalkSender::Stop() {
  if (!mThread.joinable()) return;
  {
    // Setting mStop under the lock keeps WaitStop from missing the wake between testing its
    // predicate and going to sleep.
    std::lock_guard<std::mutex> guard(mLock);
    mStop = true;
    // Wakes a send or connect in progress; the thread closes the socket.
    if (mSocket >= 0) ::shutdown(mSocket, SHUT_RDWR);
  }
  mWake.notify_all();
  mThread.join();
}

bool CTalkSender::WaitStop(int ms) {
  std::unique_lock<std::mutex> guard(mLock);
  return mWake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return mStop.load(); });
}

int CTalkSender::Connect(const CStringEx& addr, int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, addr.c_str(), &sa.sin_addr) != 1) return -1;
  int s = static_cast<int>(CSockTool::SocketEx(AF_INET, SOCK_STREAM, 0));
  if (s < 0) return -1;
  {
    std::lock_guard<std::mutex> guard(mLock);
    // Checked under the lock Stop takes: either Stop finds mSocket and shuts it down, or this sees
    // mStop and gives up.
    if (mStop.load()) {
      ::close(s);
      return -1;
    }
    mSocket = s;
  }
  // Connected in slices, so that Stop is not held up by an address that never
  // answers.
  CSockTool::SetAsync(s, 1);
  int rc = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  bool ok = rc == 0;
  if (!ok && errno == EINPROGRESS) {
    uint64_t deadline = platform::NowMs() + kConnectTimeoutMs;
    while (!mStop.load() && platform::NowMs() < deadline) {
      pollfd p{s, POLLOUT, 0};
      int n = ::poll(&p, 1, kConnectSliceMs);
      if (n < 0 && errno != EINTR) break;
      if (n > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        // A refused connection also ends the poll, so SO_ERROR decides whether it succeeded.
        ok = ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        break;
      }
    }
  }
  CSockTool::SetAsync(s, 0);
  if (!ok || mStop.load()) {
    // Closing and clearing under one lock keeps Stop from shutting down a descriptor number
    // already reused elsewhere.
    std::lock_guard<std::mutex> guard(mLock);
    ::close(s);
    mSocket = -1;
    return -1;
  }
  return s;
}

void CTalkSender::Run(CStringEx addr, int port, Source source) {
  int s = Connect(addr, port);
  if (s < 0) {
    CDT_TRACE(5)("talk sender: no connection to %s:%d", addr.c_str(), port);
    return;
  }
  mConnected = true;
  unsigned char buf[kBufferSize];
  while (!mStop.load()) {
    memset(buf, 0, sizeof buf);
    int len = 0;
    source(buf, len);
    // Every block is sent, whatever its first byte: quiet audio starts with 0.
    if (len <= 0) {
      if (WaitStop(kIdlePollMs)) break;
      continue;
    }
    if (len > kBufferSize) len = kBufferSize;
    int sent = 0;
    while (sent < len) {
      ssize_t n = ::send(s, buf + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      sent += static_cast<int>(n);
    }
    if (sent < len) continue;  // a failed send drops the block
    ++mBlocksSent;
    // A full 2000-byte block waits 125 ms, 320 bytes wait 20 ms; Stop cuts the wait short.
    if (WaitStop(len * 1000 / kBytesPerSecond)) break;
  }
  mConnected = false;
  std::lock_guard<std::mutex> guard(mLock);
  ::close(s);
  mSocket = -1;
}
