// Direct-talk sender against a loopback listener on a port the test picks.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "talksender.h"

#include "base_trace_capture.h"
#include "support/text_lines.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

// The receiving end for the sender under test, holding one accepted connection at a time. The
// constructor already listens, so a sender can connect before `Accept` is called; `Read` and
// `WaitClosed` need a successful `Accept` first.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(listen(fd_, 4), 0);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  int port() const { return port_; }
  bool Accept(int timeoutMs) {
    // Waits in poll because accept alone would block for good if the sender never came.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    peer_ = accept(fd_, nullptr, nullptr);
    return peer_ >= 0;
  }
  // Reads until n bytes arrived or the time-out passed; arrival time of each
  // 640-byte boundary is kept.
  std::vector<uint8_t> Read(size_t n, int timeoutMs, std::vector<Clock::time_point>* marks = nullptr) {
    std::vector<uint8_t> got;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < n && Clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      // Short waits of 20 ms let the loop look at its deadline while nothing arrives.
      if (poll(&p, 1, 20) != 1) continue;
      uint8_t buf[4096];
      ssize_t r = recv(peer_, buf, sizeof buf, 0);
      // An end or error returns what came so far, so the caller has to compare the length or
      // content.
      if (r <= 0) break;
      size_t before = got.size() / 640;
      got.insert(got.end(), buf, buf + r);
      // One receive can cross several boundaries: going from 600 to 1300 bytes moves the count
      // from 0 to 2 and stores two marks with nearly the same time.
      for (size_t b = before; b < got.size() / 640 && marks; ++b) marks->push_back(Clock::now());
    }
    return got;
  }
  // True when the peer closed its side within the time-out.
  bool WaitClosed(int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      uint8_t buf[4096];
      // Data still under way is read and thrown away, since the close shows up only behind it.
      if (recv(peer_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// Hands out the given blocks one by one, then nothing.
struct BlockSource {
  // Guards the position and the blocks, as the sender calls this from its own thread.
  std::mutex lock;
  std::vector<std::vector<uint8_t>> blocks;
  size_t next = 0;
  void operator()(unsigned char* buf, int& len) {
    std::lock_guard<std::mutex> guard(lock);
    // Once the blocks are used up, `buf` and `len` are left as they came, which is how this source
    // says it has nothing.
    if (next >= blocks.size()) return;
    memcpy(buf, blocks[next].data(), blocks[next].size());
    len = static_cast<int>(blocks[next].size());
    ++next;
  }
};

std::vector<uint8_t> Block(int n, uint8_t first) {
  std::vector<uint8_t> b(640);
  // The pattern shifts by 11 from block to block and wraps at 256, so lost or swapped blocks show
  // up in the comparison: byte 1 is 1 in block 0 and 12 in block 1.
  for (int i = 0; i < 640; ++i) b[i] = static_cast<uint8_t>(n * 11 + i);
  b[0] = first;
  return b;
}

TEST(TalkSender, SendsEveryBlockPacedToRealTime) {
  Listener server;
  // Shared with the callback, because the mutex makes the source impossible to copy and the
  // callback must keep it alive.
  auto source = std::make_shared<BlockSource>();
  std::vector<uint8_t> expected;
  constexpr int kBlocks = 8;
  for (int n = 0; n < kBlocks; ++n) {
    // Quiet audio begins with a zero byte; it must go out as well.
    auto b = Block(n, n % 2 == 0 ? 0 : 0x55);
    expected.insert(expected.end(), b.begin(), b.end());
    source->blocks.push_back(b);
  }
  CTalkSender sender;
  auto started = Clock::now();
  ASSERT_TRUE(sender.Start("127.0.0.1", server.port(), [source](unsigned char* buf, int& len) { (*source)(buf, len); }));
  // A second start is refused while the first runs; the empty source given here must not replace
  // the real one, as the bytes compared below confirm.
  EXPECT_FALSE(sender.Start("127.0.0.1", server.port(), [](unsigned char*, int&) {}));
  ASSERT_TRUE(server.Accept(3000));
  std::vector<Clock::time_point> marks;
  auto got = server.Read(expected.size(), 5000, &marks);
  EXPECT_EQ(got, expected);
  // Must hold before `marks.back()` is used.
  ASSERT_EQ(marks.size(), static_cast<size_t>(kBlocks));
  // Each 640-byte block is followed by its 40 ms play time.
  auto span = std::chrono::duration_cast<std::chrono::milliseconds>(marks.back() - started).count();
  // The last mark is the arrival of block 8, so only seven play times lie before it: 7 * 40 - 5 =
  // 275 ms, with 5 ms of tolerance. There is no upper limit, so a slow machine does not fail the
  // test.
  EXPECT_GE(span, (kBlocks - 1) * 40 - 5);
  sender.Stop();
  EXPECT_EQ(sender.GetBlocksSent(), kBlocks);
  EXPECT_TRUE(server.WaitClosed(2000));
  EXPECT_FALSE(sender.IsStarted());
}

TEST(TalkSender, StopEndsAnIdleSenderAtOnceAndClosesTheConnection) {
  Listener server;
  CTalkSender sender;
  ASSERT_TRUE(sender.Start("127.0.0.1", server.port(), [](unsigned char*, int&) {}));
  ASSERT_TRUE(server.Accept(3000));
  // The kernel can complete the connection before the sender has noted it, so the flag is waited
  // for rather than read once.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return sender.IsConnected(); }));
  auto t0 = Clock::now();
  sender.Stop();
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000);
  EXPECT_TRUE(server.WaitClosed(2000));
  // A second Stop does nothing; the sender can start again.
  sender.Stop();
  // No `Accept` is needed for this start: the connection can wait in the listener's queue.
  EXPECT_TRUE(sender.Start("127.0.0.1", server.port(), [](unsigned char*, int&) {}));
  sender.Stop();
}

TEST(TalkSender, NoConnectionEndsTheThreadQuietly) {
  int port;
  {
    Listener closed;  // a port that was free a moment ago and now refuses
    // The listener's destructor closes the socket at the end of this block, and only the number is
    // kept.
    port = closed.port();
  }
  const char* addrs[] = {"127.0.0.1", "not-an-address", ""};
  for (const char* addr : addrs) {
    // Set up before the sender starts, so the line it writes as its thread ends cannot be missed.
    BaseTraceCapture traces;
    CTalkSender sender;
    std::atomic<int> reads{0};
    // Start succeeds even for an address that cannot be used; the failure shows only later, in the
    // trace and in `IsConnected`.
    ASSERT_TRUE(sender.Start(addr, port, [&](unsigned char*, int&) { ++reads; }));
    // The thread says so as it ends by itself, before any Stop.
    const std::string ended = "5|talk sender: no connection to " + std::string(addr) + ":" + std::to_string(port);
    std::vector<std::string> lines;
    EXPECT_TRUE(vyrtest::WaitUntil([&] {
      // Lines are gathered over all the looks, so one taken in an earlier look still counts.
      for (std::string& l : traces.Take()) lines.push_back(std::move(l));
      return vyrtest::HasExactLine(lines, ended);
    })) << addr;
    EXPECT_FALSE(sender.IsConnected());
    sender.Stop();
    // Without a connection the source is never asked, so no audio is taken and lost.
    EXPECT_EQ(reads.load(), 0) << addr;
    EXPECT_EQ(sender.GetBlocksSent(), 0) << addr;
  }
}

TEST(TalkSender, TalkPortIsASetting) {
  EXPECT_EQ(CTalkSender::GetTalkPort(), CTalkSender::kDefaultTalkPort);
  EXPECT_EQ(CTalkSender::kDefaultTalkPort, 8004);
  // 0 and 65536 lie just outside the valid port range; both are refused and leave the setting as
  // it was.
  EXPECT_EQ(CTalkSender::SetTalkPort(0), -1);
  EXPECT_EQ(CTalkSender::SetTalkPort(65536), -1);
  EXPECT_EQ(CTalkSender::GetTalkPort(), 8004);
  EXPECT_EQ(CTalkSender::SetTalkPort(18004), 0);
  EXPECT_EQ(CTalkSender::GetTalkPort(), 18004);
  // The port is static and outlives this test, so the default is put back for whatever runs next
  // in the process.
  EXPECT_EQ(CTalkSender::SetTalkPort(8004), 0);
}

}  // namespace
