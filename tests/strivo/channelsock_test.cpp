// Socket channels on loopback: bounded reads handed to the callback, one
// error on close, sends that only buffer, and the RTSP client they own.
#include "channelsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helperthread.h"
#include "irtspclienthandler.h"
#include "platform/clock.h"
#include "socktool.h"
#include "support/wait.h"

namespace {

using vyrtest::WaitUntil;

// A connected loopback TCP pair: `mine` goes to the channel (non-blocking),
// `peer` stays with the test (blocking).
struct TcpPair {
  // The destructor leaves this end alone, because each test hands it to a channel.
  SOCKET mine = INVALID_SOCKET;
  int peer = -1;
  TcpPair() {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero here, so the kernel picks a free one; getsockname then writes it back
    // into the address that connect uses.
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A blocking connect finishes once the kernel has queued the connection in the backlog, so one
    // thread can connect first and accept afterwards.
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    peer = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    mine = static_cast<SOCKET>(c);
    CSockTool::SetAsync(mine, 1);
  }
  ~TcpPair() {
    if (peer >= 0) close(peer);
  }
  // The send blocks until the kernel has taken every byte, so a large string needs a thread of its
  // own while the test reads. MSG_NOSIGNAL turns a closed other end into a failed assertion
  // instead of a SIGPIPE that kills the process.
  void PeerSend(const std::string& s) const {
    ASSERT_EQ(send(peer, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size()));
  }
  // What the peer can read within the time.
  std::string PeerRead(size_t want, int timeoutMs = 1000) const {
    std::string out;
    auto until = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    // Ends at the wanted size, at the deadline or at end of stream, so a short or empty result can
    // mean either of the last two. The result can also be longer than wanted, since each recv
    // takes whatever has arrived.
    while (out.size() < want) {
      pollfd p{peer, POLLIN, 0};
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0 || poll(&p, 1, left) <= 0) break;
      char buf[65536];
      ssize_t n = recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

struct Recorder : IChannelCB {
  std::string data;
  std::vector<int> pieces;
  bool zeroBehind = true;
  std::vector<int> errors;
  int recvAfterError = 0;
  std::function<void(IChannel*)> onRecv;
  void OnRecv(IChannel* ch, void* p, int len) override {
    // Data after an error is counted rather than asserted here, so a test can check the order once
    // its passes are over.
    if (!errors.empty()) ++recvAfterError;
    const char* c = static_cast<const char*>(p);
    // Reads one byte past the reported length, which is valid only because the channel promises a
    // zero there.
    if (c[len] != '\0') zeroBehind = false;
    data.append(c, static_cast<size_t>(len));
    pieces.push_back(len);
    // Runs last, when the piece is already recorded, so the hook may destroy the channel or move
    // the clock without losing anything.
    if (onRecv) onRecv(ch);
  }
  void OnError(IChannel*, int error) override { errors.push_back(error); }
};

// Returns silently when the time runs out, so callers must check the outcome themselves. A
// condition that already holds causes no pass at all.
void PumpUntil(IChannel* ch, const std::function<bool()>& done, int timeoutMs = 10000) {
  auto until = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
  while (!done() && std::chrono::steady_clock::now() < until) ch->Process();
}

// Steps through the alphabet by 7 (a, h, o, v, c, ...) and repeats every 26 bytes, so lost or
// swapped pieces normally show up in a comparison. It holds no zero byte, so a zero found behind a
// piece cannot be payload.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

TEST(ChannelSockTest, ReadsComeInPiecesOfAtMostTheBufferWithAZeroBehind) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  const std::string sent = Pattern(4 * CChannelSock::kRecvBufSize);
  // Four buffers may be more than the two sockets can hold; a blocking send on this thread could
  // then wait forever for the reads below.
  std::thread writer([&] { tcp.PeerSend(sent); });
  PumpUntil(&ch, [&] { return rec.data.size() >= sent.size(); });
  writer.join();
  EXPECT_EQ(rec.data, sent);
  EXPECT_TRUE(rec.zeroBehind);
  ASSERT_FALSE(rec.pieces.empty());
  // One byte of the buffer is kept for the zero behind the data.
  for (int n : rec.pieces) ASSERT_LE(n, CChannelSock::kRecvBufSize - 1);
  EXPECT_TRUE(rec.errors.empty());
}

// Asks the kernel how many bytes are queued without consuming them; a failed ioctl leaves the
// count at 0.
size_t Readable(SOCKET s) {
  int n = 0;
  ioctl(static_cast<int>(s), FIONREAD, &n);
  return static_cast<size_t>(n);
}

// A picture of a 720p stream (some 20-60 kB) waiting in the socket is taken
// by one read, handed on in one piece.
TEST(ChannelSockTest, WhatWaitsInTheSocketComesInOnePiece) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  const std::string sent = Pattern(60000);
  tcp.PeerSend(sent);
  // All 60000 bytes must be queued before the single pass, or it could take only the part that had
  // arrived.
  ASSERT_TRUE(WaitUntil([&] { return Readable(tcp.mine) >= sent.size(); }, 5000));
  ch.Process();
  EXPECT_EQ(rec.data, sent);
  EXPECT_EQ(rec.pieces, std::vector<int>{60000});
  EXPECT_FALSE(ch.IsInputWaiting());
}

// The clock source is a plain function pointer and can capture nothing, so its time lives in a
// global.
std::atomic<uint64_t> g_fakeNowMs{1000};
uint64_t FakeNowMs() { return g_fakeNowMs.load(); }

// A reader slower than its peer must still leave each pass: the rest stays in
// the socket for the next one, and the channel says so.
TEST(ChannelSockTest, OnePassStopsAtItsByteOrTimeBoundAndSaysInputIsWaiting) {
  TcpPair tcp;
  int big = 4 << 20;
  setsockopt(static_cast<int>(tcp.mine), SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  // Three passes' worth leaves input waiting after both bounded passes below, which the
  // IsInputWaiting checks depend on.
  const size_t total = 3 * CChannelSock::kMaxPassReadBytes;
  const std::string sent = Pattern(total);
  std::thread writer([&] { tcp.PeerSend(sent); });
  ASSERT_TRUE(WaitUntil([&] { return Readable(tcp.mine) >= 2 * CChannelSock::kMaxPassReadBytes; }, 5000));

  // Byte bound, on a clock that stands still: a slow pass must not end at
  // the time bound first.
  platform::SetNowMsSource(&FakeNowMs);
  ch.Process();
  platform::SetNowMsSource(nullptr);
  EXPECT_GE(rec.data.size(), static_cast<size_t>(CChannelSock::kMaxPassReadBytes));
  // A read that starts just under the byte bound may still overshoot it, but by less than one
  // buffer.
  EXPECT_LT(rec.data.size(), static_cast<size_t>(CChannelSock::kMaxPassReadBytes + CChannelSock::kRecvBufSize));
  EXPECT_TRUE(ch.IsInputWaiting());

  // Time bound: a callback that takes longer than a pass may gets one piece.
  platform::SetNowMsSource(&FakeNowMs);
  // The first piece uses up the whole time allowance, so the pass must stop although more bytes
  // wait.
  rec.onRecv = [](IChannel*) { g_fakeNowMs += CChannelSock::kMaxPassReadMs; };
  const size_t pieces = rec.pieces.size();
  ch.Process();
  platform::SetNowMsSource(nullptr);
  rec.onRecv = nullptr;
  EXPECT_EQ(rec.pieces.size(), pieces + 1);
  EXPECT_TRUE(ch.IsInputWaiting());

  PumpUntil(&ch, [&] { return rec.data.size() >= total; });
  writer.join();
  ch.Process();  // nothing left
  EXPECT_EQ(rec.data, sent);
  EXPECT_FALSE(ch.IsInputWaiting());
}

TEST(ChannelSockTest, PeerCloseGivesOneErrorAfterTheLastData) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  tcp.PeerSend("last words");
  close(tcp.peer);
  // Keeps the destructor from closing a descriptor number that may have been reused since.
  tcp.peer = -1;
  PumpUntil(&ch, [&] { return !rec.errors.empty(); });
  // Further passes show that the error is not repeated.
  for (int i = 0; i < 5; ++i) ch.Process();
  EXPECT_EQ(rec.data, "last words");
  EXPECT_EQ(rec.errors, std::vector<int>{-1});
  EXPECT_EQ(rec.recvAfterError, 0);
  EXPECT_EQ(ch.GetSocket(), INVALID_SOCKET);
  // Cleared first, so the code read below must come from this Send.
  CSockTool::SetLastError(0);
  EXPECT_EQ(ch.Send("x", 1), -1);
  EXPECT_EQ(CSockTool::GetLastError(), 5);
}

TEST(ChannelSockTest, SendOnlyBuffersUntilTheNextPass) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  EXPECT_EQ(ch.Send("OPTIONS", 7), 7);
  EXPECT_EQ(ch.Send(" * RTSP/1.0\r\n\r\n", 15), 15);
  EXPECT_EQ(ch.GetPendingSendBytes(), 22);
  EXPECT_EQ(tcp.PeerRead(1, 50), "");

  platform::SocketSet r, w, e;
  SOCKET maxSock = 0;
  ch.PrepareSelect(r, w, e, maxSock);
  // Preparing twice on the same sets must still count the socket once.
  ch.PrepareSelect(r, w, e, maxSock);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(w.count, 1u);
  EXPECT_EQ(maxSock, tcp.mine);

  ch.Process();
  EXPECT_EQ(tcp.PeerRead(22), "OPTIONS * RTSP/1.0\r\n\r\n");
  EXPECT_EQ(ch.GetPendingSendBytes(), 0);
  // Fresh sets are needed, as the first ones still hold the socket.
  platform::SocketSet r2, w2, e2;
  ch.PrepareSelect(r2, w2, e2, maxSock);
  EXPECT_EQ(w2.count, 0u);  // nothing to write: not in the write set
}

TEST(ChannelSockTest, AFullSendBufferFailsTheChannelInsteadOfDroppingData) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  const std::string block(64 * 1024, 'q');
  // Eight blocks of 65536 bytes make 524288, which fills the buffer exactly; no pass runs in
  // between to drain it.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(ch.Send(block.data(), static_cast<int>(block.size())), 65536) << i;
  EXPECT_EQ(ch.GetPendingSendBytes(), CChannelSock::kSendBufMax);
  CSockTool::SetLastError(0);
  EXPECT_EQ(ch.Send("half a request", 14), -1);
  EXPECT_EQ(CSockTool::GetLastError(), platform::WSAENOBUFS);
  // What was taken is still there, in order.
  EXPECT_EQ(ch.GetPendingSendBytes(), CChannelSock::kSendBufMax);
  EXPECT_EQ(ch.Send("x", 1), -1);
  // The refused Send reports only through its return value; the callback hears of the failure from
  // the next pass.
  EXPECT_TRUE(rec.errors.empty());

  ch.Process();
  EXPECT_EQ(rec.errors, std::vector<int>{-1});
  EXPECT_EQ(ch.GetSocket(), INVALID_SOCKET);
  ch.Process();
  EXPECT_EQ(rec.errors.size(), 1u);
}

TEST(ChannelSockTest, OwnsOneRtspClientForKindZeroOnly) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  EXPECT_EQ(ch.GetRtspClientHandler(1), nullptr);
  IRtspClientHandler* h = ch.GetRtspClientHandler(0);
  ASSERT_NE(h, nullptr);
  // Asking again returns the same client instead of making another.
  EXPECT_EQ(ch.GetRtspClientHandler(0), h);
  EXPECT_EQ(ch.GetRtspClientHandler(-1), nullptr);
}

TEST(ChannelSockTest, CloseDropsTheCallbackAndTheSocket) {
  TcpPair tcp;
  CChannelSock ch(tcp.mine);
  Recorder rec;
  ch.SetCB(&rec);
  EXPECT_EQ(ch.Close(), 0);
  EXPECT_EQ(ch.GetSocket(), INVALID_SOCKET);
  EXPECT_EQ(tcp.PeerRead(1, 1000), "");  // end of stream
  ch.Process();
  // A close from this side is not reported as an error, even by a later pass.
  EXPECT_TRUE(rec.errors.empty());
  CChannelSock empty;
  EXPECT_EQ(empty.Process(), 0);
}

// Tells when the helper thread deleted it.
class WatchedChannel : public CChannelSock {
 public:
  WatchedChannel(SOCKET s, std::atomic<bool>* deleted) : CChannelSock(s), deleted_(deleted) {}
  // Runs before the base destructor, so the flag marks the start of the deletion, not its end.
  // That lets the callback below wait for it while its own pass is still running.
  ~WatchedChannel() override { *deleted_ = true; }

 private:
  std::atomic<bool>* deleted_;
};

TEST(ChannelSockTest, DestroyedFromInsideItsReadCallback) {
  CHelperThread helper;
  ASSERT_EQ(helper.Start(), 0);
  TcpPair tcp;
  std::atomic<bool> deleted{false};
  IChannel* ch = new WatchedChannel(tcp.mine, &deleted);
  ch->GetRtspClientHandler(0);
  Recorder rec;
  // Destroy sets the pointer it is given to null, so the pass is started through a copy.
  IChannel* held = ch;
  rec.onRecv = [&](IChannel*) {
    CChannelFactory::Destroy(ch);
    EXPECT_EQ(ch, nullptr);
    // The helper deletes it now; the pass still running keeps it alive: the
    // deletion waits for the pass to end.
    EXPECT_TRUE(WaitUntil([&] { return deleted.load(); }));
  };
  ch->SetCB(&rec);
  tcp.PeerSend(Pattern(20000));
  // With everything queued beforehand, the pass has one piece to deliver and the callback runs
  // once.
  ASSERT_TRUE(WaitUntil([&] { return Readable(tcp.mine) >= 20000; }));
  held->Process();
  EXPECT_EQ(rec.pieces.size(), 1u);
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(tcp.PeerRead(1, 1000), "");  // closed by Destroy
  EXPECT_TRUE(deleted.load());
  helper.Stop();
}

}  // namespace
