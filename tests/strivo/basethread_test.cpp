#include "basethread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "objectbase.h"
#include "objectmessagedata.h"
#include "platform/clock.h"

namespace {

std::atomic<int> g_live{0};

// A device operation's payload: argument in, result out.
struct ObjectMessageData_Twice : ObjectMessageData {
  ObjectMessageData_Twice(CObjBase* o, int v) : ObjectMessageData(o), value(v) { ++g_live; }
  ~ObjectMessageData_Twice() override { --g_live; }
  int value;
  int result = 0;
  bool on_device_thread = false;
};

// A device built the way the camera devices are: each public operation runs on
// the device thread through SendObjectMessage and reads its result back.
class FakeDevice : public BaseThread, public CObjBase {
 public:
  enum { kMsgTwice = kFirstObjectMessage };
  ~FakeDevice() override { BaseThread::Stop(); }

  int Twice(int value) {
    auto* data = new ObjectMessageData_Twice(this, value);
    if (SendObjectMessage(kMsgTwice, data) != 0) return -1;  // already deleted
    int result = data->on_device_thread ? data->result : -2;
    PostDisposeData(data);  // results read first, then freed on the device thread
    return result;
  }

  void OnMessage(Message* msg) override {
    BaseThread::OnMessage(msg);
    DispatchObjectMessage(msg);
  }
  void OnObjectMessage(Message* msg) override {
    auto* data = static_cast<ObjectMessageData_Twice*>(msg->data);
    data->on_device_thread = BaseThread::IsCurrentThread();
    data->result = data->value * 2;
  }
};

TEST(BaseThread, DeviceCallRunsOnTheDeviceThreadAndFailsWhenNotRunning) {
  FakeDevice dev;
  EXPECT_EQ(dev.Twice(4), -1);  // not started: nothing ran, payload freed
  EXPECT_EQ(g_live, 0);
  ASSERT_TRUE(dev.Start());
  EXPECT_EQ(dev.Twice(21), 42);
  dev.Stop();
  EXPECT_EQ(dev.Twice(5), -1);  // stopped
  EXPECT_EQ(g_live, 0);
}

TEST(BaseThread, CallsFromManyThreadsAllRun) {
  FakeDevice dev;
  ASSERT_TRUE(dev.Start());
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (dev.Twice(t * 1000 + i) != 2 * (t * 1000 + i)) ++wrong;
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong, 0);
  dev.Stop();
  EXPECT_EQ(g_live, 0);
}

// A stop racing calls: every call reports either its result or -1, never 0
// for a call that did not run, and no payload is lost.
TEST(BaseThread, StopRacingCallsNeverReportsSuccessForWorkNotDone) {
  for (int round = 0; round < 20; ++round) {
    FakeDevice dev;
    ASSERT_TRUE(dev.Start());
    std::atomic<int> wrong{0};
    std::thread caller([&] {
      for (int i = 1; i < 200; ++i) {
        int r = dev.Twice(i);
        if (r != 2 * i && r != -1) ++wrong;
      }
    });
    dev.Stop();
    caller.join();
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_EQ(g_live, 0);
}

std::atomic<uint64_t> g_now{1'000'000};
uint64_t FakeNow() { return g_now.load(); }

class Ticker : public BaseThread {
 public:
  struct Tick {
    uint32_t id;
    uint64_t at;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Tick> ticks;
  int markers = 0;
  std::function<void(uint32_t)> on_timer;
  uint32_t arm_in_init = 0;

  int InitInstance() override {
    if (arm_in_init) SetTimer(arm_in_init, 100);
    return 0;
  }
  int OnTimer(unsigned int id) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      ticks.push_back(Tick{id, platform::NowMs()});
    }
    if (on_timer) on_timer(id);
    return 0;
  }
  void OnMessage(Message* msg) override {
    BaseThread::OnMessage(msg);
    if (msg->id == kFirstObjectMessage + 1) {
      std::lock_guard<std::mutex> lock(mu);
      ++markers;
      cv.notify_all();
    }
  }
  // Returns once every tick due now has run. The loop sweeps due ticks into
  // its list with the time read when it started a pass: the pass that takes
  // the second marker began after the clock moved, so the tick is in the list
  // before the third marker is posted.
  void Flush() {
    for (int i = 0; i < 3; ++i) {
      int want;
      {
        std::lock_guard<std::mutex> lock(mu);
        want = markers + 1;
      }
      Post(this, kFirstObjectMessage + 1);
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return markers >= want; });
    }
  }
  std::vector<uint32_t> Ids() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<uint32_t> ids;
    for (auto& t : ticks) ids.push_back(t.id);
    return ids;
  }
  ~Ticker() override { BaseThread::Stop(); }
};

class BaseThreadTimers : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetNowMsSource(&FakeNow); }
  void TearDown() override { platform::SetNowMsSource(nullptr); }
  void Advance(Ticker& t, uint64_t ms) {
    g_now += ms;
    t.Flush();
  }
};

TEST_F(BaseThreadTimers, ResetKeepsTheDueTickAndChangesOnlyTheInterval) {
  Ticker t;
  ASSERT_TRUE(t.Start());
  t.SetTimer(7, 100);
  t.SetTimer(7, 500);
  Advance(t, 99);
  EXPECT_TRUE(t.Ids().empty());
  Advance(t, 1);
  EXPECT_EQ(t.Ids(), (std::vector<uint32_t>{7}));  // still on the 100 ms schedule
  Advance(t, 499);
  EXPECT_EQ(t.Ids().size(), 1u);
  Advance(t, 1);
  EXPECT_EQ(t.Ids().size(), 2u);  // then every 500 ms
  Advance(t, 500);
  EXPECT_EQ(t.Ids().size(), 3u);
  t.Stop();
}

TEST_F(BaseThreadTimers, KillsAndUnknownIds) {
  Ticker t;
  ASSERT_TRUE(t.Start());
  EXPECT_EQ(t.KillTimer(99), 0);  // never set: nothing changes
  t.SetTimer(1, 10);
  t.SetTimer(2, 10);
  t.SetTimer(3, 10);
  t.KillTimer(2);
  Advance(t, 10);
  std::vector<uint32_t> ids = t.Ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 3}));
  t.SendThreadMessage(BaseThread::kKillAllTimers, nullptr);
  Advance(t, 100);
  EXPECT_EQ(t.Ids().size(), 2u);
  t.Stop();
}

TEST_F(BaseThreadTimers, OnTimerKillingItsOwnTimerGetsNoMoreTicks) {
  Ticker t;
  t.on_timer = [&](uint32_t id) {
    if (id == 1) t.KillTimer(1);  // runs at once on the object's thread
    if (id == 1) t.SetTimer(2, 30);
  };
  ASSERT_TRUE(t.Start());
  t.SetTimer(1, 10);
  Advance(t, 10);
  Advance(t, 30);
  Advance(t, 30);
  EXPECT_EQ(t.Ids(), (std::vector<uint32_t>{1, 2, 2}));
  t.Stop();
}

// An OnTimer that kills and sets its own id again must leave exactly one tick
// stream, not two.
TEST_F(BaseThreadTimers, OnTimerReArmingItsOwnIdTicksOncePerPeriod) {
  Ticker t;
  t.on_timer = [&](uint32_t id) {
    t.KillTimer(id);
    t.SetTimer(id, 50);
  };
  ASSERT_TRUE(t.Start());
  t.SetTimer(4, 50);
  for (int i = 0; i < 5; ++i) Advance(t, 50);
  EXPECT_EQ(t.Ids().size(), 5u);
  t.Stop();
}

TEST_F(BaseThreadTimers, SetFromInitInstanceArmsAndSetAfterStopDoesNot) {
  Ticker t;
  t.arm_in_init = 5;
  ASSERT_TRUE(t.Start());
  t.Flush();  // InitInstance has run
  Advance(t, 100);
  EXPECT_EQ(t.Ids(), (std::vector<uint32_t>{5}));
  t.Stop();
  EXPECT_EQ(t.SetTimer(6, 10), 0);
  EXPECT_EQ(t.timer_count_for_test(), 0u);
}

TEST(BaseThread, ZeroIntervalTicksEveryPassWhileOtherMessagesAreServed) {
  Ticker t;
  ASSERT_TRUE(t.Start());
  t.SetTimer(9, 0);
  for (int i = 0; i < 20; ++i) t.Flush();  // markers keep getting through
  t.KillTimer(9);
  EXPECT_GE(t.Ids().size(), 10u);
  t.Stop();
}

TEST(BaseThread, ReservedIdsAreIgnoredAndOwnThreadSendsRunInline) {
  struct Probe : BaseThread {
    std::vector<uint32_t> seen;
    int inline_result = 99;
    void OnMessage(Message* msg) override {
      BaseThread::OnMessage(msg);
      seen.push_back(msg->id);
      if (msg->id == 2000) {
        size_t before = seen.size();
        inline_result = SendThreadMessage(2001, nullptr);
        if (seen.size() != before + 1) inline_result = -99;  // ran before returning
      }
    }
    ~Probe() override { BaseThread::Stop(); }
  } p;
  ASSERT_TRUE(p.Start());
  EXPECT_EQ(p.SendThreadMessage(4, nullptr), 0);
  EXPECT_EQ(p.SendThreadMessage(1023, nullptr), 0);
  EXPECT_EQ(p.SendThreadMessage(2000, nullptr), 0);
  p.Stop();
  EXPECT_EQ(p.seen, (std::vector<uint32_t>{4, 1023, 2000, 2001, BaseThread::kKillAllTimers}));
  EXPECT_EQ(p.inline_result, 0);
}

}  // namespace
