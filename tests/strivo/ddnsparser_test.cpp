// The process's host-name resolver: one look-up at a time, answers cached.
// Names never reach this machine's resolver: every test installs its own.
#include "ddnsparser.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "support/cameradevice_harness.h"
#include "platform/resolve.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace {

using devtest::JumpClock;
using devtest::WaitUntil;

// Records every name looked up and answers from a fixed list.
struct RecordingResolver {
  std::mutex mu;
  std::vector<std::string> hosts;
  platform::Resolver answer;

  platform::Resolver Get() {
    return [this](const char* host, const char* service, const addrinfo* hints,
                  std::vector<platform::ResolvedAddress>* out) {
      {
        std::lock_guard<std::mutex> lock(mu);
        hosts.emplace_back(host != nullptr ? host : "");
      }
      return answer(host, service, hints, out);
    };
  }
  std::vector<std::string> Hosts() {
    std::lock_guard<std::mutex> lock(mu);
    return hosts;
  }
};

// Counts timer passes so a test can wait for one that began after a clock jump.
class CountingParser : public CDdnsParser {
 public:
  int OnTimer() override {
    started.fetch_add(1);
    const int ret = CDdnsParser::OnTimer();
    finished.fetch_add(1);
    return ret;
  }
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
};

class DdnsParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JumpClock::Install();
    parser_ = new CountingParser();
    ASSERT_EQ(CDdnsParser::GetInstance(), parser_);
    ASSERT_EQ(parser_->Start(), 0);
  }
  void TearDown() override {
    parser_->Stop();
    delete parser_;
    EXPECT_EQ(CDdnsParser::GetInstance(), nullptr);
  }
  void Request(const char* name) {
    tagParseDdnsPack pack;
    CDdnsParser::FillPack(pack, name);
    ASSERT_EQ(parser_->PostPack(&pack, sizeof pack), 0);
  }
  // Returns once the loop has taken every pack posted before: an acknowledged
  // pack, which the resolver ignores, comes back only after them.
  void Sync() {
    tagMsgPack pack{CMsgThread::kFirstAckType};
    ASSERT_EQ(parser_->SendPack(&pack, sizeof pack), 0);
  }
  // One timer period; returns once a whole timer pass that began after the
  // jump has run (a pass already under way when the jump came does not count).
  void Tick() {
    JumpClock::Advance(1000);
    const int begun = parser_->started.load();
    // The loop's select sleeps on the real clock: a pack wakes it to see the jump.
    tagMsgPack wake{ePackType_Quit};
    ASSERT_EQ(parser_->PostPack(&wake, sizeof wake), 0);
    ASSERT_TRUE(WaitUntil([&] { return parser_->finished.load() > begun; })) << "no timer pass after the jump";
  }
  // Ticks until the name is cached; its address, or "<none>". Bounded by real
  // time, not by a count of ticks: a loaded machine may need many ticks before
  // the resolver's thread has run its timer.
  std::string AwaitAnswer(const char* name, int timeoutMs = 5000) {
    CStringEx ip;
    auto until = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
    while (std::chrono::steady_clock::now() < until) {
      if (parser_->GetParseResult(name, ip) == 0) return ip.c_str();
      Tick();
    }
    return parser_->GetParseResult(name, ip) == 0 ? ip.c_str() : "<none>";
  }

  CountingParser* parser_ = nullptr;
};

TEST_F(DdnsParserTest, TheLastIpv4AddressOfTheAnswerWinsAndIsCached) {
  RecordingResolver rec;
  rec.answer = platform::TableResolver({{"cam.example", {"::1", "10.0.0.1", "fe80::2", "10.0.0.2", "2001:db8::1"}}});
  platform::ScopedResolver seam(rec.Get());
  CStringEx ip("untouched");
  EXPECT_EQ(parser_->GetParseResult("cam.example", ip), -1);
  EXPECT_EQ(ip, CStringEx("untouched"));
  Request("cam.example");
  EXPECT_EQ(AwaitAnswer("cam.example"), "10.0.0.2");
  EXPECT_EQ(rec.Hosts().size(), 1u);
  // Sections are matched as the ini file matches them: without regard to case.
  EXPECT_EQ(parser_->GetParseResult("CAM.example", ip), 0);
  EXPECT_EQ(ip, CStringEx("10.0.0.2"));
  // Asking again refreshes the cached answer by a new look-up.
  Request("cam.example");
  ASSERT_TRUE(WaitUntil([&] {
    Tick();
    return rec.Hosts().size() == 2;
  }));
}

TEST_F(DdnsParserTest, OneLookupAtATimeAndAPendingNameIsQueuedOnce) {
  RecordingResolver rec;
  rec.answer = platform::TableResolver({{"a.test", {"10.1.1.1"}}, {"b.test", {"10.2.2.2"}}, {"last.test", {"10.3.3.3"}}});
  platform::StallingResolver stall(rec.Get());
  platform::ScopedResolver seam(stall.resolver());

  Request("a.test");
  ASSERT_TRUE(WaitUntil([&] {
    Tick();
    return stall.started() == 1;
  }));
  // While the first look-up hangs, the same name in any case is queued once.
  Request("b.test");
  Request("B.TEST");
  Request("b.test");
  Sync();
  for (int i = 0; i < 3; ++i) Tick();
  // A second look-up wrongly started would reach the resolver on a pool
  // thread: once every thread rests, it has.
  ASSERT_TRUE(WaitUntil([] { return vyrtest::OtherThreadsAsleep(); }));
  EXPECT_EQ(stall.started(), 1);
  CStringEx ip;
  EXPECT_EQ(parser_->GetParseResult("a.test", ip), -1);

  // Names are looked up in order: once the last one is answered, a duplicate
  // queued before it would have been looked up too.
  Request("last.test");
  stall.Release();
  EXPECT_EQ(AwaitAnswer("a.test"), "10.1.1.1");
  EXPECT_EQ(AwaitAnswer("b.test"), "10.2.2.2");
  EXPECT_EQ(AwaitAnswer("last.test"), "10.3.3.3");
  EXPECT_EQ(rec.Hosts(), (std::vector<std::string>{"a.test", "b.test", "last.test"}));
}

TEST_F(DdnsParserTest, FailedLookupsCacheAnEmptyAddressAndBadRequestsAreIgnored) {
  RecordingResolver rec;
  rec.answer = platform::FailingResolver();
  platform::ScopedResolver seam(rec.Get());
  Request("");
  const std::string longName(200, 'x');
  Request(longName.c_str());
  // A pack whose name fills all 128 bytes without a terminator.
  tagParseDdnsPack raw;
  raw.m_dwPackType = ePackType_ParseDdns;
  memset(raw.m_szDdns, 'y', sizeof raw.m_szDdns);
  ASSERT_EQ(parser_->PostPack(&raw, sizeof raw), 0);

  EXPECT_EQ(AwaitAnswer(longName.substr(0, 127).c_str()), "");
  EXPECT_EQ(AwaitAnswer(std::string(127, 'y').c_str()), "");
  for (int i = 0; i < 2; ++i) Tick();
  EXPECT_EQ(rec.Hosts(), (std::vector<std::string>{std::string(127, 'x'), std::string(127, 'y')}));
}

TEST(DdnsParserPackTest, RequestPackIsTypeFourWithAZeroFilledName) {
  tagParseDdnsPack pack;
  memset(&pack, 0xAB, sizeof pack);
  CDdnsParser::FillPack(pack, "host.test");
  EXPECT_EQ(pack.m_dwPackType, 4u);
  EXPECT_STREQ(pack.m_szDdns, "host.test");
  for (size_t i = strlen("host.test"); i < sizeof pack.m_szDdns; ++i) ASSERT_EQ(pack.m_szDdns[i], 0) << i;
  EXPECT_EQ(CDdnsParser::GetInstance(), nullptr);
}

}  // namespace
