// LAN search on loopback: the library's responder answers its own searches,
// fakes stand in for devices, and every destination is 127.0.0.1 at ports the
// test picked, so no datagram leaves loopback.
#include <netinet/in.h>
#include <string.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "support/fake_tick.h"
#include "support/held_port.h"
#include "support/lan_frames.h"
#include "support/udp_peer.h"
#include "support/wait.h"
#include "vumo_localsearch.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"

namespace {

constexpr uint32_t k192_168_1_20 = 0xC0A80114;

// What the advanced search's consumer received.
struct Consumed {
  // Guards records, which the search's threads fill while the test polls. Code that walks records
  // itself has to hold it too.
  std::mutex lock;
  std::vector<searchdevice_info> records;
  size_t Size() {
    std::lock_guard<std::mutex> l(lock);
    return records.size();
  }
  // Returns a copy made under the lock, since a reference could dangle once a later push_back
  // moves the vector's storage. An index past the end throws and so fails the test.
  searchdevice_info At(size_t i) {
    std::lock_guard<std::mutex> l(lock);
    return records.at(i);
  }
};
// The callback is a plain function without a context argument, so this pointer leads it to the
// running fixture's records. It has to be set before Consume is registered and cleared only after
// the searches are stopped, because Consume dereferences it unchecked.
Consumed* g_consumed = nullptr;
void Consume(int code, const searchdevice_info* info) {
  EXPECT_EQ(code, 0);
  std::lock_guard<std::mutex> l(g_consumed->lock);
  g_consumed->records.push_back(*info);
}

// The sn field holds two texts: the serial number in its first 119 bytes and a version of up to 10
// bytes from offset 119. strnlen bounds the read, so a version that fills all ten bytes needs no
// terminator.
std::string Version(const searchdevice_info& info) { return std::string(info.sn + 119, strnlen(info.sn + 119, 10)); }

// Gives each test its own ports, short waits and an empty list of consumed records. Settings and
// the callback are in place before a test starts anything, and TearDown takes them away only after
// the stops.
class LanSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    device_port_ = device_held_.port();
    app_port_ = app_held_.port();
    wifi_port_ = wifi_held_.port();
    ASSERT_TRUE(device_port_ != 0 && app_port_ != 0 && wifi_port_ != 0);
    // Broadcast and group both point at loopback, so a search that sends to each reaches the same
    // responder twice. A test that wants its own peer in place of the library's socket overrides
    // one port with profile_->Set before it starts the search.
    profile_ = std::make_unique<LanProfile>(std::map<std::string, std::string>{
        {"LanBroadcastAddr", "127.0.0.1"},
        {"LanSearchGroup", "127.0.0.1"},
        {"LanDevicePort", std::to_string(device_port_)},
        {"LanAppPort", std::to_string(app_port_)},
        {"LanWifiPort", std::to_string(wifi_port_)}});
    vumo_lan_tuning* t = vumo_lan_tuning_get();
    // The tuning is shared by the whole process: these short waits keep the polling tests quick,
    // and TearDown has to reset them so they do not carry over to other tests.
    t->adv_wait_us = 5000;
    t->listen_wait_us = 20000;
    t->retry_ms = 20;
    t->burst_gap_ms = 1;
    g_consumed = &consumed_;
    vumooqtlocalsearchadv_setcallback(&Consume);
  }
  void TearDown() override {
    // All three stops run after every test, including tests that started none of them or stopped
    // them already, so a stop has to tolerate having nothing to do.
    vumooqtlocalsearchadvstop();
    vumoipclocalsearchstop();
    vumooqtlocalsearchstop();
    vumooqtlocalsearchadv_setcallback(nullptr);
    vumo_lan_tuning_reset();
    g_consumed = nullptr;
  }

  // The responder with the device's facts (ip "0.0.0.0": the sender's address
  // is used), once it answers: a request sent before its socket is bound is lost.
  void StartResponder(const char* id = "DEV0001", uint32_t type = 7, const uint32_t* value = nullptr) {
    ASSERT_EQ(vumoipclocalsearchstart(id, type, "SN-0001", "2.1", value, "0.0.0.0", "255.255.255.0", 9000, 1), 1);
    // The probe has a socket of its own. Answers go to the asking socket, so late answers to its
    // repeated requests cannot turn up in the queue of a peer the test creates afterwards.
    UdpPeer probe;
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      probe.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr));
      return !probe.Receive(nullptr, 20).empty();
    }));
  }

  // The library binds these itself; held meanwhile, no other test takes them.
  vyrtest::HeldUdpPort device_held_, app_held_, wifi_held_;
  int device_port_ = 0, app_port_ = 0, wifi_port_ = 0;
  std::unique_ptr<LanProfile> profile_;
  Consumed consumed_;
};

// Takes over the list: the records are copied out first, then the nodes are freed, so the caller
// must not use the pointer again. A null list, meaning nothing was found, gives an empty vector.
std::vector<searchdevice_info> ToVector(vumooqtlocalsearch_result* list) {
  std::vector<searchdevice_info> out;
  for (auto* n = list; n != nullptr; n = n->next) out.push_back(n->info);
  vumooqtlocalsearch_result_free(list);
  return out;
}

TEST_F(LanSearch, TheResponderAnswersTheOneShotSearchOnceWithTheSendersAddress) {
  StartResponder();
  // Two SearchDevice v1 requests reach the responder (broadcast and group both
  // 127.0.0.1): their answers make one node.
  auto found = ToVector(vumooqtlocalsearch(1, 400000));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_STREQ(found[0].device_id, "DEV0001");
  EXPECT_STREQ(found[0].ip, "127.0.0.1");
  EXPECT_STREQ(found[0].sn, "SN-0001");
  EXPECT_EQ(Version(found[0]), "0.1.2");
  EXPECT_EQ(found[0].device_type, 7u);
  EXPECT_EQ(found[0].p2pport, 9000u);
  EXPECT_STREQ(found[0].version_api, "2.1");
  EXPECT_FALSE(found[0].has_value);
}

TEST_F(LanSearch, TheTypeFilterKeepsOnlyTheAskedType) {
  StartResponder();
  // Search type 0 accepts every device; any other value has to equal the device's type. So 7
  // searched as 0 or 7 is found, while 7 searched as 100 and 100 searched as 7 are not.
  struct Case {
    uint32_t device_type, search_type;
    bool found;
  } cases[] = {{7, 0, true}, {7, 7, true}, {7, 100, false}, {100, 100, true}, {100, 0, true}, {100, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device_type << " searched as " << c.search_type);
    // The facts are swapped in the running responder, so one responder serves all the cases
    // without a new wait for its socket.
    ASSERT_TRUE(vumoipclocalsearchsetdevinfo("DEV0001", c.device_type, "SN-0001", "2.1", nullptr, "0.0.0.0",
                                             "255.255.255.0", 9000, 0));
    // Made anew for each case, so a line logged by an earlier case cannot satisfy this one.
    DbgCapture dbg;
    auto found = ToVector(vumooqtlocalsearch_v2(c.search_type, 0, 300000));
    ASSERT_EQ(found.size(), c.found ? 1u : 0u);
    if (c.found) {
      EXPECT_EQ(found[0].device_type, c.device_type);
    } else if (c.device_type == 100) {
      // A camera asked for another type stays silent; an NVR answers the
      // SearchNVR request (it carries no type) and the search drops it.
      EXPECT_TRUE(dbg.Has("SearchNVR device_type[" + std::to_string(c.device_type) + "] not match[" +
                          std::to_string(c.search_type) + "] and not all failed"))
          << dbg.Dump();
    }
  }
}

// Requests from one peer, then a request that is always answered from a
// second peer: once the second is answered, the first peer's queue shows
// whether its request was answered (the responder works in order).
TEST_F(LanSearch, TheResponderAnswersOnlyWhatIsMeantForItToTheSource) {
  StartResponder();
  UdpPeer asker, marker;
  // Passed by pointer because a request without a type (null) differs on the wire from one with
  // type 0. Both count as a question to any device.
  const uint32_t t0 = 0, t7 = 7, t8 = 8;
  struct Case {
    const char* name;
    uint32_t device_type;
    std::string request;
    const char* answer;  // method of the answer, or null for silence
  } cases[] = {
      {"no id, no type", 7, SearchDeviceRequest(nullptr, nullptr), "SearchDevice"},
      {"type 0", 7, SearchDeviceRequest(nullptr, &t0), "SearchDevice"},
      {"own type", 7, SearchDeviceRequest(nullptr, &t7), "SearchDevice"},
      {"other type", 7, SearchDeviceRequest(nullptr, &t8), nullptr},
      {"own id", 7, SearchDeviceRequest("DEV0001", &t0), "SearchDevice"},
      {"other id", 7, SearchDeviceRequest("DEV0002", &t0), nullptr},
      {"SearchNVR to a camera", 7, SearchNvrRequest(nullptr), nullptr},
      {"v2 frame", 7, SearchDeviceRequest(nullptr, &t0, true), nullptr},
      {"code 1", 7, BareFrame("SearchDevice", 1, 1), nullptr},
      {"a response", 7, ReplyFrame(DeviceFacts{}), nullptr},
      {"SearchNVR to an NVR", 100, SearchNvrRequest(nullptr), "SearchNVR"},
      {"SearchNVR with its id", 100, SearchNvrRequest("DEV0001"), "SearchNVR"},
      {"SearchNVR with another id", 100, SearchNvrRequest("DEV0002"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(vumoipclocalsearchsetdevinfo("DEV0001", c.device_type, "SN-0001", "2.1", nullptr, "10.1.2.3",
                                             "255.255.255.0", 9000, 1));
    // An empty string would mean the frame could not be built, and the silent cases would then
    // pass without having asked anything.
    ASSERT_FALSE(c.request.empty());
    asker.SendTo(device_port_, c.request);
    // The marker carries neither id nor type, which a device of type 7 and one of type 100 both
    // answer, so it works in every case of the table.
    marker.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr));
    Decoded m = DecodeFrame(marker.Receive());
    ASSERT_TRUE(m.ok);
    if (c.answer == nullptr) {
      EXPECT_TRUE(asker.Quiet());
      // Empties the queue after an unexpected answer, so that it fails its own case only and is
      // not read as the answer to the next request.
      std::string stray;
      while (asker.TryReceive(&stray)) {
      }
      continue;
    }
    // The marker's answer has already arrived and the responder works in order, so this one was
    // sent before it and a short wait is enough.
    Decoded d = DecodeFrame(asker.Receive(nullptr, 100));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.method, c.answer);
    EXPECT_EQ(d.rpc_type, 2u);
    EXPECT_EQ(d.version, "0.1.2");
    searchdevice_info info{};
    ASSERT_TRUE(DecodeAnswer(d.body, &info));
    EXPECT_STREQ(info.ip, "10.1.2.3");
    EXPECT_EQ(info.device_type, c.device_type);
  }
}

// A datagram larger than the responder's buffer costs it only its socket.
TEST_F(LanSearch, TheResponderOutlivesAnOversizedDatagram) {
  StartResponder();
  UdpPeer asker;
  std::string big(1500, 'x');
  // 0x05DC is 5 * 256 + 220 = 1500, so the length word agrees with the size of the datagram and
  // the frame is not contradictory, just too large.
  big[0] = big[1] = 0, big[2] = 0x05, big[3] = static_cast<char>(0xDC);  // a length word of 1500
  DbgCapture dbg;
  asker.SendTo(device_port_, big);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return dbg.Has("vumorecvudpmsg failed"); })) << dbg.Dump();
  // Answered again once the socket is made anew.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    // A request that falls between the old socket and the new one is lost, so each try sends
    // another.
    asker.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr));
    return DecodeFrame(asker.Receive(nullptr, 20)).ok;
  }));
}

TEST_F(LanSearch, EveryAnswerCarriesANewTransactionId) {
  StartResponder();
  UdpPeer asker;
  // Both requests use id 42 and the same socket, so nothing on the asking side differs. An asker
  // therefore cannot match an answer to its request by transaction id.
  asker.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr, false, 42));
  asker.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr, false, 42));
  Decoded a = DecodeFrame(asker.Receive()), b = DecodeFrame(asker.Receive());
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_NE(a.trans_id, b.trans_id);
  EXPECT_NE(a.trans_id, 42u);
}

TEST_F(LanSearch, StartChecksItsArgumentsInOrder) {
  // Lengths at or just past a limit: an id of 48 characters passes and one of 49 does not, and 16
  // characters are one more than the longest dotted address, such as 255.255.255.255. The strings
  // are named variables because the table keeps only their c_str pointers.
  const std::string id48(48, 'd'), id49(49, 'd'), sn129(129, 's'), ip16(16, '1');
  struct Case {
    const char* id;
    const char* sn;
    const char* api;
    const char* ip;
    const char* mask;
    uint32_t port;
    int result;
    const char* line;
  } cases[] = {
      {id48.c_str(), "sn", "v", "1.2.3.4", "255.0.0.0", 1, 1, "vumoipclocalsearchstart start success"},
      {id49.c_str(), "sn", "v", "1.2.3.4", "255.0.0.0", 1, 0, "vumoipclocalsearchstart device_id overflow"},
      {nullptr, "sn", "v", "1.2.3.4", "255.0.0.0", 1, 0, "vumoipclocalsearchstart device_id invalid"},
      {"d", sn129.c_str(), "v", "1.2.3.4", "255.0.0.0", 1, 0, "vumoipclocalsearchstart sn overflow"},
      {"d", nullptr, nullptr, nullptr, nullptr, 70000, 0, "vumoipclocalsearchstart sn invalid"},
      {"d", "sn", nullptr, "1.2.3.4", "255.0.0.0", 1, 0, "vumoipclocalsearchstart version_api invalid"},
      {"d", "sn", sn129.c_str(), "1.2.3.4", "255.0.0.0", 1, 0, "vumoipclocalsearchstart version_api overflow"},
      {"d", "sn", "v", ip16.c_str(), "255.0.0.0", 1, 0, "vumoipclocalsearchstart ip overflow"},
      {"d", "sn", "v", nullptr, "255.0.0.0", 1, 0, "vumoipclocalsearchstart ip invalid"},
      {"d", "sn", "v", "1.2.3.4", ip16.c_str(), 1, 0, "vumoipclocalsearchstart netmask overflow"},
      {"d", "sn", "v", "1.2.3.4", nullptr, 1, 0, "vumoipclocalsearchstart netmask invalid"},
      {"d", "sn", "v", "1.2.3.4", "255.0.0.0", 65535, 1, "vumoipclocalsearchstart start success"},
      {"d", "sn", "v", "1.2.3.4", "255.0.0.0", 65536, 0, "vumoipclocalsearchstart p2pport invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    DbgCapture dbg;
    EXPECT_EQ(vumoipclocalsearchstart(c.id, 7, c.sn, c.api, nullptr, c.ip, c.mask, c.port, 0), c.result);
    // Exactly one line shows that checking ends at the first bad argument. The row with a null sn
    // also has null api, ip and mask and port 70000, yet only the sn is reported.
    EXPECT_EQ(dbg.Count(c.line), 1) << dbg.Dump();
    // Needed between rows: a start while the responder runs answers 1 as well, so a row that
    // should be refused would be measured against the previous row's responder.
    vumoipclocalsearchstop();
  }
}

TEST_F(LanSearch, ASecondStartChangesNothingAndSetDevInfoReplacesTheFacts) {
  {
    DbgCapture dbg;
    // Without a running responder the call still answers true, so the log line is the only sign
    // here that it had nothing to update.
    EXPECT_TRUE(vumoipclocalsearchsetdevinfo("X", 1, "s", "v", nullptr, "1.1.1.1", "255.0.0.0", 1, 0));
    EXPECT_TRUE(dbg.Has("vumoipclocalsearchsetdevinfo not started"));
  }
  const uint32_t five = 5;
  StartResponder("DEV0001", 7, &five);
  {
    DbgCapture dbg;
    // The result is the same 1 as for a first start. That DEV0009 was not taken over shows only in
    // the answer fetched below, which still names DEV0001.
    EXPECT_EQ(vumoipclocalsearchstart("DEV0009", 9, "s", "v", nullptr, "1.1.1.1", "255.0.0.0", 1, 0), 1);
    EXPECT_TRUE(dbg.Has("vumoipclocalsearchstart is already running"));
  }
  UdpPeer asker;
  // Sends one request and reads one answer, leaving the queue empty, so the next call sees the
  // facts in force at that time and not an older reply.
  auto Ask = [&] {
    asker.SendTo(device_port_, SearchDeviceRequest(nullptr, nullptr));
    searchdevice_info info{};
    Decoded d = DecodeFrame(asker.Receive());
    EXPECT_TRUE(d.ok && DecodeAnswer(d.body, &info));
    return info;
  };
  searchdevice_info first = Ask();
  EXPECT_STREQ(first.device_id, "DEV0001");
  EXPECT_TRUE(first.has_value);
  EXPECT_EQ(first.value, 5u);
  {
    DbgCapture dbg;
    // 65536 is one above the highest port. Bad facts for a running responder give false, unlike
    // the call before the start, which gave true.
    EXPECT_FALSE(vumoipclocalsearchsetdevinfo("DEV0001", 7, "SN-2", "2.2", nullptr, "1.2.3.4", "255.0.0.0", 65536, 1));
    EXPECT_TRUE(dbg.Has("vumoipclocalsearchsetdevinfo p2pport invalid"));
  }
  ASSERT_TRUE(vumoipclocalsearchsetdevinfo("DEV0001", 7, "SN-2", "2.2", nullptr, "1.2.3.4", "255.0.0.0", 8000, 1));
  searchdevice_info second = Ask();
  EXPECT_STREQ(second.sn, "SN-2");
  EXPECT_STREQ(second.version_api, "2.2");
  EXPECT_STREQ(second.ip, "1.2.3.4");
  EXPECT_EQ(second.p2pport, 8000u);
  // A call without the value takes it out of the answers.
  EXPECT_FALSE(second.has_value);
}

TEST_F(LanSearch, AdvancedRepliesAreRewrittenOrDroppedAsTheirKindSays) {
  DeviceFacts f;
  f.ip = "0.0.0.0";
  std::string long_sn(125, 'L');
  // v2 names the handler that should take the frame, and reaches says whether the consumer gets a
  // record. The expected ip and version are null where it gets none, and the loop leaves such a
  // row before comparing them.
  struct Case {
    const char* name;
    std::string frame;
    bool v2;
    bool reaches;
    const char* ip;
    const char* version;
  } cases[] = {
      {"SearchDevice 0.0.0.0", ReplyFrame(f), false, true, "192.168.1.20", "0.1.2"},
      {"SearchNVR 0.0.0.0 unchanged", ReplyFrame(f, true), false, true, "0.0.0.0", ""},
      {"code 1", ReplyFrame(f, false, false, 1), false, false, nullptr, nullptr},
      {"v2 reply", ReplyFrame(f, false, true), true, true, "192.168.1.20", "10"},
      {"v2 code 1", ReplyFrame(f, false, true, 1), true, false, nullptr, nullptr},
      {"plain body", ReplyFrame(f, false, false, 0, 0), false, true, "192.168.1.20", "0.1.2"},
      {"a request", SearchDeviceRequest(nullptr, nullptr), false, false, nullptr, nullptr},
  };
  // The table's frames were encoded when it was built, so changing f here affects only long_frame.
  f.ip = "222.222.222.222";
  f.sn = long_sn;
  std::string long_frame = ReplyFrame(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = consumed_.Size();
    const auto* data = reinterpret_cast<const uint8_t*>(c.frame.data());
    int len = static_cast<int>(c.frame.size());
    bool v1 = vumooqtlocalsearchadv_handle_v1(data, len, k192_168_1_20, 5000);
    // Tried only after the first handler has refused the frame, so a v2 reply also proves that the
    // v1 handler leaves it alone, and no frame can reach the consumer twice.
    bool v2 = !v1 && vumooqtlocalsearchadv_handle_v2(data, len, k192_168_1_20, 5000);
    EXPECT_EQ(v1, c.reaches && !c.v2);
    EXPECT_EQ(v2, c.reaches && c.v2);
    // Checked without waiting: the handler calls the consumer on this thread before it returns.
    ASSERT_EQ(consumed_.Size(), before + (c.reaches ? 1 : 0));
    if (!c.reaches) continue;
    searchdevice_info got = consumed_.At(before);
    EXPECT_STREQ(got.ip, c.ip);
    EXPECT_EQ(Version(got), c.version);
  }
  ASSERT_TRUE(vumooqtlocalsearchadv_handle_v1(reinterpret_cast<const uint8_t*>(long_frame.data()),
                                              static_cast<int>(long_frame.size()), k192_168_1_20, 1));
  searchdevice_info got = consumed_.At(consumed_.Size() - 1);
  // The serial number has 125 characters and is cut to 119, because the version starts at offset
  // 119 of the same field. The last six are lost and the version stays whole.
  EXPECT_EQ(std::string(got.sn, strnlen(got.sn, 119)), long_sn.substr(0, 119));
  EXPECT_EQ(Version(got), "0.1.2");
  EXPECT_STREQ(got.ip, "192.168.1.20");
  // Bad input: garbage, a cut frame and one longer than any frame.
  std::string garbage = "\x00\x00\x00\x10garbage-garbage!";
  std::string big(1500, 'x');
  for (const std::string& bad : {garbage, long_frame.substr(0, 30), big}) {
    const auto* data = reinterpret_cast<const uint8_t*>(bad.data());
    EXPECT_FALSE(vumooqtlocalsearchadv_handle_v1(data, static_cast<int>(bad.size()), 1, 1));
    EXPECT_FALSE(vumooqtlocalsearchadv_handle_v2(data, static_cast<int>(bad.size()), 1, 1));
  }
}

TEST_F(LanSearch, OneShotListsEachDeviceOnceInArrivalOrder) {
  DeviceFacts a, b;
  a.device_id = "A";
  b.device_id = "B";
  b.device_type = 100;
  b.ip = "0.0.0.0";
  vumooqtlocalsearch_result* list = nullptr;
  // Traced through: A makes the first node and B the second, then the v2 reply of A and the v1
  // reply of B find their devices already listed. Those two still return true, so true means the
  // reply was accepted, not that a node was added.
  for (const std::string& frame : {ReplyFrame(a), ReplyFrame(b, true), ReplyFrame(a, false, true), ReplyFrame(b)}) {
    const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
    int len = static_cast<int>(frame.size());
    EXPECT_TRUE(vumooqtlocalsearch_handle_v1(0, &list, data, len, k192_168_1_20, 1) ||
                vumooqtlocalsearch_handle_v2(0, &list, data, len, k192_168_1_20, 1));
  }
  auto found = ToVector(list);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_STREQ(found[0].device_id, "A");
  EXPECT_STREQ(found[1].device_id, "B");
  // A SearchNVR reply gets the sender's address and the version here.
  EXPECT_STREQ(found[1].ip, "192.168.1.20");
  EXPECT_EQ(Version(found[1]), "0.1.2");
}

TEST_F(LanSearch, TheAdvancedSearchSendsEighteenFramesAndFeedsBothThreadsReplies) {
  UdpPeer device;
  profile_->Set("LanDevicePort", std::to_string(device.port()));
  DeviceFacts f;
  f.ip = "0.0.0.0";
  device.AnswerEach("", ReplyFrame(f, false, true));  // a fake that answers v2
  ASSERT_EQ(vumooqtlocalsearchadvstart(), 0);
  ASSERT_EQ(vumooqtlocalsearchadvstart(), 0);
  // Each of the eighteen requests gets a reply and each reply becomes a record, although all name
  // the same device. Unlike the one-shot list, the advanced search does not merge repeats.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return consumed_.Size() >= 18; })) << consumed_.Size();
  searchdevice_info got = consumed_.At(0);
  EXPECT_STREQ(got.ip, "127.0.0.1");
  EXPECT_EQ(Version(got), "10");
  // The announcement listener: a burst of the responder's facts.
  ASSERT_EQ(vumoipclocalsearchstart("ANN1", 3, "SN-A", "1", nullptr, "10.0.0.9", "255.0.0.0", 1, 1), 1);
  // Bursts until the listener's socket is there to take one.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    EXPECT_TRUE(vumoipclocalsearchapp());
    // The records are read directly here, since Size and At take the same lock and a std::mutex
    // cannot be locked twice by one thread.
    std::lock_guard<std::mutex> l(consumed_.lock);
    int n = 0;
    for (const auto& r : consumed_.records) n += strcmp(r.device_id, "ANN1") == 0;
    return n >= 10;
  }));
  EXPECT_EQ(vumooqtlocalsearchadvstop(), 0);
  EXPECT_EQ(vumooqtlocalsearchadvstop(), 0);
}

TEST_F(LanSearch, OneCycleSendsThreeRoundsOfSixInOrderWithOneTransactionId) {
  UdpPeer device;
  profile_->Set("LanDevicePort", std::to_string(device.port()));
  ASSERT_EQ(vumooqtlocalsearchadvstart(), 0);
  std::vector<Decoded> got;
  for (int i = 0; i < 18; ++i) got.push_back(DecodeFrame(device.Receive()));
  vumooqtlocalsearchadvstop();
  // One round of six. The third and fourth frames are the v2 form of SearchDevice, so frame 8,
  // with 8 % 6 = 2, is expected to be v2 and frame 10, with 10 % 6 = 4, to be SearchNVR.
  const char* order[] = {"SearchDevice", "SearchDevice", "SearchDevice", "SearchDevice", "SearchNVR", "SearchNVR"};
  for (int i = 0; i < 18; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(got[i].ok);
    EXPECT_EQ(got[i].method, order[i % 6]);
    EXPECT_EQ(got[i].v2, i % 6 == 2 || i % 6 == 3);
    EXPECT_EQ(got[i].rpc_type, 1u);
    EXPECT_EQ(got[i].trans_id, got[0].trans_id);
    if (got[i].v2) {
      EXPECT_EQ(got[i].ver, 10u);
    }
  }
}

// The cycle schedule on the fake clock: each cycle's receive phase ends when
// 200 ms or less of it remain.
std::atomic<int> g_waits{0};
std::atomic<int> g_cycle_waits{0};  // waits of the current cycle's receive phase
std::mutex g_cycles_lock;
std::vector<uint32_t> g_cycles;
// The count is zeroed before the length is recorded. A test that sees the new cycle in g_cycles
// and then a count above zero therefore knows the wait belongs to that cycle; in the other order
// it could read the old cycle's count.
void OnCycle(uint32_t, uint32_t length) {
  g_cycle_waits.store(0);
  std::lock_guard<std::mutex> l(g_cycles_lock);
  g_cycles.push_back(length);
}
void OnWait() {
  ++g_waits;
  ++g_cycle_waits;
}
size_t Cycles() {
  std::lock_guard<std::mutex> l(g_cycles_lock);
  return g_cycles.size();
}

TEST_F(LanSearch, CyclesGrowFromTenToThirtySecondsAndTheFastFlagHoldsThem) {
  FakeTick clock;
  UdpPeer device;
  profile_->Set("LanDevicePort", std::to_string(device.port()));
  // The list outlives a test, so a repeated run would otherwise start with old entries. g_waits
  // needs no reset because only differences of it are used.
  g_cycles.clear();
  vumo_lan_tuning_get()->on_cycle = &OnCycle;
  vumo_lan_tuning_get()->on_wait = &OnWait;
  ASSERT_EQ(vumooqtlocalsearchadvstart(), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([] { return Cycles() == 1 && g_cycle_waits.load() > 0; }));
  // Moves the clock and lets the thread look at it twice.
  auto Advance = [&](uint32_t ms) {
    clock.Advance(ms);
    int seen = g_waits.load();
    // One wait may have been under way since before the clock moved. Once a second one is counted,
    // the thread has been round its loop with the new time.
    return vyrtest::WaitUntil([&] { return g_waits.load() >= seen + 2; });
  };
  // Runs the current cycle of length ms to its end.
  auto Finish = [&](uint32_t ms) {
    // For a cycle of 10000 ms the clock first moves 9700, leaving 300, and the cycle has to go on.
    // Another 150 leaves 150, which is within the last 200, and the next cycle has to begin. Each
    // cycle thus takes 9850 ms of the fake clock.
    size_t n = Cycles();
    ASSERT_TRUE(Advance(ms - 300));
    ASSERT_EQ(Cycles(), n) << "ended more than 200 ms early";
    clock.Advance(150);
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return Cycles() == n + 1; }));
    // The new cycle has taken its start time from the clock.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_cycle_waits.load() > 0; }));
  };
  for (uint32_t ms : {10000u, 10000u, 10000u}) Finish(ms);
  // In the fourth cycle (15 s) the fast flag ends it at once.
  ASSERT_TRUE(Advance(1000));
  // Only 1000 of the 15000 ms have passed, so the fifth cycle can begin only because the flag cut
  // the fourth short.
  vumooqtlocalsearchadv_setfast();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Cycles() == 5 && g_cycle_waits.load() > 0; }));
  Finish(3000);
  vumooqtlocalsearchadv_clearfast();
  Finish(3000);  // the fast cycle that ran goes on to its end
  Finish(15000);
  Finish(15000);
  // Stopped here because the clock and the device are locals and are gone before TearDown runs. It
  // also comes before the lock below, which OnCycle needs while the search is still running.
  vumooqtlocalsearchadvstop();
  std::lock_guard<std::mutex> l(g_cycles_lock);
  // The growth picks up where the fast cycles interrupted it: the shortened 15 s cycle and the two
  // after the flag is cleared make three, just as there were three of 10 s. The last entry is a
  // cycle that began but was not run to its end.
  EXPECT_EQ(g_cycles, (std::vector<uint32_t>{10000, 10000, 10000, 15000, 3000, 3000, 15000, 15000, 30000}));
}

TEST_F(LanSearch, TheOneDeviceSearchEndsAtItsDevice) {
  StartResponder("DEV0001", 100);
  searchdevice_info info{};
  EXPECT_EQ(vumooqtlocalsearchspecialdevice(0, "DEV0001", 1, 2000000, &info), 0);
  EXPECT_STREQ(info.device_id, "DEV0001");
  EXPECT_STREQ(info.ip, "127.0.0.1");
  EXPECT_EQ(Version(info), "0.1.2");
  DbgCapture dbg;
  // The responder stays silent to another device's id, so this search uses up its whole time,
  // which is why it gets a smaller limit than the one that ends at its device.
  EXPECT_EQ(vumooqtlocalsearchspecialdevice(0, "DEV0002", 1, 200000, &info), -1);
  EXPECT_TRUE(dbg.Has("vumooqtlocalsearchspecialdevice vumoselect timeout"));
  EXPECT_EQ(vumooqtlocalsearchspecialdevice(0, "DEV0001", 1, 200000, nullptr), -1);
  EXPECT_TRUE(dbg.Has("vumooqtlocalsearchspecialdevice data invalid"));
}

TEST_F(LanSearch, WifiSetUpSucceedsOnlyOnAnAcknowledgementWithCodeZero) {
  // A key unlikely to occur in any other text, so finding it in a log line means the key itself
  // was logged. It is looked for after success and after failure.
  const char* canary = "canary-wifi-key-8842";
  struct Case {
    std::string answer;
    int result;
  } cases[] = {{BareFrame("SetWifiAp", 2, 0), 0},
               {BareFrame("SetWifiAp", 2, 1), -1},
               {BareFrame("SearchDevice", 2, 0), -1}};
  for (const Case& c : cases) {
    UdpPeer device;
    profile_->Set("LanWifiPort", std::to_string(device.port()));
    device.AnswerEach("", c.answer);
    DbgCapture dbg;
    EXPECT_EQ(vumooqtlocalsetwifiap(1, 2, "192.168.1.9", "255.255.255.0", "192.168.1.1", "8.8.8.8", "8.8.4.4",
                                    "home", canary, 19, 1, 300000),
              c.result);
    for (const std::string& line : dbg.Lines()) EXPECT_EQ(line.find(canary), std::string::npos) << line;
  }
  // The request the device gets, field by field.
  UdpPeer device;
  profile_->Set("LanWifiPort", std::to_string(device.port()));
  // The call waits for an acknowledgement that this device does not send, so it runs on its own
  // thread while the test reads the request. Its result does not matter here.
  std::thread t([] { vumooqtlocalsetwifiap(1, 2, "1.2.3.4", "255.0.0.0", "1.2.3.1", "9.9.9.9", "", "essid", "key",
                                           19, 0, 300000); });
  Decoded d = DecodeFrame(device.Receive());
  // Joined before the next ASSERT, because an ASSERT that fails returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  t.join();
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.method, "SetWifiAp");
  RpcBody body{};
  body.length = static_cast<int32_t>(d.body.size());
  memcpy(body.bytes, d.body.data(), d.body.size());
  SetWifiAp_RpcRequest req{};
  ASSERT_TRUE(SetWifiAp_RpcRequest_decode(&req, &body));
  EXPECT_EQ(req.wifiap_value1, 1u);
  EXPECT_STREQ(req.ipaddr, "1.2.3.4");
  EXPECT_STREQ(req.essid, "essid");
  EXPECT_STREQ(req.auth_key, "key");
  EXPECT_EQ(req.wifiap_value19, 19u);
  // A field over its limit sends nothing.
  DbgCapture dbg;
  // The essid has 33 characters, one more than a network name may have. The temporary string lives
  // until the call returns, so its pointer stays valid throughout.
  EXPECT_EQ(vumooqtlocalsetwifiap(1, 2, "1.2.3.4", "255.0.0.0", "1.2.3.1", "9.9.9.9", "", std::string(33, 'e').c_str(),
                                  "key", 19, 0, 300000),
            -1);
  EXPECT_TRUE(dbg.Has("essid_size overflow!"));
  EXPECT_TRUE(device.Quiet());
}

std::mutex g_apps_lock;
std::vector<std::string> g_apps;
// The request belongs to the callback, which has to release it with free. The id is copied into a
// std::string first.
void OnSearchApp(vumooqtlocalsearch_searchapp* request) {
  std::lock_guard<std::mutex> l(g_apps_lock);
  g_apps.push_back(request->device_id);
  free(request);
}

TEST_F(LanSearch, TheSearchAppListenerHandsOnRequestsWithItsCheckText) {
  {
    DbgCapture dbg;
    // This start answers 0 for a refusal and 1 for success. A missing callback and a missing check
    // text are each refused, and the start below still succeeds afterwards.
    EXPECT_EQ(vumooqtlocalsearchstart(nullptr, "check-1", nullptr), 0);
    EXPECT_EQ(vumooqtlocalsearchstart(&OnSearchApp, nullptr, nullptr), 0);
  }
  g_apps.clear();
  EXPECT_EQ(vumooqtlocalsearchstart(&OnSearchApp, "check-1", nullptr), 1);
  DbgCapture dbg;
  // Answers 1 although "check-2" is not adopted; the frames sent below with that text must not
  // reach the callback.
  EXPECT_EQ(vumooqtlocalsearchstart(&OnSearchApp, "check-2", nullptr), 1);
  EXPECT_TRUE(dbg.Has("vumooqtlocalsearchstart is already running"));
  auto Frame = [](const char* check, const char* id) {
    RpcBody body{};
    RpcFrame frame{};
    EXPECT_TRUE(SearchApp_RpcRequest_encode(&body, check, id));
    EXPECT_TRUE(vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "SearchApp", 1, 0, "", &body, 3, 1));
    // Built with an explicit length, since a frame is binary and may hold zero bytes that would
    // end a C string early.
    return std::string(reinterpret_cast<const char*>(frame.data), frame.length);
  };
  UdpPeer device;
  // Sent until the listener's socket is there to take them.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    // The frame with the wrong text goes first, so a listener that accepted it would have it in
    // the list ahead of RIGHT.
    device.SendTo(app_port_, Frame("check-2", "WRONG"));
    device.SendTo(app_port_, Frame("check-1", "RIGHT"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> l(g_apps_lock);
    return !g_apps.empty();
  }));
  vumooqtlocalsearchstop();
  vumooqtlocalsearchstop();
  // Read without the lock, which relies on the listener having been stopped above so that no
  // callback adds to the list any more.
  for (const std::string& id : g_apps) EXPECT_EQ(id, "RIGHT");
}

TEST_F(LanSearch, EachAnnouncementBurstIsTenDatagramsOfOneTransactionId) {
  UdpPeer app;
  profile_->Set("LanAppPort", std::to_string(app.port()));
  ASSERT_TRUE(vumoipclocalsearchapp());  // never started: empty facts
  ASSERT_TRUE(vumoipclocalsearchapp());
  std::vector<uint32_t> ids;
  // Two bursts of ten: datagrams 0 to 9 belong to the first call and 10 to 19 to the second. They
  // arrive as responses, type 2, although nobody sent a request.
  for (int i = 0; i < 20; ++i) {
    Decoded d = DecodeFrame(app.Receive());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.method, "SearchDevice");
    EXPECT_EQ(d.rpc_type, 2u);
    ids.push_back(d.trans_id);
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[i], ids[0]);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(ids[i], ids[10]);
  EXPECT_NE(ids[0], ids[10]);
}

}  // namespace
