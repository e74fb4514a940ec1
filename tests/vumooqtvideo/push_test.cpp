// The push-message client against loopback fakes of the directory and the
// push server: authentication, heartbeats and the drop after four missed,
// reconnects, sign-in elsewhere, pushed messages answered before they are
// delivered, frames that TCP splits or merges, and requests matched by seq.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/dbg_capture.h"
#include "support/lan_frames.h"
#include "support/push_fakes.h"
#include "support/wait.h"
#include "vumo_os.h"
#include "vumo_push.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"
#include "vumooqtvideo.h"

namespace {

// The password both fixtures sign in with. The server has to receive it, while TearDown searches
// the captured log for it, so the text must be one that no ordinary log line could contain.
constexpr char kCanary[] = "Canary-Pa55-71";

// Decodes one message and drops the decoder's error text into a local, which is why callers can
// pass nullptr as the last argument.
bool Dec(vumo_msg_id id, void* rec, const uint8_t* in, size_t len, const char**) {
  const char* err = nullptr;
  return vumo_msg_decode(id, rec, in, len, &err);
}

// One callback call, with the message copied by value so that a test can read it after the
// callback has returned. When has_msg is false, msg stays zeroed.
struct Delivered {
  int kind;
  int mode;
  int length;
  bool has_msg;
  oqtpush_message msg;
  bool answered_first;  // the server held the message's answer when the callback ran
};

// What the callbacks saw; the callback has no user pointer.
struct Sink {
  // Guards both items and server: callbacks run on the client's threads while the test thread
  // reads.
  std::mutex mu;
  std::vector<Delivered> items;
  // Null outside a PushClient test, which makes Callback skip its wait for the answer.
  FakePushServer* server = nullptr;
};
Sink g_sink;

// Holds the sink's lock for its whole run, the wait included. That keeps the server pointer valid,
// because TearDown clears it under the same lock, but it also makes callbacks run one at a time
// and Items() block until the wait ends.
void Callback(int kind, int mode, oqtpush_message* msg, int length) {
  Delivered d{kind, mode, length, msg != nullptr, {}, false};
  if (msg != nullptr) d.msg = *msg;
  std::lock_guard<std::mutex> lock(g_sink.mu);
  // The answer reaches the server while the callback still holds the message:
  // it never waits for the application.
  if (g_sink.server != nullptr && msg != nullptr) {
    // Type 3003 reaches the callback by two routes, and the empty msg_id marks the direct
    // PushMsgAdv. "M-3003" came inside a MsgqdPush, so its answer is looked for under that name.
    const char* method = msg->msg_type == 3003 && msg->msg_id[0] == '\0' ? "PushMsgAdv" : "MsgqdPush";
    FakePushServer* server = g_sink.server;
    // rpc_type 2 is an answer, 1 a request. If the wait runs out, the message is still recorded,
    // with answered_first false.
    d.answered_first = vyrtest::WaitUntil([&] { return server->Count(method, 2) > 0; }, 3000);
  }
  g_sink.items.push_back(d);
}

// Returns a copy, so a test can loop over it while callbacks go on appending.
std::vector<Delivered> Items() {
  std::lock_guard<std::mutex> lock(g_sink.mu);
  return g_sink.items;
}

// Counts in a fresh snapshot, which suits polling from WaitUntil. The kinds met here are 0 for a
// pushed message, 3 for a reconnect and 1252 for a sign-in elsewhere.
int CountKind(int kind) {
  int n = 0;
  for (const Delivered& d : Items()) n += d.kind == kind;
  return n;
}

// Builds a complete request frame around a message. All of them carry the same seq, 900, so tests
// tell them apart by msg_id. The body and the id have to fit the record's fixed arrays, since the
// copies take their lengths from the arguments.
std::string MsgqdFrame(int32_t msg_type, const std::string& body, const char* msg_id = "M-1") {
  MsgqdPush_RpcRequest q{};
  q.qd_msg.qd_value1 = 11;
  strcpy(q.qd_msg.qd_text10, "t10");
  strcpy(q.qd_msg.qd_text11, "t11");
  q.qd_msg.msg_type = msg_type;
  // The size is set explicitly because the body may be an encoded record with zero bytes in it, as
  // in the nested 3003 case.
  q.qd_msg.msg_body.size = static_cast<uint32_t>(body.size());
  memcpy(q.qd_msg.msg_body.bytes, body.data(), body.size());
  strcpy(q.qd_msg.msg_id, msg_id);
  q.qd_msg.qd_value20 = 1234567890123LL;
  return PushFrame("MsgqdPush", 1, 0, PushBody(VUMO_MSG_MsgqdPush_RpcRequest, &q), 900);
}

// Leaves push_value2 and push_value13 unset on purpose: the delivery test checks that both arrive
// as 0 while push_value14 keeps its 14.
PushMsgAdv_RpcRequest AdvRecord(const char* push_id) {
  PushMsgAdv_RpcRequest r{};
  strcpy(r.device_id, "DEV-9");
  r.msg_info.push_value1 = 1;
  strcpy(r.msg_info.msg_title, "alarm");
  r.msg_info.push_value4 = 4;
  strcpy(r.msg_info.msg_body, "motion");
  r.msg_info.push_value7 = 77;
  r.msg_info.has_push_value14 = true;  // 14 without 13
  r.msg_info.push_value14 = 14;
  strcpy(r.msg_info.push_id, push_id);
  return r;
}

class PushClient : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_sink.mu);
      g_sink.items.clear();
      g_sink.server = &server_;
    }
    // Process-wide settings in microseconds: 0.2 s before a reconnect and 20 ms between polls for
    // an answer. TearDown resets them so they don't carry over into the next test.
    vumo_push_tuning_get()->reconnect_wait_us = 200000;
    vumo_push_tuning_get()->request_poll_us = 20000;
    vumo_sock_tuning_get()->connect_attempts = 1;
    vumo_sock_tuning_get()->connect_wait_us = 300000;
    ASSERT_EQ(lib_oqtpushinit(), 0);
    ASSERT_EQ(lib_oqtpushsetaccount("user-71", kCanary, 2), 0);
    ASSERT_EQ(lib_oqtpushsetsrvip("127.0.0.1"), 0);
  }
  // The order matters: callbacks may still use server_ after stop, so the pointer is cleared once
  // they have finished, and the fixture's members are destroyed after that.
  void TearDown() override {
    lib_oqtpushstop();
    lib_oqtpushdeinit();
    // Callback threads are not waited for by stop: wait for them here.
    EXPECT_TRUE(vyrtest::WaitUntil([] { return vumo_push_callbacks_running() == 0; }));
    {
      std::lock_guard<std::mutex> lock(g_sink.mu);
      g_sink.server = nullptr;
    }
    vumo_push_tuning_reset();
    vumo_sock_tuning_reset();
    // Makes each test of this fixture also a check that the password stays out of the log.
    for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  // Starts against one directory that answers.
  void Start(uint32_t hb_interval_us = 60000000) {
    // The default of 60 s keeps heartbeats out of the way of tests about other things; 0 sends one
    // on each pass.
    lib_oqtpushsethbinterval(hb_interval_us);
    // The 5 comes back as the callback's mode. A failed ASSERT here ends this helper but not the
    // test that called it.
    ASSERT_EQ(lib_oqtpushstart(5, Callback), 0) << log_.Dump();
    // Start returning 0 does not mean signed in: it does so even when authentication is then
    // refused. Status 0 is what shows the link is ready.
    ASSERT_TRUE(vyrtest::WaitUntil([] { return lib_oqtpushstatus() == 0; })) << log_.Dump();
  }

  // Declaration order is construction order: the log capture comes first, the directory needs the
  // server's port, and the profile needs the directory's ports.
  DbgCapture log_;
  FakePushServer server_;
  FakeDirectory dir_{server_.Port()};
  LanProfile profile_{{{"PushDirPorts", dir_.PortList()}}};
};

TEST_F(PushClient, RefusalsBeforeAndAroundStart) {
  // Undoes the init made in SetUp, so that the uninitialised state can be tested.
  lib_oqtpushdeinit();
  EXPECT_EQ(lib_oqtpushstart(1, Callback), -1);  // not initialised
  ASSERT_EQ(lib_oqtpushinit(), 0);
  EXPECT_EQ(lib_oqtpushinit(), 0);
  EXPECT_TRUE(log_.Has("lib_oqtpushinit already init1"));
  EXPECT_EQ(lib_oqtpushstart(1, nullptr), -1);
  EXPECT_TRUE(log_.Has("lib_oqtpushstart callback_pushmsg invalid"));
  EXPECT_EQ(lib_oqtpushsetaccount(nullptr, "p", 2), -1);
  EXPECT_TRUE(log_.Has("lib_oqtpushsetaccount user_id invalid"));
  EXPECT_EQ(lib_oqtpushsetaccount("u", nullptr, 2), -1);
  EXPECT_TRUE(log_.Has("lib_oqtpushsetaccount user_pass invalid"));
  // Sixty characters are too long for a user id, and 33 are too long for the app device id below.
  EXPECT_EQ(lib_oqtpushsetaccount(std::string(60, 'u').c_str(), "p", 2), -1);
  EXPECT_EQ(lib_oqtpushsetappinfo(1, 2, std::string(33, 'a').c_str()), -1);
  EXPECT_EQ(lib_oqtpushsetappinfo(1, 2, nullptr), -1);
  EXPECT_EQ(lib_oqtpushsetsrvip("push.example"), -1);
  EXPECT_EQ(lib_oqtpushsetsrvip(nullptr), -1);
  oqtpush_listsub out;
  // A page size of 6 is refused, while 5 passes in RequestsAreMatchedBySeq. Bad arguments give
  // 3000 here, as opposed to 3001 for a timeout.
  EXPECT_EQ(lib_oqtpushlistsub(1, 6, &out), 3000);
  EXPECT_TRUE(log_.Has("lib_oqtpushlistsub page_size invalid"));
  EXPECT_EQ(lib_oqtpushlistsub(1, 5, nullptr), 3000);
  EXPECT_TRUE(log_.Has("lib_oqtpushlistsub listsub invalid"));
  EXPECT_EQ(lib_oqtpushstatus(), -1);
  // Not started: a request cannot be answered.
  EXPECT_EQ(lib_oqtpushlogout(), -1);
  Start();
  // A second start changes nothing.
  EXPECT_EQ(lib_oqtpushstart(9, Callback), 0);
  EXPECT_TRUE(log_.Has("lib_oqtpushstart already start"));
  // The start above made one directory request and one connection; unchanged counts show that the
  // second start did not touch the network.
  EXPECT_EQ(dir_.Requests(0), 1);
  EXPECT_EQ(server_.Accepted(), 1);
}

TEST_F(PushClient, AuthenticatesWithTheAccountAndAppInfo) {
  // Has to come before Start, because these values travel in the authentication request sent on
  // connecting.
  ASSERT_EQ(lib_oqtpushsetappinfo(7, 9, "app-dev-1"), 0);
  // Watches stderr during sign-in for the password, in addition to TearDown's search of the
  // captured log.
  testing::internal::CaptureStderr();
  Start();
  EXPECT_EQ(testing::internal::GetCapturedStderr().find(kCanary), std::string::npos);
  std::vector<PushRx> rx = server_.Received();
  ASSERT_FALSE(rx.empty());
  EXPECT_EQ(rx[0].method, "OqtAuth");
  OqtAuth_RpcRequest auth{};
  RpcBody b{};
  b.length = static_cast<int32_t>(rx[0].body.size());
  memcpy(b.bytes, rx[0].body.data(), rx[0].body.size());
  ASSERT_TRUE(Dec(VUMO_MSG_OqtAuth_RpcRequest, &auth, b.bytes, b.length, nullptr));
  EXPECT_STREQ(auth.user_name, "user-71");
  EXPECT_STREQ(auth.user_pass, kCanary);
  EXPECT_TRUE(auth.has_app_type && auth.has_app_code && auth.has_app_device_id);
  EXPECT_EQ(auth.app_type, 7u);
  EXPECT_EQ(auth.app_code, 9u);
  EXPECT_STREQ(auth.app_device_id, "app-dev-1");
  EXPECT_TRUE(log_.Has("lib_oqtpushstart peer_port: " + std::to_string(server_.Port())));
}

TEST_F(PushClient, HeartbeatsCarryTheTickAndAnsweredOnesKeepTheLink) {
  Start(0);  // interval 0: one every pass
  // Eight is twice the four unanswered heartbeats that drop a link. If answers did not clear the
  // count, the link would have been replaced by now and Accepted would exceed 1.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server_.Count("ConnHb", 1) >= 8; }));
  EXPECT_EQ(server_.Accepted(), 1);
  for (const PushRx& r : server_.Received()) {
    if (r.method != "ConnHb") continue;
    ConnHb_RpcRequest hb{};
    ASSERT_TRUE(Dec(VUMO_MSG_ConnHb_RpcRequest, &hb, reinterpret_cast<const uint8_t*>(r.body.data()),
                                r.body.size(), nullptr));
    EXPECT_FALSE(hb.has_session_key);
    // The tick is the client's clock when the heartbeat was built, and the 5.0 allows for the time
    // until this check.
    EXPECT_NEAR(static_cast<double>(hb.tick), static_cast<double>(vumo_time()), 5.0);
  }
}

TEST_F(PushClient, HeartbeatsKeepTheirInterval) {
  Start(1000000);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server_.Count("ConnHb", 1) >= 3; }));
  std::vector<int64_t> at;
  for (const PushRx& r : server_.Received())
    if (r.method == "ConnHb" && r.rpc_type == 1) at.push_back(r.at_ms);
  // Three heartbeats give two gaps. Arrival times are compared, so 1000 ms may shrink to 800
  // through jitter or stretch to 3000 on a busy machine.
  for (size_t i = 1; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 800) << i;
    EXPECT_LE(at[i] - at[i - 1], 3000) << i;
  }
}

TEST_F(PushClient, FourUnansweredHeartbeatsDropTheLinkAndTheReconnectReportsKind3) {
  // Set before Start, so that even the first heartbeat goes unanswered.
  server_.answer_hb = false;
  Start(0);
  // Uses >= because heartbeats stay unanswered: the second link will be dropped in its turn, and a
  // third may already exist.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server_.Accepted() >= 2 && lib_oqtpushstatus() == 0; })) << log_.Dump();
  // Four were queued on the first link; the last may leave only after the
  // drop (on the new link). A fifth was never made for the first link.
  EXPECT_GE(server_.Count("ConnHb", 1, 1), 3);
  EXPECT_LE(server_.Count("ConnHb", 1, 1), 4);
  EXPECT_TRUE(log_.Has("\33[31mth_push_heartbeat:"));
  EXPECT_TRUE(log_.Has("3 times can`t rcv heartbeat....\33[0m"));
  // Waited for separately, since the callback may run after the status has turned 0.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(3) >= 1; }));
  EXPECT_EQ(Items()[0].mode, 5);
  // The new connection authenticated again.
  EXPECT_EQ(server_.Count("OqtAuth", 1, 2), 1);
}

TEST_F(PushClient, SignedInElsewhereAtAuthenticationEndsTheClientOnce) {
  server_.auth_code = 1252;
  lib_oqtpushsethbinterval(0);
  // Start() is no use here: it waits for status 0, which a refused authentication never reaches.
  ASSERT_EQ(lib_oqtpushstart(5, Callback), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(1252) == 1; }));
  // No reconnect may follow: once stop has joined the client's threads, every
  // connection it would ever make has been made.
  lib_oqtpushstop();
  EXPECT_EQ(CountKind(1252), 1);
  EXPECT_EQ(server_.Accepted(), 1);
  EXPECT_EQ(lib_oqtpushstatus(), -1);
  EXPECT_TRUE(log_.Has("user-71")) << log_.Dump();
  // Stop and start again works.
  EXPECT_EQ(lib_oqtpushstop(), 0);
  // The same client starts again without a new init or account once the server accepts it.
  server_.auth_code = 0;
  Start();
}

TEST_F(PushClient, SignedInElsewhereMidStream) {
  Start();
  // The code sits in the frame's header, so an empty ConnHb answer is enough to signal the sign-in
  // elsewhere.
  ASSERT_TRUE(server_.Send(PushFrame("ConnHb", 2, 1252, "", 1)));
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(1252) == 1; }));
  EXPECT_TRUE(log_.Has("WARNING user login in other location"));
  ASSERT_TRUE(vyrtest::WaitUntil([] { return lib_oqtpushstatus() == -1; }));
}

TEST_F(PushClient, PushMsgAdvIsAnsweredBeforeItIsDelivered) {
  Start();
  PushMsgAdv_RpcRequest r = AdvRecord("PUSH-1");
  ASSERT_TRUE(server_.Send(PushFrame("PushMsgAdv", 1, 0, PushBody(VUMO_MSG_PushMsgAdv_RpcRequest, &r), 300)));
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(0) == 1; }));
  Delivered d = Items()[0];
  EXPECT_TRUE(d.answered_first);
  // The length depends on the route: 1024 for a direct PushMsgAdv, 1768 for a MsgqdPush.
  EXPECT_EQ(d.length, 1024);
  EXPECT_EQ(d.msg.msg_type, 3003);
  EXPECT_STREQ(d.msg.msg_adv.device_id, "DEV-9");
  EXPECT_STREQ(d.msg.msg_adv.msg_title, "alarm");
  EXPECT_STREQ(d.msg.msg_adv.push_id, "PUSH-1");
  EXPECT_EQ(d.msg.msg_adv.push_value7, 77);
  EXPECT_EQ(d.msg.msg_adv.push_value14, 14u);
  // Fields absent from the wire have to read as 0 in the delivered message.
  EXPECT_EQ(d.msg.msg_adv.push_value13, 0);
  EXPECT_EQ(d.msg.msg_adv.push_value2, 0u);
  // The answer echoes push_id.
  for (const PushRx& a : server_.Received()) {
    if (a.method != "PushMsgAdv") continue;
    PushMsgAdv_RpcResponse rsp{};
    ASSERT_TRUE(Dec(VUMO_MSG_PushMsgAdv_RpcResponse, &rsp,
                                reinterpret_cast<const uint8_t*>(a.body.data()), a.body.size(), nullptr));
    EXPECT_STREQ(rsp.push_id, "PUSH-1");
    EXPECT_EQ(a.rpc_type, 2u);
  }
}

// Sends four messages and expects four answers but two deliveries: the unknown type 7 and the
// undecodable 3003 are answered and logged, and go no further.
TEST_F(PushClient, MsgqdPushKinds) {
  Start();
  PushMsgAdv_RpcRequest inner = AdvRecord("PUSH-2");
  const std::string inner_body = PushBody(VUMO_MSG_PushMsgAdv_RpcRequest, &inner);
  ASSERT_TRUE(server_.Send(MsgqdFrame(7, "seven", "M-7")));
  // The hex escape ends at "g", which is not a hex digit, so the body starts with the bytes 1 and
  // 2.
  ASSERT_TRUE(server_.Send(MsgqdFrame(3003, "\x01\x02garbage", "M-bad")));
  ASSERT_TRUE(server_.Send(MsgqdFrame(2, "{\"a\":1}", "M-2")));
  ASSERT_TRUE(server_.Send(MsgqdFrame(3003, inner_body, "M-3003")));
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(0) == 2; }));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server_.Count("MsgqdPush", 2) == 4; }));
  // No late delivery: the client's threads joined and its callbacks done.
  lib_oqtpushstop();
  ASSERT_TRUE(vyrtest::WaitUntil([] { return vumo_push_callbacks_running() == 0; }));
  std::vector<Delivered> items = Items();
  ASSERT_EQ(items.size(), 2u);
  // Callbacks may finish in either order, so the two messages are told apart by type and not by
  // position.
  const Delivered& json = items[0].msg.msg_type == 2 ? items[0] : items[1];
  const Delivered& adv = items[0].msg.msg_type == 2 ? items[1] : items[0];
  EXPECT_EQ(json.length, 1768);
  EXPECT_EQ(json.msg.msg_body_len, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(json.msg.msg_body), 7), "{\"a\":1}");
  EXPECT_STREQ(json.msg.msg_id, "M-2");
  EXPECT_EQ(json.msg.qd_value1, 11);
  EXPECT_EQ(json.msg.qd_value20, 1234567890123LL);
  oqtpush_msgadv zero{};
  // A type 2 message carries its text in msg_body, so the whole msg_adv part must stay zero.
  EXPECT_EQ(memcmp(&json.msg.msg_adv, &zero, sizeof zero), 0);
  EXPECT_TRUE(json.answered_first);
  EXPECT_EQ(adv.msg.msg_type, 3003);
  EXPECT_STREQ(adv.msg.msg_adv.push_id, "PUSH-2");
  EXPECT_STREQ(adv.msg.msg_id, "M-3003");
  EXPECT_TRUE(log_.Has("MsgqdPush msg_type: 7 not support"));
  EXPECT_TRUE(log_.Has("MsgqdPush PushMsgAdv_RpcRequest_decode_v2 failed"));
  // Every message was answered, echoing its id.
  std::vector<std::string> ids;
  for (const PushRx& a : server_.Received()) {
    if (a.method != "MsgqdPush" || a.rpc_type != 2) continue;
    MsgqdPush_RpcResponse rsp{};
    ASSERT_TRUE(Dec(VUMO_MSG_MsgqdPush_RpcResponse, &rsp, reinterpret_cast<const uint8_t*>(a.body.data()),
                                a.body.size(), nullptr));
    ids.push_back(rsp.msg_id);
  }
  // Compared unsorted: answers must leave in the order the messages came, whatever the order of
  // delivery.
  EXPECT_EQ(ids, (std::vector<std::string>{"M-7", "M-bad", "M-2", "M-3003"}));
}

TEST_F(PushClient, FramesSplitOrMergedByTcpAreAllDelivered) {
  Start();
  const std::string a = MsgqdFrame(2, "one", "M-a"), b = MsgqdFrame(2, "two", "M-b"), c = MsgqdFrame(3, "<x/>", "M-c");
  // Two frames in one segment, then one cut inside its length word and body.
  ASSERT_TRUE(server_.Send(a + b));
  // Offset 2 falls inside the four-byte length word, and the last cut holds back the final byte,
  // so the frame must not be delivered early.
  ASSERT_TRUE(server_.Send(c, {2, 9, c.size() - 1}));
  // A frame over 1200 bytes is skipped whole; the next one still arrives.
  std::string big(1300, 'x');
  // The length word is big-endian and counts itself: 0x0514 is 5 * 256 + 20 = 1300, the size of
  // the whole string.
  big[0] = 0, big[1] = 0, big[2] = 0x05, big[3] = 0x14;
  // The cut at 700 makes the skip span two pieces, and the second also holds the start of the next
  // frame.
  ASSERT_TRUE(server_.Send(big + MsgqdFrame(2, "after", "M-d"), {700}));
  ASSERT_TRUE(vyrtest::WaitUntil([] { return CountKind(0) == 4; })) << log_.Dump();
  std::vector<std::string> ids;
  for (const Delivered& d : Items()) ids.push_back(d.msg.msg_id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"M-a", "M-b", "M-c", "M-d"}));
  EXPECT_TRUE(log_.Has("frame length 1300 refused"));
  EXPECT_EQ(server_.Accepted(), 1);
  // A frame whose byte 4 is 5 is dropped; a length word under 4 drops the link.
  std::string odd = MsgqdFrame(2, "odd", "M-odd");
  odd[4] = 5;
  ASSERT_TRUE(server_.Send(odd));
  // The explicit 4 is needed because the text starts with a zero byte. The value, 2, is less than
  // the length word's own four bytes.
  ASSERT_TRUE(server_.Send(std::string("\0\0\0\x02", 4)));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server_.Accepted() == 2 && lib_oqtpushstatus() == 0; }));
  // The odd frame was sent ahead of the bad length on the same link, so after the reconnect it can
  // no longer turn up as a fifth delivery.
  EXPECT_EQ(CountKind(0), 4);
}

TEST_F(PushClient, RequestsAreMatchedBySeq) {
  Start();
  ConsumerListSub_RpcResponse list{};
  // The total differs from the number of entries sent, so a mix-up of the two fields would show.
  list.sub_total = 3;
  list.subs_count = 1;
  strcpy(list.subs[0].sub_key, "key-1");
  list.subs[0].sub_value20 = 20;
  server_.SetListAnswer(list);
  // An answer nobody waits for is dropped.
  ASSERT_TRUE(server_.Send(PushFrame("ConsumerSub", 2, 0, "", 424242)));
  oqtpush_subscription subs[2] = {};
  strcpy(subs[0].sub_key, "a");
  strcpy(subs[1].sub_key, "b");
  subs[1].has_sub_text11 = true;
  strcpy(subs[1].sub_text11, "text");
  EXPECT_EQ(lib_oqtpushsubmsg(2, subs), 0);
  oqtpush_listsub out;
  // Filled with 0xAB so that the zero read from subs[1] below proves the call clears the entries
  // it does not fill.
  memset(&out, 0xAB, sizeof out);
  EXPECT_EQ(lib_oqtpushlistsub(2, 5, &out), 0);
  EXPECT_EQ(out.sub_total, 3u);
  EXPECT_EQ(out.subs_count, 1u);
  EXPECT_STREQ(out.subs[0].sub_key, "key-1");
  EXPECT_EQ(out.subs[0].sub_value20, 20);
  EXPECT_EQ(out.subs[1].sub_value20, 0);
  // A code set by the server is handed back to the caller unchanged.
  server_.request_code = 4321;
  EXPECT_EQ(lib_oqtpushlogout(), 4321);
  // The count has to be refused before the array is read, since subs holds just two records.
  EXPECT_EQ(lib_oqtpushsubmsg(6, subs), -1);
  EXPECT_EQ(lib_oqtpushsubmsg(1, nullptr), -1);
  // The sub request carried both records.
  for (const PushRx& r : server_.Received()) {
    if (r.method != "ConsumerSub" || r.rpc_type != 1) continue;
    ConsumerSub_RpcRequest req{};
    ASSERT_TRUE(Dec(VUMO_MSG_ConsumerSub_RpcRequest, &req, reinterpret_cast<const uint8_t*>(r.body.data()),
                                r.body.size(), nullptr));
    ASSERT_EQ(req.subs_count, 2u);
    EXPECT_STREQ(req.subs[1].sub_text11, "text");
  }
  // Neither the finished requests nor the unmatched answer may leave an entry behind.
  EXPECT_EQ(vumo_push_pending_in_use(), 0);
}

TEST_F(PushClient, AbandonedRequestsFreeTheirEntries) {
  Start();
  server_.answer_requests = false;
  // 64 requests time out, 16 at a time (the write queue holds 32 frames).
  for (int batch = 0; batch < 4; ++batch) {
    std::vector<std::thread> threads;
    std::atomic<int> timeouts{0};
    for (int i = 0; i < 16; ++i)
      threads.emplace_back([&] { timeouts += lib_oqtpushlogout() == 3001; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(timeouts.load(), 16);
  }
  EXPECT_TRUE(log_.Has("lib_oqtpushlogout timeout"));
  EXPECT_EQ(vumo_push_pending_in_use(), 0);
  server_.answer_requests = true;
  // The client still works after 64 timeouts: a new request gets its entry and its answer.
  EXPECT_EQ(lib_oqtpushlogout(), 0);
}

// Leaves the directory and the start to each test, as the tests differ in how the directory
// behaves. Callbacks here do not wait for the server, because the sink holds no server pointer.
class PushDirectoryWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    vumo_sock_tuning_get()->connect_attempts = 1;
    vumo_sock_tuning_get()->connect_wait_us = 300000;
    ASSERT_EQ(lib_oqtpushinit(), 0);
    ASSERT_EQ(lib_oqtpushsetaccount("user-71", kCanary, 2), 0);
    ASSERT_EQ(lib_oqtpushsetsrvip("127.0.0.1"), 0);
  }
  // Runs after the test body's locals are destroyed, so its directory and profile are already gone
  // when the client is stopped.
  void TearDown() override {
    lib_oqtpushstop();
    lib_oqtpushdeinit();
    vumo_sock_tuning_reset();
  }
  DbgCapture log_;
  FakePushServer server_;
};

TEST_F(PushDirectoryWalk, FourPortsAreTriedInTurn) {
  // Four ports, of which the one at index 3 answers. Each earlier port must be asked exactly once
  // and log the move to the next, for example from p[0] to p[1].
  FakeDirectory dir(server_.Port(), 4, 3);
  LanProfile profile({{"PushDirPorts", dir.PortList()}});
  ASSERT_EQ(lib_oqtpushstart(1, Callback), 0) << log_.Dump();
  const std::vector<uint16_t>& p = dir.Ports();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dir.Requests(i), 1);
    EXPECT_TRUE(log_.Has("lib_oqtpushstart vumogetsrv [" + std::to_string(p[i]) + "] port failed try next port[" +
                         std::to_string(p[i + 1]) + "]"));
  }
  EXPECT_EQ(dir.Requests(3), 1);
  ASSERT_TRUE(vyrtest::WaitUntil([] { return lib_oqtpushstatus() == 0; }));
}

TEST_F(PushDirectoryWalk, ATcpAnswerServesWhenUdpAnswersFromElsewhere) {
  // The UDP reply comes from another source and is not accepted, so the same port is asked again
  // over TCP: one request of each kind.
  FakeDirectory dir(server_.Port(), 1, 0, true);
  LanProfile profile({{"PushDirPorts", dir.PortList()}});
  ASSERT_EQ(lib_oqtpushstart(1, Callback), 0) << log_.Dump();
  EXPECT_EQ(dir.Requests(0), 1);
  EXPECT_EQ(dir.TcpRequests(0), 1);
  ASSERT_TRUE(vyrtest::WaitUntil([] { return lib_oqtpushstatus() == 0; }));
}

TEST_F(PushDirectoryWalk, FourFailuresRefuseTheStartAndLeaveNothingRunning) {
  // With -1 no port answers, so the start fails before any connection to the push server is made.
  FakeDirectory dir(server_.Port(), 4, -1);
  LanProfile profile({{"PushDirPorts", dir.PortList()}});
  EXPECT_EQ(lib_oqtpushstart(1, Callback), -1);
  EXPECT_TRUE(log_.Has("lib_oqtpushstart vumogetsrv failed"));
  EXPECT_EQ(server_.Accepted(), 0);
  FakeDirectory good(server_.Port());
  LanProfile again({{"PushDirPorts", good.PortList()}});
  EXPECT_EQ(lib_oqtpushstart(1, Callback), 0);
  // The return value alone would not prove a real start, since starting a running client also
  // gives 0; reaching status 0 does.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return lib_oqtpushstatus() == 0; }));
}

}  // namespace
