/*
 * Tests the CTimer interval timer and the CBaseThread worker loop, which receives framed commands
 * over a pair of sockets. Worker records the commands that the loop delivers and exposes both
 * socket ends, so that a test can write or read raw frames without PostCommand. Time is moved by
 * hand, through a manual clock or by setting the 32-bit tick, so no test sits through the real 45
 * s or 3 s periods. The loop runs on its own thread, so tests wait for a recorded effect before
 * they check results.
 */
#include "basethreadex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "platform/clock.h"
#include "socktool.h"
#include "support/step_clock.h"
#include "support/wait.h"

namespace {

using FakeClock = steptest::ManualClock;

// Reads m_nCount and m_dwInterval out of CTimer so that tests can compare them directly.
class TestTimer : public CTimer {
 public:
  using CTimer::CTimer;
  int Count() const { return m_nCount; }
  uint32_t Interval() const { return m_dwInterval; }
};

TEST(CTimer, FireFirstAndInterval) {
  FakeClock clock;
  TestTimer eager(1000, true);
  TestTimer lazy(1000, false);
  EXPECT_EQ(eager.IsTimeout(), 1);
  // The first call starts the interval of a lazy timer, so it is due at 1000 ms, together with the
  // second hit of the eager one.
  EXPECT_EQ(lazy.IsTimeout(), 0);  // only arms
  clock.Advance(999);
  EXPECT_EQ(eager.IsTimeout(), 0);
  EXPECT_EQ(lazy.IsTimeout(), 0);
  clock.Advance(1);
  EXPECT_EQ(eager.IsTimeout(), 1);
  EXPECT_EQ(lazy.IsTimeout(), 1);
  // Re-armed from the moment the hit was seen, not the planned moment.
  clock.Advance(1500);
  EXPECT_EQ(eager.IsTimeout(), 1);
  // The clock is now at 3100. The last hit was seen at 2500, so the next is due at 3500; counted
  // from the planned 2000, one would have been due at 3000 and this call would hit.
  clock.Advance(600);
  EXPECT_EQ(eager.IsTimeout(), 0);
  // IsTimeout has returned 1 three times by now, so this count is not the number of hits returned.
  EXPECT_EQ(eager.Count(), 2);
  // 999 + 1 + 1500 + 600 = 3100 ms, given in whole seconds.
  EXPECT_EQ(eager.GetElapsedSeconds(), 3u);
}

TEST(CTimer, SetIntervalRefusesZero) {
  TestTimer t(500, false);
  EXPECT_EQ(t.SetInterval(0), -1);
  EXPECT_EQ(t.Interval(), 500u);
  EXPECT_EQ(t.SetInterval(250), 0);
  EXPECT_EQ(t.Interval(), 250u);
}

TEST(CTimer, TickWrapDoesNotFireEarly) {
  FakeClock clock;
  // 256 ms before the 32-bit tick wraps. Unsigned subtraction still gives 300 elapsed after the
  // wrap, whereas comparing against a stored due time could fire at once.
  platform::SetTick32Now(0xFFFFFF00u);
  TestTimer t(1000, false);
  t.IsTimeout();
  clock.Advance(300);  // the tick has wrapped to 0x2C
  EXPECT_EQ(t.IsTimeout(), 0);
  clock.Advance(700);
  EXPECT_EQ(t.IsTimeout(), 1);
}

// A worker that records what reaches it, and reaches into the pair for tests.
class Worker : public CBaseThread {
 public:
  // The loop calls Worker's overrides and uses mu_ and commands_, so it must have ended before
  // these members are destroyed.
  ~Worker() override { StopThread(); }
  int OnCommand(void* payload) override {
    uint32_t cmd;
    // Reads 4 bytes whatever length was posted, relying on the loop to zero-fill a shorter
    // payload.
    std::memcpy(&cmd, payload, 4);
    if (cmd == kCmdHold) {
      // held tells the test that the loop is now stuck inside this call; it stays there until the
      // test clears hold.
      held.store(true);
      while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      commands_.push_back(cmd);
    }
    // The command is recorded before the base class handles it, so it can be seen in Commands()
    // before its effect.
    return CBaseThread::OnCommand(payload);
  }
  int OnTick() override {
    ticks.fetch_add(1);
    return CBaseThread::OnTick();
  }
  int InitInstanceBeforeStartThread() override { return refuse_start ? -1 : 0; }
  int InitInstance() override {
    init_thread = CShellTool::GetCurrentThreadId();
    return 0;
  }
  int ExitInstance() override {
    exits.fetch_add(1);
    return 0;
  }

  std::vector<uint32_t> Commands() {
    std::lock_guard<std::mutex> lock(mu_);
    return commands_;
  }
  // Counts all commands since construction, including the one that StopThread causes; a restart
  // does not clear them.
  bool WaitForCommands(size_t n) {
    return vyrtest::WaitUntil([&] { return Commands().size() >= n; });
  }
  int Post(uint32_t cmd) { return PostCommand(&cmd, sizeof(cmd)); }
  // Writes raw bytes on the posting end (the test is the only poster then).
  void RawPost(const std::string& bytes) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on.
    ASSERT_EQ(CSockTool::SendEx(m_sockPost, bytes.data(), static_cast<int>(bytes.size())), 0);
  }
  SOCKET PostEnd() const { return m_sockPost; }
  SOCKET ThreadEnd() const { return m_sockThread; }

  static constexpr uint32_t kCmdHold = 0x77;
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  // Not atomic, so set it before StartThread.
  bool refuse_start = false;
  std::atomic<int> ticks{0};
  std::atomic<int> exits{0};
  // Stays 0 until InitInstance has run on the new thread.
  std::atomic<uint32_t> init_thread{0};

 private:
  std::mutex mu_;
  std::vector<uint32_t> commands_;
};

// Builds a frame as it travels on the socket: 4 marker bytes, the length with its low byte first,
// then the payload. The length is passed separately and is not checked against the payload.
std::string Frame(uint32_t length, const std::string& payload) {
  std::string f("\xEF\xBE\xAD\xDE", 4);
  for (int i = 0; i < 4; ++i) f += static_cast<char>(length >> (8 * i));
  return f + payload;
}

// Low byte first, so 0x4001 becomes 01 40 00 00.
std::string Word(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}

TEST(CBaseThread, StartPostStop) {
  Worker w;
  EXPECT_EQ(w.GetObjectType(), kObjTypeBaseThread);
  EXPECT_EQ(w.GetFlags() & kObjFlagOwnTick, kObjFlagOwnTick);
  ASSERT_EQ(w.StartThread(), 0);
  EXPECT_EQ(w.IsRunning(), 1);
  EXPECT_EQ(w.StartThread(), 0);  // already running: nothing new
  EXPECT_EQ(w.Post(0x1234), 0);
  EXPECT_EQ(w.Post(0x4001), 0);
  ASSERT_TRUE(w.WaitForCommands(2));
  EXPECT_NE(w.init_thread.load(), CShellTool::GetCurrentThreadId());
  EXPECT_EQ(w.StopThread(), 0);
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.exits.load(), 1);  // the loop has fully ended
  EXPECT_EQ(w.PostEnd(), INVALID_SOCKET);
  EXPECT_EQ(w.ThreadEnd(), INVALID_SOCKET);
  // The test never posted 0x4000: stopping sends it through the same queue, behind the commands
  // already waiting.
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{0x1234, 0x4001, 0x4000}));
  EXPECT_EQ(w.StopThread(), 0);  // stopped: returns at once

  // It can be started again.
  ASSERT_EQ(w.StartThread(), 0);
  EXPECT_EQ(w.Post(7), 0);
  // Three commands remain from the first run, and 7 is the fourth.
  ASSERT_TRUE(w.WaitForCommands(4));
  EXPECT_EQ(w.StopThread(), 0);
  EXPECT_EQ(w.exits.load(), 2);
}

TEST(CBaseThread, RefusedStartMakesNothing) {
  BaseTraceCapture trace;
  Worker w;
  w.refuse_start = true;
  EXPECT_EQ(w.StartThread(), -1);
  EXPECT_EQ(w.IsRunning(), 0);
  EXPECT_EQ(w.PostEnd(), INVALID_SOCKET);
  bool traced = false;
  for (const std::string& l : trace.Take()) traced |= l == "3|fail InitInstanceBeforeStartThread";
  EXPECT_TRUE(traced);
}

TEST(CBaseThread, BadFramesNeverDesynchronise) {
  Worker w;
  ASSERT_EQ(w.StartThread(), 0);
  w.RawPost(Frame(0, ""));                        // empty: no command
  w.RawPost(Frame(1025, std::string(1025, 'x')));  // too long: read and dropped
  w.RawPost(Frame(3000, std::string(3000, '\x01')));
  w.RawPost(Frame(4, Word(0x2222)));
  w.RawPost(Frame(1, "\x05"));  // a short payload reads as zero-filled
  w.RawPost(Frame(1024, Word(0x3333) + std::string(1020, 'y')));
  // The frames of 4, 1 and 1024 bytes give commands; those of 0, 1025 and 3000 do not. If the loop
  // left a dropped payload unread, its bytes would be taken for the next frame's header.
  ASSERT_TRUE(w.WaitForCommands(3));
  EXPECT_EQ(w.Commands(), (std::vector<uint32_t>{0x2222, 0x05, 0x3333}));
  EXPECT_EQ(w.StopThread(), 0);
}

TEST(CBaseThread, PostsOutsideTheLimitsAreRefused) {
  BaseTraceCapture trace;
  Worker w;
  uint32_t cmd = 0x4001;
  EXPECT_EQ(w.PostCommand(&cmd, 4), -1);  // not started: no pair
  ASSERT_EQ(w.StartThread(), 0);
  EXPECT_EQ(w.PostCommand(&cmd, 0), -1);
  std::string big(1025, '\0');
  // The oversized message starts with a real command word because the trace line names the type,
  // 0x4001, along with the size.
  std::memcpy(big.data(), &cmd, 4);
  EXPECT_EQ(w.PostCommand(big.data(), 1025), -1);
  EXPECT_EQ(w.PostCommand(nullptr, 4), -1);
  bool traced = false;
  for (const std::string& l : trace.Take()) traced |= l == "3|###fail send type = 0x4001,cbSize=1025,";
  EXPECT_TRUE(traced);
  EXPECT_EQ(w.Post(9), 0);
  ASSERT_TRUE(w.WaitForCommands(1));
  // The refused posts left nothing on the socket: 9 is the first command to arrive.
  EXPECT_EQ(w.Commands().front(), 9u);
  EXPECT_EQ(w.StopThread(), 0);
}

TEST(CBaseThread, PostToPeerReachesThePostingEnd) {
  Worker w;
  ASSERT_EQ(w.StartThread(), 0);
  const uint32_t cmd = 0x4000;
  // Sends from the thread's end, so the frame of 4 + 4 + 4 bytes comes out at the posting end.
  // 0x4000 is the command that stops the loop, which makes IsRunning below a real check of the
  // direction.
  EXPECT_EQ(w.PostToPeer(&cmd, 4), 0);
  char got[12];
  ASSERT_EQ(CSockTool::RecvEx(w.PostEnd(), got, sizeof(got)), 1);
  EXPECT_EQ(std::string(got, 12), Frame(4, Word(0x4000)));
  EXPECT_EQ(w.IsRunning(), 1);  // it went to the peer, not to the loop
  EXPECT_EQ(w.StopThread(), 0);
}

TEST(CBaseThread, CheckAliveAfter45Seconds) {
  BaseTraceCapture trace;
  Worker w;
  ASSERT_EQ(w.StartThread(), 0);
  // The thread notes itself alive as it starts: before the clock jumps.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return w.init_thread.load() != 0; }));
  EXPECT_EQ(w.CheckAlive(), 1);
  const uint32_t base = CShellTool::GetTickCount();
  // 44 s is within the 45 s limit and 46 s beyond it, each with a second to spare for the time the
  // test itself takes.
  platform::SetTick32Now(base + 44000);
  EXPECT_EQ(w.CheckAlive(), 1);
  platform::SetTick32Now(base + 46000);
  EXPECT_EQ(w.CheckAlive(), 0);
  bool traced = false;
  for (const std::string& l : trace.Take())
    traced |= l.rfind("3|CBaseThread(CBaseThread) is dead? timeout 4", 0) == 0 &&
              l.find(" ms") != std::string::npos;
  EXPECT_TRUE(traced);
  EXPECT_EQ(w.Post(CBaseThread::kCmdAlive), 0);
  ASSERT_TRUE(w.WaitForCommands(1));
  EXPECT_EQ(w.CheckAlive(), 1);
  EXPECT_EQ(w.StopThread(), 0);
  // The tick shift outlives the worker, so it is undone here for the tests that follow.
  platform::ResetTick32Offset();
}

TEST(CBaseThread, TicksAtMostOncePerSecond) {
  FakeClock clock;  // stands still: however slow the loop, no second passes
  Worker w;
  CObjBase child;
  ASSERT_EQ(w.AddChild(&child), 0);
  ASSERT_EQ(w.StartThread(), 0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(w.Post(0x100 + i), 0);
  ASSERT_TRUE(w.WaitForCommands(5));
  EXPECT_EQ(w.ticks.load(), 1);  // the first select return ticks at once
  clock.Advance(1000);
  EXPECT_EQ(w.Post(0x200), 0);
  ASSERT_TRUE(w.WaitForCommands(6));
  // The tick follows the command on the loop.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return w.ticks.load() >= 2; }));
  EXPECT_EQ(w.ticks.load(), 2);
  EXPECT_EQ(w.StopThread(), 0);
  // child was declared after w and is destroyed first, so it has to leave w before that.
  w.RemoveChild(&child);
}

TEST(CBaseThread, StopWaitsForABusyLoopAndSaysSo) {
  BaseTraceCapture trace;
  Worker w;
  ASSERT_EQ(w.StartThread(), 0);
  // Set before the command is posted, or the loop could find hold false and pass straight through.
  w.hold.store(true);
  ASSERT_EQ(w.Post(Worker::kCmdHold), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return w.held.load(); }));
  std::atomic<bool> stopped{false};
  // StopThread blocks while the loop is held, so it needs a thread of its own.
  std::thread stopper([&] {
    w.StopThread();
    stopped.store(true);
  });
  // The stopper starts its 3 s trace period at a moment this thread cannot
  // see: each look moves the tick past one more period until it says so.
  bool traced = false;
  EXPECT_TRUE(vyrtest::WaitUntil([&] {
    platform::SetTick32Now(CShellTool::GetTickCount() + 3100);
    // Take empties the list on each look, so a match has to be remembered in traced.
    for (const std::string& l : trace.Take()) traced |= l == "3|CBaseThread(CBaseThread) still running!";
    return traced;
  }));
  EXPECT_FALSE(stopped.load());
  // Must come before the join: the stopper waits for the loop, and the loop waits for hold to
  // clear.
  w.hold.store(false);
  stopper.join();
  EXPECT_EQ(w.IsRunning(), 0);
  platform::ResetTick32Offset();
}

TEST(CBaseThread, ManyPostersKeepMessagesWhole) {
  Worker w;
  ASSERT_EQ(w.StartThread(), 0);
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&w, t] {
      for (uint32_t i = 0; i < 50; ++i) {
        // The upper half names the poster and the lower half the message: t = 1, i = 3 gives
        // 0x20003. Lengths run from 204 to 207, so the posters' frames differ in size.
        std::string payload = Word(0x10000 * (t + 1) + i) + std::string(200 + t, 'p');
        w.PostCommand(payload.data(), static_cast<int>(payload.size()));
      }
    });
  for (auto& p : posters) p.join();
  ASSERT_TRUE(w.WaitForCommands(200));
  EXPECT_EQ(w.Commands().size(), 200u);
  // Filler read as a command would be 0x70707070, whose lower half is far above 49, so frames that
  // got mixed would show here.
  for (uint32_t cmd : w.Commands()) EXPECT_LT(cmd & 0xFFFF, 50u);
  EXPECT_EQ(w.StopThread(), 0);
}

TEST(CTimer_100ms, TypeOnly) {
  CTimer_100ms t;
  EXPECT_EQ(t.GetObjectType(), kObjTypeTimer100ms);
}

}  // namespace
