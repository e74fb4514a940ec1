// The remote log tail against a fake device on loopback: a LogCollect
// answerer on the discovery port and a challenge server on TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "support/fake_log_server.h"
#include "support/lan_frames.h"
#include "support/udp_peer.h"
#include "support/wait.h"
#include "vumo_digest.h"
#include "vumo_logtail.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"

namespace {

// Builds one LogCollect answer as raw bytes. The body is encoded first because the header call
// wraps it into the frame. The returned string takes its length from the frame, since the bytes
// contain zeros. The number 2 marks an answer, where the request decoded further down carries 1,
// and a code other than 0 makes an answer the searches must skip.
std::string Answer(uint32_t port, const char* identity, const char* listen_ip, uint32_t code = 0) {
  RpcBody body{};
  RpcFrame frame{};
  EXPECT_TRUE(LogCollect_RpcResponse_encode(&body, port, identity, listen_ip));
  EXPECT_TRUE(vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "LogCollect", 2, code, "no", &body, 11, 1));
  return std::string(reinterpret_cast<const char*>(frame.data), frame.length);
}

// The broadcast address and the group both point at loopback on the port of device_, so one search
// reaches device_ twice. A test that calls AnswerWith must also call TearDownAnswerer: destroying
// a std::thread that was not joined ends the process.
class LogTail : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = std::make_unique<LanProfile>(std::map<std::string, std::string>{
        {"LanBroadcastAddr", "127.0.0.1"}, {"LogCollectGroup", "127.0.0.1"},
        {"LogCollectPort", std::to_string(device_.port())}});
    vumo_logtail_tuning* t = vumo_logtail_tuning_get();
    // Short retry waits let the reconnect tests finish quickly. The tuning is shared by the whole
    // process, so TearDown has to reset it for the tests that follow.
    t->connect_retry_ms = 10;
    t->retry_ms = 10;
    t->wait_us = 20000;
  }
  void TearDown() override { vumo_logtail_tuning_reset(); }

  // The fake device answers every request with these frames, in order.
  void AnswerWith(std::vector<std::string> answers) {
    // The answers are captured by copy because AnswerWith returns while the thread still needs
    // them.
    answerer_ = std::thread([this, answers] {
      sockaddr_in from{};
      // One receive per thread: the second copy of the request stays queued in device_, where a
      // test can still read it.
      std::string request = device_.Receive(&from, 5000);
      if (request.empty()) return;
      // Written on the answering thread without a lock, so tests may read requests_ only after
      // TearDownAnswerer has joined it.
      requests_.push_back(request);
      for (const std::string& a : answers)
        sendto(reply_fd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    });
  }
  void TearDownAnswerer() {
    // A test that never called AnswerWith has no thread to join, but its reply socket still needs
    // closing.
    if (answerer_.joinable()) answerer_.join();
    close(reply_fd_);
  }

  UdpPeer device_;
  // Never bound explicitly, so the system picks its port at the first sendto. The answers
  // therefore come from a port other than the discovery port.
  int reply_fd_ = socket(AF_INET, SOCK_DGRAM, 0);
  std::unique_ptr<LanProfile> profile_;
  std::thread answerer_;
  std::vector<std::string> requests_;
};

TEST_F(LogTail, SearchportRefusesBadArgumentsWithoutSending) {
  uint32_t timeout = 100000;
  uint16_t port = 0;
  DbgCapture dbg;
  // 256 does not fit an octet, so the text is refused as an address before a datagram is sent.
  EXPECT_FALSE(vumologtail_searchport("1.2.3.256", "cam", &timeout, &port));
  EXPECT_FALSE(vumologtail_searchport(nullptr, "cam", &timeout, &port));
  EXPECT_FALSE(vumologtail_searchport("127.0.0.1", nullptr, &timeout, &port));
  EXPECT_FALSE(vumologtail_searchport("127.0.0.1", "cam", &timeout, nullptr));
  EXPECT_TRUE(device_.Quiet());
  EXPECT_TRUE(dbg.Has("vumologtail_searchport ip invalid"));
  TearDownAnswerer();
}

TEST_F(LogTail, SearchportSkipsAnswersForOtherDevicesAndTakesTheFirstMatch) {
  // Traced in order: 7001 names another listen address, 7002 has no identity, 7003 has a different
  // one, and 7004 carries code 1. The 8 raw bytes have a correct length word but no usable
  // content. 7005 is the first match, as a missing listen address is accepted, and 7006 would
  // match too but comes later. The raw string needs its explicit length because it starts with
  // zero bytes.
  AnswerWith({Answer(7001, "cam", "10.9.9.9"), Answer(7002, nullptr, nullptr), Answer(7003, "other", nullptr),
              Answer(7004, "cam", nullptr, 1), std::string("\0\0\0\x08junk", 8), Answer(7005, "cam", nullptr),
              Answer(7006, "cam", "127.0.0.1")});
  uint32_t timeout = 3000000;
  uint16_t port = 0;
  EXPECT_TRUE(vumologtail_searchport("127.0.0.1", "cam", &timeout, &port));
  EXPECT_EQ(port, 7005);
  // The timeout is passed by pointer and comes back reduced by the time the search used.
  EXPECT_LT(timeout, 3000000u);
  TearDownAnswerer();
  // The request: LogCollect v1 frame with the identity, to both destinations.
  ASSERT_EQ(requests_.size(), 1u);
  Decoded d = DecodeFrame(requests_[0]);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.method, "LogCollect");
  EXPECT_EQ(d.version, "0.1.2");
  EXPECT_EQ(d.rpc_type, 1u);
  RpcBody body{};
  // The decoder reads an RpcBody, so the bytes cut from the frame are copied back into one along
  // with their length.
  body.length = static_cast<int32_t>(d.body.size());
  memcpy(body.bytes, d.body.data(), d.body.size());
  LogCollect_RpcRequest req{};
  ASSERT_TRUE(LogCollect_RpcRequest_decode(&req, &body));
  EXPECT_TRUE(req.has_identity_msg);
  EXPECT_STREQ(req.identity_msg, "cam");
  EXPECT_EQ(device_.Receive(nullptr, 1000), requests_[0]);  // the group's copy
}

TEST_F(LogTail, SearchportAnswersFalseWhenNobodyAnswers) {
  AnswerWith({Answer(7001, "other", nullptr)});
  // The single answer is for another identity, so the search has to use up this time before it
  // gives up.
  uint32_t timeout = 200000;
  uint16_t port = 0;
  EXPECT_FALSE(vumologtail_searchport("127.0.0.1", "cam", &timeout, &port));
  TearDownAnswerer();
}

std::mutex g_reports_lock;
std::vector<std::tuple<std::string, std::string, int>> g_reports;
// The identity may be null when an answer carries none. It is replaced by a marker text, because
// building a std::string from null is undefined.
void Report(void* context, const char* ip, const char* identity, uint16_t port) {
  EXPECT_EQ(context, &g_reports);
  std::lock_guard<std::mutex> l(g_reports_lock);
  g_reports.emplace_back(ip, identity != nullptr ? identity : "(none)", port);
}

TEST_F(LogTail, SearchportsReportsEachDistinctAnswerOnce) {
  g_reports.clear();
  AnswerWith({Answer(7001, "cam1", nullptr), Answer(7001, "cam1", nullptr), Answer(7002, nullptr, nullptr),
              Answer(7003, "cam3", "10.0.0.5"), Answer(7003, "cam3", "10.0.0.5"), Answer(7009, "x", nullptr, 2)});
  uint32_t timeout = 300000;
  EXPECT_TRUE(vumologtail_searchports(&g_reports, &timeout, &Report));
  TearDownAnswerer();
  using R = std::tuple<std::string, std::string, int>;
  EXPECT_EQ(g_reports, (std::vector<R>{R{"127.0.0.1", "cam1", 7001}, R{"127.0.0.1", "(none)", 7002},
                                       R{"10.0.0.5", "cam3", 7003}}));
  EXPECT_FALSE(vumologtail_searchports(nullptr, &timeout, nullptr));
}

TEST_F(LogTail, TheAnswerIsTheDigestOfChallengeAndSharedText) {
  // The answer is 36 bytes: a big-endian length word that counts itself (0x24 is 36), then 32 hex
  // digits of MD5. The strings below are built with explicit lengths because the expected layout
  // has no room for a terminator.
  uint8_t out[36];
  ASSERT_TRUE(vumo_logtail_answer("challenge-1", out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), std::string("\0\0\0\x24", 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 4, 32), Md5Hex(std::string("challenge-1") + kLogTailSecret));
  // Exactly 13 characters, so it replaces the default text. The next call already uses it, which
  // means the profile is read per answer.
  profile_->Set("LogTailSecret", "0123456789abc");
  ASSERT_TRUE(vumo_logtail_answer("challenge-1", out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 4, 32), Md5Hex("challenge-10123456789abc"));
  profile_->Set("LogTailSecret", "too-short");  // not 13 characters: the default stays
  ASSERT_TRUE(vumo_logtail_answer("challenge-1", out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 4, 32), Md5Hex(std::string("challenge-1") + kLogTailSecret));
  EXPECT_FALSE(vumo_logtail_answer(nullptr, out));
}

TEST_F(LogTail, TheAnswerListKeepsEachAnswerOnce) {
  vumologtail_userinfo_list list;
  vumologtail_userinfo_list_init(&list);
  // The query also inserts: false means the entry was new and is now stored, true means it was
  // already there. Both numbers and the identity take part in the comparison, and a null identity
  // is an entry of its own.
  EXPECT_FALSE(vumologtail_query_userinfo_in_list(&list, 1, 2, "a"));
  EXPECT_TRUE(vumologtail_query_userinfo_in_list(&list, 1, 2, "a"));
  EXPECT_FALSE(vumologtail_query_userinfo_in_list(&list, 1, 3, "a"));
  EXPECT_FALSE(vumologtail_query_userinfo_in_list(&list, 1, 2, nullptr));
  EXPECT_TRUE(vumologtail_query_userinfo_in_list(&list, 1, 2, nullptr));
  vumologtail_userinfo_list_clear(&list);
  // After a clear the same entry counts as new again, so the list can be reused without another
  // init.
  EXPECT_FALSE(vumologtail_query_userinfo_in_list(&list, 1, 2, "a"));
  vumologtail_userinfo_list_clear(&list);
}

std::mutex g_lines_lock;
std::vector<std::string> g_lines;
// Called while the test thread is waiting, hence the lock around g_lines. The check on user_data
// also proves that the handle does not follow the caller's string when that changes.
void OnLine(int code, const char* user_data, const char* text, int len) {
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(user_data, "tail-1");
  EXPECT_EQ(static_cast<int>(strlen(text)), len);
  std::lock_guard<std::mutex> l(g_lines_lock);
  g_lines.push_back(text);
}
size_t Lines() {
  std::lock_guard<std::mutex> l(g_lines_lock);
  return g_lines.size();
}

TEST_F(LogTail, TheTailAnswersTheChallengeStreamsAndReconnects) {
  g_lines.clear();
  // The first session ends with a message over 1023 bytes: the tail drops the
  // connection and is challenged again.
  FakeLogServer server({{Framed("line one"), Framed("line two"), Framed(std::string(1100, 'x'))},
                        {Framed("line three")}});
  std::string user = "tail-1";
  vumologtail_handle* tail = vumologtail_create("127.0.0.1", server.port(), user.c_str(), &OnLine);
  ASSERT_NE(tail, nullptr);
  user = "changed";  // the handle keeps its own copy
  ASSERT_TRUE(vumologtail_start(tail));
  // Starting a running tail succeeds without opening a second session. An extra one would show in
  // the connection count below.
  ASSERT_TRUE(vumologtail_start(tail));
  // The third line exists only in the second session, so reaching three lines proves that the tail
  // reconnected.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return Lines() >= 3; }));
  EXPECT_EQ(server.connections(), 2);
  // One good answer per connection: the challenge has to be answered again after a reconnect.
  EXPECT_EQ(server.good_answers(), 2);
  vumologtail_stop(tail);
  vumologtail_stop(tail);
  {
    std::lock_guard<std::mutex> l(g_lines_lock);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"line one", "line two", "line three"}));
  }
  // A stopped handle starts again: a new connection and a new challenge.
  ASSERT_TRUE(vumologtail_start(tail));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server.good_answers() == 3; }));
  vumologtail_stop(tail);
  vumologtail_destroy(tail);
  TearDownAnswerer();
}

TEST_F(LogTail, AWrongSharedTextIsRefusedAndTheTailTriesAgain) {
  FakeLogServer server({{Framed("never")}});
  profile_->Set("LogTailSecret", "0123456789abc");
  // The null user data would fail the check in OnLine, so the test would also notice if a line
  // were delivered.
  vumologtail_handle* tail = vumologtail_create("127.0.0.1", server.port(), nullptr, &OnLine);
  ASSERT_TRUE(vumologtail_start(tail));
  // Three connections show that a refused answer leads to further attempts and does not end the
  // tail.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return server.connections() >= 3; }));
  vumologtail_destroy(tail);  // stops it first
  EXPECT_EQ(server.good_answers(), 0);
  // An address of three parts and a missing callback are both refused at creation, so no handle
  // exists to be destroyed.
  EXPECT_EQ(vumologtail_create("1.2.3", 1, nullptr, &OnLine), nullptr);
  EXPECT_EQ(vumologtail_create("127.0.0.1", 1, nullptr, nullptr), nullptr);
  EXPECT_FALSE(vumologtail_start(nullptr));
  vumologtail_stop(nullptr);
  TearDownAnswerer();
}

}  // namespace
