/*
 * Checks the CNetTool look-ups, the MAC and address text rules and the adapter queries against
 * fakes put in place of the platform. A look-up goes through a table resolver, optionally stalled
 * and timed by a fake clock; an adapter query reads a list the test supplies. Results are checked
 * by return value and often by the trace lines a BaseTraceCapture collects. Resolver, clock,
 * adapter source and interface name outlive a single test, so they are put back afterwards, by the
 * fixtures or, for the clock, by the test that set it. The last test alone reads the adapters of
 * the real machine.
 */
#include "nettool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base_trace_capture.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/netif.h"
#include "platform/resolve.h"
#include "support/text_lines.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

using vyrtest::HasLine;

// Copies the text, so that EXPECT_EQ compares and prints contents and the result outlives a
// temporary CStringEx.
std::string S(const CStringEx& s) { return s.c_str(); }

// Every look-up of this file goes to a table: this machine's resolver is
// never asked for a name.
class NetToolLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new counter for each test, so that the counts compared below start at 0.
    calls_ = std::make_shared<int>(0);
    platform::SetResolver(platform::TableResolver(
        {{"cam.example.test", {"::1", "10.0.0.7", "10.0.0.8"}}, {"v6only.example.test", {"::1"}}}, calls_));
  }
  void TearDown() override { platform::SetResolver(platform::FailingResolver()); }
  std::shared_ptr<int> calls_;
};

// A look-up is recognised by the counter: it stays 0 for text passed straight through and becomes
// 1 once the resolver is asked.
TEST_F(NetToolLookup, DottedTextNeedsNoLookup) {
  BaseTraceCapture trace;
  EXPECT_EQ(S(CNetTool::GetIP("192.168.1.20")), "192.168.1.20");
  EXPECT_EQ(S(CNetTool::GetIP("1.2.3.4 trailing")), "1.2.3.4 trailing");  // as is
  EXPECT_EQ(*calls_, 0);
  EXPECT_EQ(S(CNetTool::GetIP("300.1.1.1")), "");  // not an address: looked up, unknown
  EXPECT_EQ(*calls_, 1);
  EXPECT_EQ(S(CNetTool::GetIP("")), "");
  EXPECT_EQ(S(CNetTool::GetIP(nullptr)), "");
  std::vector<std::string> lines = trace.Take();
  // The empty text and the null pointer leave one trace line each, hence 2.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "3|ddns is null or empty"), 2);
}

TEST_F(NetToolLookup, NameGivesFirstIpv4Result) {
  BaseTraceCapture trace;
  EXPECT_EQ(S(CNetTool::GetIP("cam.example.test")), "10.0.0.7");
  EXPECT_EQ(S(CNetTool::GetIPAsync("v6only.example.test")), "");
  EXPECT_EQ(S(CNetTool::GetIPAsync("unknown.example.test")), "");
  std::vector<std::string> lines = trace.Take();
  // GetIP was the call made for this name, yet the lines come from _WorkThreadCB: GetIP resolves
  // on the work thread too.
  EXPECT_TRUE(HasLine(lines, "5|CNetTool::_WorkThreadCB#begin,ddns=[cam.example.test]"));
  EXPECT_TRUE(HasLine(lines, "5|CNetTool::_WorkThreadCB#end,ddns=[cam.example.test],ip=[10.0.0.7]"));
}

// Neither the 300 letters nor a cut form of them is in the table, so the result is empty; the
// point is that the call returns normally.
TEST_F(NetToolLookup, LongNameIsCutNotOverrun) {
  std::string longName(300, 'a');
  EXPECT_EQ(S(CNetTool::GetIPAsync(longName.c_str())), "");
}

// Fake time in milliseconds. Atomic because the test thread moves it while the calling thread
// reads it.
std::atomic<uint64_t> g_now{1000000};
// The caller whose looks at the clock are counted.
std::atomic<std::thread::id> g_caller{};
std::atomic<int> g_callerReads{0};
uint64_t FakeNow() {
  // Looks from other threads must not count, or AdvanceUntil would take them for progress of the
  // caller.
  if (std::this_thread::get_id() == g_caller.load()) ++g_callerReads;
  return g_now.load();
}

// Moves the fake clock on a second at a time until `done`; each step waits
// until the caller has looked at the clock after it (or is done).
template <class Pred>
bool AdvanceUntil(Pred done) {
  // At most 100 steps of 1000 ms, so a caller that never gives up ends the loop after 100 fake
  // seconds instead of hanging the test.
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    // Sampled before the clock moves, so that a look made right after the move is not missed.
    const int reads = g_callerReads.load();
    g_now += 1000;
    // Without this wait the loop could use up all its steps before the caller had looked at the
    // clock once. False here means that the caller neither looked nor finished in time.
    if (!vyrtest::WaitUntil([&] { return g_callerReads.load() > reads || done(); })) return false;
  }
  return done();
}

TEST_F(NetToolLookup, StalledResolverCostsBoundedWaits) {
  BaseTraceCapture trace;
  // The table knows only cam.example.test, so stuck.example.test yields no address even after the
  // release.
  platform::StallingResolver stall(platform::TableResolver({{"cam.example.test", {"10.0.0.7"}}}));
  platform::SetResolver(stall.resolver());
  platform::SetNowMsSource(&FakeNow);

  // The first caller gives up after 5 s of ticks; the look-up goes on.
  std::atomic<bool> firstDone{false};
  std::string first = "unset";
  std::thread a([&] {
    // Set before the call, so that its looks at the clock are counted from the first one.
    g_caller = std::this_thread::get_id();
    first = S(CNetTool::GetIPAsync("stuck.example.test"));
    firstDone = true;
  });
  // The clock may move only once the look-up is held inside the resolver; otherwise the caller
  // could time out before the stall has begun.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return stall.waiting() > 0; }));
  uint64_t start = g_now;
  EXPECT_TRUE(AdvanceUntil([&] { return firstDone.load(); }));
  a.join();
  EXPECT_EQ(first, "");
  // With steps of 1000 ms, at least five of them must have passed before the caller gave up.
  EXPECT_GE(g_now - start, 5000u);
  EXPECT_TRUE(HasLine(trace.Take(), "3|timeout for get ip from CNetTool Work Thread"));

  // The next caller waits up to 5 s for that look-up, then skips.
  std::atomic<bool> secondDone{false};
  std::string second = "unset";
  std::thread b([&] {
    g_caller = std::this_thread::get_id();
    second = S(CNetTool::GetIPAsync("next.example.test"));
    secondDone = true;
  });
  EXPECT_TRUE(AdvanceUntil([&] { return secondDone.load(); }));
  b.join();
  EXPECT_EQ(second, "");
  EXPECT_TRUE(HasLine(trace.Take(), "3|GetIPAsync[next.example.test] wait thead exit timeout,skip get ip"));
  EXPECT_EQ(stall.started(), 1);  // the second caller started nothing

  // Once the stalled look-up ends, its late result is dropped and look-ups work.
  platform::SetNowMsSource(nullptr);
  // The fake clock is taken out before the release: nothing moves it from here on, so a wait timed
  // by it could not run out.
  stall.Release();
  // The answer must belong to this name, although the look-up for stuck.example.test ends only
  // around now.
  EXPECT_EQ(S(CNetTool::GetIPAsync("cam.example.test")), "10.0.0.7");
  EXPECT_TRUE(HasLine(trace.Take(), "CNetTool::_WorkThreadCB#end,ddns=[stuck.example.test],ip=[]"));
}

TEST_F(NetToolLookup, ConcurrentCallersTakeTurns) {
  std::vector<std::thread> threads;
  std::atomic<int> right{0};
  // Each thread adds 1 only for the right address, so a total of 8 means that no caller got an
  // empty or foreign result.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { right += S(CNetTool::GetIP("cam.example.test")) == "10.0.0.7"; });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(right.load(), 8);
}

TEST(NetTool, MacTextRules) {
  struct Row {
    const char* text;
    int valid;
    // Null marks a text that must be refused.
    const char* formatted;
  } rows[] = {
      {"00:11:22:33:44:55", 1, "00-11-22-33-44-55"},
      {"00-11-22-33-44-55", 1, "00-11-22-33-44-55"},
      {"00-11:22-33:44-55", 1, "00-11-22-33-44-55"},
      {"001122aabbcc", 1, "00-11-22-aa-bb-cc"},
      {"001122AABBCC", 1, "00-11-22-AA-BB-CC"},
      {"00:11:22:33:44:5G", 0, nullptr},
      {"00:11:22:33:44::5", 0, nullptr},
      {"00:11:22:33:4:455", 0, nullptr},
      {"0011:22:33:44:5566", 0, nullptr},
      {"00112233445", 0, nullptr},
      {"00112233445g", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CNetTool::IsValidMac(r.text), r.valid) << r.text;
    // FormatMac rewrites its argument in place, so each row works on its own CStringEx.
    CStringEx mac(r.text);
    EXPECT_EQ(CNetTool::FormatMac(mac), r.valid) << r.text;
    // A refused text must come back unchanged. Accepted ones get dashes but keep the case of their
    // letters: 001122AABBCC becomes 00-11-22-AA-BB-CC.
    EXPECT_EQ(S(mac), r.formatted != nullptr ? r.formatted : r.text) << r.text;
  }
  EXPECT_EQ(CNetTool::IsValidMac(nullptr), 0);
}

TEST(NetTool, NetworkSectionAndAddressRule) {
  // Each byte is ANDed with its mask byte: 77 & 0 gives 0, while 192, 168 and 1 pass through 255
  // unchanged.
  EXPECT_EQ(S(CNetTool::GetNetSection("192.168.1.77", "255.255.255.0")), "192.168.1.0");
  EXPECT_EQ(S(CNetTool::GetNetSection("10.1.2.3", "255.0.0.0")), "10.0.0.0");
  // If either part cannot be read, the whole section is 0.0.0.0.
  EXPECT_EQ(S(CNetTool::GetNetSection("junk", "255.0.0.0")), "0.0.0.0");
  EXPECT_EQ(S(CNetTool::GetNetSection("10.1.2.3", "")), "0.0.0.0");
  EXPECT_EQ(CNetTool::IsValidIP("1.2.3.4"), 1);
  EXPECT_EQ(CNetTool::IsValidIP("1.2.3.256"), 0);
  EXPECT_EQ(CNetTool::IsValidIP(nullptr), 0);
}

// Builds an adapter that is up. A null address leaves its address list empty, and a last of 0
// leaves the MAC unset; 0xCC gives 00-11-22-AA-BB-CC.
platform::Adapter Make(const char* name, int type, const char* address, const char* mask, const char* gateway,
                       unsigned char last = 0) {
  platform::Adapter a;
  a.name = name;
  a.type = type;
  if (address != nullptr) a.addresses.push_back({address, mask});
  a.gateway = gateway;
  if (last != 0) {
    const unsigned char mac[6] = {0x00, 0x11, 0x22, 0xAA, 0xBB, last};
    std::copy(mac, mac + 6, a.mac);
    a.macLength = 6;
  }
  a.up = true;
  return a;
}

class NetToolAdapters : public ::testing::Test {
 protected:
  void Use(std::vector<platform::Adapter> list, int error = 0) {
    // The lambda holds its own copies, so the list stays valid after Use returns and each query
    // gets it afresh.
    platform::SetAdapterSource([list, error](std::vector<platform::Adapter>* out) {
      *out = list;
      return error;
    });
  }
  void TearDown() override {
    platform::SetAdapterSource(nullptr);
    // The name persists between tests, and InterfaceFactsWithPlaceholders expects to find eth0 at
    // its start.
    CNetTool::SetEthIfName("eth0");
  }
};

TEST_F(NetToolAdapters, LocalIpPrefersAnAdapterWithGateway) {
  // The wireless adapter has a gateway and comes earlier, but the Ethernet one with a gateway
  // wins; the Ethernet one without a gateway loses although it precedes it.
  Use({Make("vyrlo", platform::kIfTypeLoopback, "127.0.0.1", "255.0.0.0", ""),
       Make("vyrwl0", platform::kIfTypeWireless, "172.16.0.2", "255.255.0.0", "172.16.0.1"),
       Make("vyreth0", platform::kIfTypeEthernet, "192.168.5.20", "255.255.255.0", ""),
       Make("vyreth1", platform::kIfTypeEthernet, "10.1.2.3", "255.0.0.0", "10.0.0.1", 0xCC)});
  EXPECT_EQ(S(CNetTool::GetLocalIP()), "10.1.2.3");
  Use({Make("vyreth9", platform::kIfTypeEthernet, nullptr, nullptr, ""),
       Make("vyreth0", platform::kIfTypeEthernet, "192.168.5.20", "255.255.255.0", "")});
  EXPECT_EQ(S(CNetTool::GetLocalIP()), "192.168.5.20");  // one without IPv4 does not count
  Use({Make("vyreth0", platform::kIfTypeEthernet, "192.168.5.20", "255.255.255.0", "")});
  EXPECT_EQ(S(CNetTool::GetLocalIP()), "192.168.5.20");
  Use({Make("vyrlo", platform::kIfTypeLoopback, "127.0.0.1", "255.0.0.0", "")});
  EXPECT_EQ(S(CNetTool::GetLocalIP()), "");
}

TEST_F(NetToolAdapters, UnreadableListIsReported) {
  BaseTraceCapture trace;
  Use({}, 12);
  EXPECT_EQ(S(CNetTool::GetLocalIP()), "");
  EXPECT_EQ(CNetTool::DumpAdapters(), -1);
  std::vector<std::string> lines = trace.Take();
  // GetLocalIP and DumpAdapters each report the failure once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "3|GetAdaptersInfo failed with error: 12"), 2);
}

TEST_F(NetToolAdapters, DumpTracesEveryEthernetAddress) {
  BaseTraceCapture trace;
  platform::Adapter two = Make("vyreth1", platform::kIfTypeEthernet, "10.1.2.3", "255.0.0.0", "10.0.0.1");
  // A second address on the same adapter must get a line of its own, with its own network section.
  two.addresses.push_back({"192.168.9.9", "255.255.255.0"});
  Use({Make("vyrlo", platform::kIfTypeLoopback, "127.0.0.1", "255.0.0.0", ""), two});
  EXPECT_EQ(CNetTool::DumpAdapters(), 0);
  EXPECT_EQ(CNetTool::ShowNetInfo(), -1);
  std::vector<std::string> lines = trace.Take();
  EXPECT_TRUE(HasLine(lines, "10.1.2.3 255.0.0.0,netSection=10.0.0.0"));
  EXPECT_TRUE(HasLine(lines, "192.168.9.9 255.255.255.0,netSection=192.168.9.0"));
  EXPECT_TRUE(HasLine(lines, "5|IP Address: 10.1.2.3"));
  EXPECT_TRUE(HasLine(lines, "5|IP Mask: 255.0.0.0"));
  EXPECT_TRUE(HasLine(lines, "5|Gateway: 10.0.0.1"));
  EXPECT_FALSE(HasLine(lines, "127.0.0.1"));
}

TEST_F(NetToolAdapters, InterfaceFactsWithPlaceholders) {
  BaseTraceCapture trace;
  Use({Make("vyreth0", platform::kIfTypeEthernet, "192.168.5.20", "255.255.255.0", ""),
       Make("vyreth1", platform::kIfTypeEthernet, "10.1.2.3", "255.0.0.0", "10.0.0.1", 0xCC)});
  EXPECT_STREQ(CNetTool::GetEthIfName(), "eth0");
  // From here the calls without a name refer to vyreth1.
  CNetTool::SetEthIfName("vyreth1");
  EXPECT_TRUE(HasLine(trace.Take(), "5|CNetTool::SetEthIfName(vyreth1)"));
  EXPECT_EQ(S(CNetTool::GetGateway()), "10.0.0.1");
  EXPECT_EQ(S(CNetTool::GetNetmask()), "255.0.0.0");
  EXPECT_EQ(S(CNetTool::GetMac()), "00-11-22-AA-BB-CC");
  EXPECT_EQ(S(CNetTool::GetGateway("vyreth0")), "192.168.1.1");  // no gateway there
  EXPECT_EQ(S(CNetTool::GetMac("vyreth0")), "00-00-00-00-00-00");

  // No adapter has this name, so the placeholders are returned instead of a failure.
  CNetTool::SetEthIfName("vyrnone0");
  EXPECT_EQ(S(CNetTool::GetGateway()), "192.168.1.1");
  EXPECT_EQ(S(CNetTool::GetNetmask()), "255.255.255.0");
  // Filled with non-zero bytes, so that six zeros afterwards prove that the array was written.
  unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(CNetTool::GetMacBytes(mac), 0);
  EXPECT_EQ(std::count(mac, mac + 6, 0), 6);

  CNetTool::SetEthIfName("a-very-long-interface-name");
  // The name is cut to its first 15 characters.
  EXPECT_STREQ(CNetTool::GetEthIfName(), "a-very-long-int");

  // Room for 9 characters and the terminator out of a 17-character MAC, so the text ends after the
  // third dash.
  char buf[10];
  long asserts = CdtAssertCount();
  EXPECT_EQ(CNetTool::GetMac(buf, sizeof(buf), "vyreth1"), 1);
  EXPECT_STREQ(buf, "00-11-22-");
  EXPECT_EQ(CNetTool::GetMac(nullptr, 18), 0);
  // The cut text and the null buffer together account for the two new asserts.
  EXPECT_EQ(CdtAssertCount(), asserts + 2);
}

// The machine's adapters are unknown, so only the form of the results is checked. GetLocalIP may
// be empty; mask, gateway and MAC may not, since they fall back to placeholders.
TEST(NetTool, ThisMachinesAdaptersGiveDottedTextOrNothing) {
  CStringEx ip = CNetTool::GetLocalIP();
  EXPECT_TRUE(ip.IsEmpty() || CNetTool::IsValidIP(ip.c_str())) << ip.c_str();
  EXPECT_EQ(CNetTool::DumpAdapters(), 0);
  EXPECT_TRUE(CNetTool::IsValidIP(CNetTool::GetNetmask().c_str()));
  EXPECT_TRUE(CNetTool::IsValidIP(CNetTool::GetGateway().c_str()));
  EXPECT_TRUE(CNetTool::IsValidMac(CNetTool::GetMac().c_str()));
}

}  // namespace
