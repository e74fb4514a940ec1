// The message-pack worker loop, the helper thread that deletes connectors and
// channels, and the parameter set.
#include "msgthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base_trace_capture.h"
#include "helperthread.h"
#include "ichannel.h"
#include "iconnector.h"
#include "paramset.h"
#include "platform/clock.h"
#include "shelltool.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  return vyrtest::WaitUntil(pred, ms);
}

struct BigPack {
  uint32_t m_dwPackType;
  uint32_t value;
  unsigned char body[8192 - 8];
};
static_assert(sizeof(BigPack) == 8192);

class TestLoop : public CMsgThread {
 public:
  explicit TestLoop(int selectSec = 0, int selectUsec = 5000) {
    m_nSelectSec = selectSec;
    m_nSelectUsec = selectUsec;
  }
  ~TestLoop() override { Stop(); }
  int OnTimer() override {
    ++timers;
    return 0;
  }
  int ProcessPack(tagMsgPack* pack) override {
    lastType = pack->m_dwPackType;
    if (pack->m_dwPackType == 0x4000) reinterpret_cast<BigPack*>(pack)->value += 1;  // the answer carries the change
    if (pack->m_dwPackType == 0x4001) pack->m_dwPackType = 0x4002;                   // a broken answer
    ++packs;
    return 0;
  }
  int ExitInstance() override {
    // A slow hook: a Stop that did not wait for it would come back first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    exited = true;
    return 0;
  }
  int PrepareSelect(platform::SocketSet& readSet, platform::SocketSet& writeSet, platform::SocketSet& exceptSet,
                    SOCKET& maxSock) override {
    const int ret = CMsgThread::PrepareSelect(readSet, writeSet, exceptSet, maxSock);
    ++selects;
    return ret;
  }
  // True once the loop prepared a select after `after` earlier ones and is
  // asleep: after preparing, it sleeps nowhere but in that select.
  bool AsleepInSelect(int after) const {
    return selects.load() > after && vyrtest::ThreadAsleep(static_cast<pid_t>(m_loopThreadId.load()));
  }
  std::atomic<int> timers{0}, packs{0}, selects{0};
  std::atomic<uint32_t> lastType{~0u};
  std::atomic<bool> exited{false};
};

TEST(MsgThread, StopWithoutStartAndStopAfterExitInstance) {
  TestLoop loop;
  EXPECT_EQ(loop.Stop(), 0);
  EXPECT_FALSE(loop.exited);
  ASSERT_EQ(loop.Start(), 0);
  EXPECT_TRUE(WaitFor([&] { return loop.timers > 0; }));
  EXPECT_EQ(loop.Stop(), 0);
  EXPECT_TRUE(loop.exited);  // Stop came back only after the hook ran
  EXPECT_EQ(loop.IsRunning(), 0);
  // Packs to a stopped loop are refused.
  tagMsgPack pack = {4};
  EXPECT_EQ(loop.PostPack(&pack, sizeof pack), -1);
  // And it can run again.
  ASSERT_EQ(loop.Start(), 0);
  EXPECT_EQ(loop.Stop(), 0);
}

TEST(MsgThread, QuitPackWakesALongSelectAtOnce) {
  TestLoop loop(5, 0);
  ASSERT_EQ(loop.Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return loop.timers > 0; }));
  ASSERT_TRUE(WaitFor([&] { return loop.AsleepInSelect(0); }));  // inside its 5 s select
  const int before = loop.selects.load();
  tagMsgPack pack = {4};
  auto t0 = Clock::now();
  ASSERT_EQ(loop.PostPack(&pack, sizeof pack), 0);
  EXPECT_TRUE(WaitFor([&] { return loop.packs == 1; }, 1000));
  EXPECT_EQ(loop.lastType, 4u);
  ASSERT_TRUE(WaitFor([&] { return loop.AsleepInSelect(before); }));  // back in a 5 s select
  t0 = Clock::now();
  EXPECT_EQ(loop.Stop(), 0);
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST(MsgThread, PackSizesAndAcknowledgedAnswers) {
  BaseTraceCapture traces;
  TestLoop loop;
  ASSERT_EQ(loop.Start(), 0);
  auto big = std::make_unique<BigPack>();
  memset(big.get(), 0, sizeof *big);
  big->m_dwPackType = 0x4000;
  big->value = 41;
  big->body[sizeof big->body - 1] = 0x5A;
  EXPECT_EQ(loop.SendPack(big.get(), sizeof *big), 0);  // exactly 8,192 bytes
  EXPECT_EQ(big->value, 42u);
  EXPECT_EQ(big->body[sizeof big->body - 1], 0x5A);

  std::vector<unsigned char> tooBig(8193);
  memcpy(tooBig.data(), big.get(), sizeof *big);
  EXPECT_EQ(loop.SendPack(tooBig.data(), 8193), -1);
  EXPECT_EQ(loop.SendPack(big.get(), 2), -1);  // not even a type
  // The loop is still in step.
  EXPECT_EQ(loop.SendPack(big.get(), 64), 0);
  EXPECT_EQ(big->value, 43u);

  tagMsgPack bad = {0x4001};
  EXPECT_EQ(loop.SendPack(&bad, sizeof bad), -1);
  bool sawBadPack = false;
  WaitFor([&] {
    for (const auto& l : traces.Take()) sawBadPack = sawBadPack || l == "3|recv bad pack";
    return sawBadPack;
  });
  EXPECT_TRUE(sawBadPack);

  EXPECT_EQ(CMsgThread::IsNeedAck(0x3FFF), 0);
  EXPECT_EQ(CMsgThread::IsNeedAck(0x4000), 1);
  EXPECT_EQ(CMsgThread::IsNeedAck(0x8000), 1);
  EXPECT_EQ(CMsgThread::IsNeedAck(0x8001), 0);
  EXPECT_EQ(loop.Stop(), 0);
}

std::atomic<uint64_t> g_now{0};
uint64_t FakeNow() { return g_now.load(); }

TEST(MsgThread, TimerOnFirstPassThenEverySecond) {
  g_now = 5000000;
  platform::SetNowMsSource(&FakeNow);
  {
    TestLoop loop;
    ASSERT_EQ(loop.Start(), 0);
    ASSERT_TRUE(WaitFor([&] { return loop.timers == 1; }));
    g_now += 999;
    // Two more passes: the second looked at the timer after the step. The
    // select sleeps on the real clock; a pack wakes it.
    const int passes = loop.selects.load();
    tagMsgPack wake = {ePackType_Quit};
    ASSERT_EQ(loop.PostPack(&wake, sizeof wake), 0);
    ASSERT_TRUE(WaitFor([&] { return loop.selects.load() >= passes + 2; }, 10000));
    EXPECT_EQ(loop.timers, 1);
    g_now += 1;
    EXPECT_TRUE(WaitFor([&] { return loop.timers == 2; }));
    g_now += 1000;
    EXPECT_TRUE(WaitFor([&] { return loop.timers == 3; }));
    loop.Stop();
  }
  platform::SetNowMsSource(nullptr);
}

// Fakes that note where and when they were deleted.
std::atomic<uint32_t> g_deletedOn{0};
std::atomic<int> g_stopped{0};

class FakeConnector : public IConnector {
 public:
  ~FakeConnector() override {
    EXPECT_EQ(g_stopped.load(), 1);  // stopped first
    g_deletedOn = CShellTool::GetCurrentThreadId();
  }
  int Start() override { return 0; }
  int Stop() override {
    ++g_stopped;
    return 0;
  }
  int Process() override { return -1; }
  eIConnectorStatus GetStatus() override { return eIConnectorStatus_Idle; }
  IChannel* CreateChannel() override { return nullptr; }
};

class FakeChannel : public IChannel {
 public:
  ~FakeChannel() override { g_deletedOn = CShellTool::GetCurrentThreadId(); }
  int Send(const void*, int length) override { return length; }
  int Close() override { return 0; }
};

TEST(HelperThread, DeletesConnectorsAndChannelsOnItsOwnThread) {
  BaseTraceCapture traces;
  tagDestroyChannelPack orphan = {ePackType_DestroyChannel, nullptr};
  EXPECT_EQ(CHelperThread::Post(&orphan, sizeof orphan), -1);  // no helper yet

  auto helper = std::make_unique<CHelperThread>();
  EXPECT_EQ(CHelperThread::GetInstance(), helper.get());
  ASSERT_EQ(helper->Start(), 0);
  const uint32_t me = CShellTool::GetCurrentThreadId();

  g_deletedOn = 0;
  g_stopped = 0;
  tagDestroyConnectorPack c = {ePackType_DestroyConnector, new FakeConnector};
  EXPECT_EQ(CHelperThread::Post(&c, sizeof c), 0);
  EXPECT_TRUE(WaitFor([] { return g_deletedOn != 0; }));
  EXPECT_NE(g_deletedOn.load(), me);

  g_deletedOn = 0;
  tagDestroyChannelPack ch = {ePackType_DestroyChannel, new FakeChannel};
  EXPECT_EQ(CHelperThread::Post(&ch, sizeof ch), 0);
  EXPECT_TRUE(WaitFor([] { return g_deletedOn != 0; }));
  EXPECT_NE(g_deletedOn.load(), me);
  EXPECT_EQ(CHelperThread::Post(&orphan, sizeof orphan), 0);  // a null channel is nothing to do

  const auto t0 = Clock::now();
  EXPECT_EQ(helper->Stop(), 0);  // wakes its 5 s select at once
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
  helper.reset();
  EXPECT_EQ(CHelperThread::GetInstance(), nullptr);

  bool sawInvalid = false;
  for (const auto& l : traces.Take()) sawInvalid = sawInvalid || l == "3|invalid thread";
  EXPECT_TRUE(sawInvalid);
}

TEST(ParamSet, KeysAndDefaults) {
  IParamSet* params = CParamSetFactory::Create();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->GetInt("port", 554), 554);
  EXPECT_STREQ(params->GetString("addr", "none").c_str(), "none");
  EXPECT_EQ(params->SetString("addr", "127.0.0.1"), 0);
  EXPECT_EQ(params->SetString("addr", "127.0.0.1"), 0);  // unchanged value: still 0
  EXPECT_EQ(params->SetInt("port", 8554), 0);
  EXPECT_STREQ(params->GetString("ADDR", "").c_str(), "127.0.0.1");  // names as the ini file matches them
  EXPECT_EQ(params->GetInt("port", 0), 8554);
  EXPECT_STREQ(params->GetString("port", "").c_str(), "8554");
  EXPECT_EQ(params->Reserved("x"), 1);
  CParamSetFactory::Destroy(params);
  EXPECT_EQ(params, nullptr);
  CParamSetFactory::Destroy(params);  // null: nothing
}

}  // namespace
