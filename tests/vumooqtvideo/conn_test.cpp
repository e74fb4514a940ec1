// Device connection set-up against loopback fakes of a device, a relay, a P2P
// server and its punching peer: the four paths, the LocalAuth and EchoTest
// rules, every failure code with a descriptor check, a stop during each
// wait, and the P2P peer handshake's proofs.
#include "vumo_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "support/held_port.h"
#include "support/fake_device.h"
#include "support/lan_frames.h"
#include "support/lossy_relay.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"
#include "support/thread_state.h"
#include "support/wait.h"
#include "vumo_digest.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"
#include "vumo_sock.h"

using namespace vumofake;

namespace {

// Budget for attempts that are meant to fail. The silent cases wait it out in full, so it is a
// fifth of the 3000000 given where a connection should succeed.
constexpr uint32_t kShort = 600000;

// Keeps two process-wide settings in a known state around each test: the running flag, whose
// clearing ends waits with 8035, and the local protocol mask, which decides the protocol the P2P
// peers agree on.
class Conn : public ::testing::Test {
 protected:
  // The flag has to be up before any connection call, or its waits end as stopped. Both
  // reliable-UDP protocols are initialised because the tests reach each of them, through mask 1
  // and mask 0.
  void SetUp() override {
    vumo_lib_set_running(true);
    vumorudp_init(VUMORUDP_PROTOCOL_ENET);
    vumorudp_init(VUMORUDP_PROTOCOL_KCP);
    vumop2p_set_local_mask(1);
  }
  // The mask goes back to 1 here as well, because a test may end with another value: the punching
  // test runs its last pass with 0, and a failed ASSERT returns before any reset of its own.
  void TearDown() override {
    vumo_lib_set_running(false);
    vumop2p_set_local_mask(1);
  }
  // Describes the fake as a device found on the LAN. The copy stops one byte short of the zeroed
  // field, so the version text stays terminated whatever its length.
  static vumovideo_localinfo Local(const FakeDevice& d, const char* ver) {
    vumovideo_localinfo info{};
    info.ip = d.ip();
    info.port = d.port();
    strncpy(info.text, ver, sizeof info.text - 1);
    return info;
  }
};

// Bound but never listening, and held: refused, and no other test takes it.
uint16_t ClosedTcpPort() { return static_cast<uint16_t>(vyrtest::ProcessDeadPort(SOCK_STREAM)); }

// The version text alone changes what the client sends. For "0.0.9" the device must see one
// LocalAuth with the time and empty user and password, then one EchoTest whose answer sets no
// flag. For "0.0.2" it must see keys A and B and no EchoTest at all.
TEST_F(Conn, VersionsDecideTheLocalAuthFormAndTheEchoTest) {
  struct Case {
    const char* ver;
    Echo echo;
    bool keys;       // keys A and B instead of the time
    int echoes;      // EchoTest requests the device saw
    uint8_t flag;    // per-frame key flag of the record
  } cases[] = {
      {"", Echo::kFlag, true, 1, 1},          // empty is "0.0.5"
      {"0.0.2", Echo::kFlag, true, 0, 0},     // no EchoTest
      {"0.0.3", Echo::kSilent, true, 1, 0},   // sent, not awaited
      {"0.0.8", Echo::kFlag, true, 1, 1},
      {"0.0.9", Echo::kNoFlag, false, 1, 0},  // the time, no keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ver);
    DeviceOptions o;
    o.echo = c.echo;
    FakeDevice dev("127.0.0.2", o);
    vumovideo_localinfo info = Local(dev, c.ver);
    int32_t code = -1;
    vumo_oqtconn_adv_t* conn = vumooqtconnbylocal_auto("DEVICE-01", &info, 3000000, &code);
    ASSERT_NE(conn, nullptr) << code;
    EXPECT_EQ(code, 0);
    // With "0.0.3" the connection returns without awaiting the EchoTest, so the request may still
    // be on its way. The wait lets it arrive, and the exact comparison after it catches one too
    // many.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.echo_requests() >= c.echoes; }));
    EXPECT_EQ(dev.echo_requests(), c.echoes);
    EXPECT_EQ(conn->pub.frame_key_flag, c.flag);
    if (c.flag == 1) {
      EXPECT_EQ(conn->pub.key_period, 100u);
      // Both seeds must stay below 32768, so 32767 is the largest that passes.
      EXPECT_GE(conn->pub.key_seed1, 0);
      EXPECT_LT(conn->pub.key_seed1, 32768);
      EXPECT_LT(conn->pub.key_seed2, 32768);
    }
    EXPECT_EQ(conn->pub.conn_mode, VUMO_CONN_MODE_LOCAL);
    EXPECT_EQ(conn->pub.kind, VUMO_OQTCONN_KIND_TCP);
    EXPECT_EQ(conn->pub.peer_ip, 0x7F000002u);
    EXPECT_EQ(conn->pub.peer_port, dev.port());
    EXPECT_NE(conn->pub.local_port, 0);
    // The record holds only the first 48 characters of the key the device handed out.
    EXPECT_STREQ(conn->pub.security_key, o.key.substr(0, 48).c_str());
    EXPECT_STREQ(conn->pub.device_ver, c.ver);
    EXPECT_STREQ(conn->device_id, "DEVICE-01");
    std::vector<LocalAuthSeen> auths = dev.LocalAuths();
    ASSERT_EQ(auths.size(), 1u);
    char a[33], b[33];
    vumolocalauth_keys("DEVICE-01", a, b);
    // The two forms exclude each other: either the keys stand in for user and password and no time
    // is sent, or the time is sent and both texts are empty.
    EXPECT_EQ(auths[0].user, c.keys ? a : "");
    EXPECT_EQ(auths[0].pass, c.keys ? b : "");
    EXPECT_EQ(auths[0].has_time, !c.keys);
    vumooqtcloseconn(conn);
  }
}

// Recomputes the digests from their parts, so a change in the order of the parts or in a salt's
// width shows here and not as a refusal by a device. Key A is the MD5 of the device id followed
// directly by salt 0.
TEST_F(Conn, KeysAndChallengeAnswerFollowTheSalts) {
  char a[33], b[33];
  vumolocalauth_keys("DEV", a, b);
  char salt[16];
  std::string text = std::string("DEV") + vumolocalauth_salt(0, salt, sizeof salt);
  char hex[33];
  vumo_md5_hex(text.data(), static_cast<int>(text.size()), hex);
  EXPECT_STREQ(a, hex);
  EXPECT_EQ(strlen(vumolocalauth_salt(0, salt, sizeof salt)), 10u);
  EXPECT_EQ(strlen(vumolocalauth_salt(1, salt, sizeof salt)), 8u);
  EXPECT_EQ(strlen(vumolocalauth_salt(2, salt, sizeof salt)), 9u);
  // A setting of the right width replaces a salt; another width does not.
  {
    // "12345678" has the 8 characters of salt 1 and is taken. "short" has 5 where salt 2 needs 9,
    // so that salt keeps its built-in text.
    LanProfile profile({{"LocalAuthSaltB", "12345678"}, {"LocalAuthSaltC", "short"}});
    EXPECT_STREQ(vumolocalauth_salt(1, salt, sizeof salt), "12345678");
    EXPECT_EQ(strlen(vumolocalauth_salt(2, salt, sizeof salt)), 9u);
    EXPECT_STRNE(vumolocalauth_salt(2, salt, sizeof salt), "short");
  }
  // The answer: MD5(hex(MD5(method type id device salt)) + challenge).
  std::string first = std::string("LocalAuth") + "2" + "77" + "DEV" + vumolocalauth_salt(2, salt, sizeof salt);
  // The parts are joined without separators and the numbers are in decimal, so the inner text here
  // is "LocalAuth277DEV" followed by salt 2. The outer digest takes the 32 hex digits of the inner
  // one, not its raw bytes, and appends "chal".
  vumo_md5_hex(first.data(), static_cast<int>(first.size()), hex);
  std::string second = std::string(hex) + "chal";
  char expect[33], got[33];
  vumo_md5_hex(second.data(), static_cast<int>(second.size()), expect);
  ASSERT_TRUE(vumolocalauth_new_construct_ans_msg("chal", "LocalAuth", 2, 77, "DEV", got));
  EXPECT_STREQ(got, expect);
  // Input that is too long is refused, not cut: a challenge of 33 characters, then a device id of
  // 49. A null challenge is refused as well.
  EXPECT_FALSE(vumolocalauth_new_construct_ans_msg(std::string(33, 'c').c_str(), "LocalAuth", 2, 77, "DEV", got));
  EXPECT_FALSE(vumolocalauth_new_construct_ans_msg("chal", "LocalAuth", 2, 77, std::string(49, 'd').c_str(), got));
  EXPECT_FALSE(vumolocalauth_new_construct_ans_msg(nullptr, "LocalAuth", 2, 77, "DEV", got));
  char check1[33], check2[33];
  ASSERT_TRUE(vumolocalauth_new_construct_check_msg("DEV", "HID", check1));
  ASSERT_TRUE(vumolocalauth_new_construct_check_msg("DEV", "HID", check2));
  EXPECT_EQ(strlen(check1), 32u);
  EXPECT_FALSE(vumolocalauth_new_construct_check_msg(std::string(49, 'd').c_str(), "HID", check1));
}

// The device answers the first LocalAuth with a challenge, so it sees two requests. The second
// repeats the first one's transaction id and carries only the answer: the user is empty and the
// time is gone, although "0.0.9" otherwise sends it.
TEST_F(Conn, AChallengeIsAnsweredUnderTheSameTransactionId) {
  DeviceOptions o;
  o.challenge = true;
  FakeDevice dev("127.0.0.2", o);
  vumovideo_localinfo info = Local(dev, "0.0.9");
  int32_t code = -1;
  vumo_oqtconn_adv_t* conn = vumooqtconnbylocal_auto("DEVICE-01", &info, 3000000, &code);
  ASSERT_NE(conn, nullptr) << code;
  std::vector<LocalAuthSeen> auths = dev.LocalAuths();
  ASSERT_EQ(auths.size(), 2u);
  EXPECT_EQ(auths[0].trans_id, auths[1].trans_id);
  EXPECT_TRUE(auths[1].answer_ok);
  EXPECT_EQ(auths[1].user, "");
  EXPECT_FALSE(auths[1].has_time);
  vumooqtcloseconn(conn);
  // The plain form sends the caller's credentials and answers no challenge.
  FakeDevice plain("127.0.0.2", DeviceOptions{});
  info = Local(plain, "0.0.9");
  conn = vumooqtconnbylocal("DEVICE-01", "admin", "canary-pass-5521", 0, &info, 3000000, &code);
  ASSERT_NE(conn, nullptr) << code;
  EXPECT_EQ(plain.LocalAuths().at(0).user, "admin");
  vumooqtcloseconn(conn);
}

// Version "0.0.5" awaits the EchoTest answer, so the device's reply decides the flag. The middle
// case gets 1 only if the client reads on past the first notice to the flag behind it.
TEST_F(Conn, TheHandshakeNoticesAndFlag) {
  struct Case {
    Echo echo;
    uint8_t flag;
  } cases[] = {{Echo::kDot, 0}, {Echo::kExtendThenFlag, 1}, {Echo::kNoFlag, 0}};
  for (const Case& c : cases) {
    DeviceOptions o;
    o.echo = c.echo;
    FakeDevice dev("127.0.0.2", o);
    vumovideo_localinfo info = Local(dev, "0.0.5");
    int32_t code = -1;
    vumo_oqtconn_adv_t* conn = vumooqtconnbylocal_auto("DEVICE-01", &info, 3000000, &code);
    ASSERT_NE(conn, nullptr) << code;
    EXPECT_EQ(conn->pub.frame_key_flag, c.flag);
    vumooqtcloseconn(conn);
  }
}

// Goes through three states with one info record: both relays up, relay 1 refusing, and relay 1
// refusing with no relay 2. The request tells the relays apart, since the second address is
// present only in the one sent to relay 2.
TEST_F(Conn, RelayTwoOnlyWhenRelayOneRefuses) {
  DeviceOptions o;
  o.relay = true;
  FakeDevice relay1("127.0.0.3", o);
  FakeDevice relay2("127.0.0.4", o);
  vumovideo_relayinfo info{};
  info.relay1_ip = relay1.ip();
  info.relay1_port = relay1.port();
  info.relay2_ip = relay2.ip();
  info.relay2_port = relay2.port();
  strcpy(info.device_ver, "0.0.9");
  int32_t code = -1;
  vumo_oqtconn_adv_t* conn = vumooqtconnbyrelay("DEVICE-01", "user", "canary-pass-5521", 2, &info, 3000000, &code);
  ASSERT_NE(conn, nullptr) << code;
  EXPECT_EQ(conn->pub.conn_mode, VUMO_CONN_MODE_RELAY);
  EXPECT_EQ(conn->pub.peer_ip, relay1.ip());
  EXPECT_STREQ(conn->pub.security_key, o.key.substr(0, 48).c_str());
  EXPECT_EQ(relay2.sessions(), 0);
  RelayInit_RpcRequest req{};
  const char* err = nullptr;
  // Decodes the bytes the relay received, so the checks cover what went over the wire and not what
  // the client meant to send.
  std::string body = relay1.RelayInitBody();
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_RelayInit_RpcRequest, &req, reinterpret_cast<const uint8_t*>(body.data()),
                              body.size(), &err));
  EXPECT_FALSE(req.has_srv_ip2);
  EXPECT_STREQ(req.req_id, "DEVICE-01");
  vumooqtcloseconn(conn);

  // A port that refuses ends the first try at once, which leaves relay 2 the rest of the budget.
  info.relay1_port = ClosedTcpPort();
  conn = vumooqtconnbyrelay("DEVICE-01", "user", "canary-pass-5521", 2, &info, 3000000, &code);
  ASSERT_NE(conn, nullptr) << code;
  EXPECT_EQ(conn->pub.peer_ip, relay2.ip());
  EXPECT_EQ(conn->pub.peer_port, relay2.port());
  // Cleared so that no value left from the first decode can satisfy the checks below.
  req = RelayInit_RpcRequest{};
  body = relay2.RelayInitBody();
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_RelayInit_RpcRequest, &req, reinterpret_cast<const uint8_t*>(body.data()),
                              body.size(), &err));
  ASSERT_TRUE(req.has_srv_ip2);
  EXPECT_STREQ(req.srv_ip2, "127.0.0.4");
  EXPECT_EQ(req.srv_port2, relay2.port());
  vumooqtcloseconn(conn);

  // Relay 1 refused and relay 2 without a port: no second try.
  info.relay2_port = 0;
  // Port 0 means there is no second relay, so the result is the refusal of the first, 8005.
  EXPECT_EQ(vumooqtconnbyrelay("DEVICE-01", "user", "pw", 2, &info, 3000000, &code), nullptr);
  EXPECT_EQ(code, 8005);
}

struct P2pRun {
  vumo_oqtconn_adv_t* conn = nullptr;
  int32_t code = -1;
};

// Reliable UDP moves its data while its owner receives.
bool Pumped(vumo_oqtconn_adv_t* conn) {
  char buf[2048];
  // What arrives is thrown away and the result is ignored, since having nothing to read is normal
  // here. The fixed true lets the call stand in front of the real condition in a wait.
  lib_vumooqtconn_recv(conn, buf, sizeof buf);
  return true;
}

// Runs one P2P attempt against the fake server on loopback. The connection may be null, with the
// reason in code; otherwise the caller owns it and must close it.
P2pRun RunP2p(FakeP2p& p2p, uint32_t timeout = 3000000) {
  vumovideo_p2pinfo info{};
  info.p2p_ip = 0x7F000001;
  info.p2p_port = p2p.port();
  strcpy(info.device_ver, "0.0.9");
  info.nat_type = 3;
  P2pRun r;
  r.conn = vumooqtconninitbyp2p_v2("DEVICE-01", "user", "canary-pass-5521", 2, &info, timeout, &r.code);
  return r;
}

// Runs the whole path once for each protocol: mask 1 must end in protocol type 1 and mask 0 in
// type 0. Everything else, from the mode to the delivered unit, must be the same for both.
TEST_F(Conn, P2pPunchesAgreesAndHandshakes) {
  for (uint32_t mask : {1u, 0u}) {
    SCOPED_TRACE(mask);
    vumop2p_set_local_mask(mask);
    FakeP2p p2p(P2pOptions{}, DeviceOptions{});
    P2pRun r = RunP2p(p2p);
    ASSERT_NE(r.conn, nullptr) << r.code;
    EXPECT_EQ(p2p.last_p2p_attempt(), 1u);
    EXPECT_EQ(r.conn->pub.conn_mode, VUMO_CONN_MODE_P2P_LOCAL);
    EXPECT_EQ(r.conn->pub.kind, VUMO_OQTCONN_KIND_RUDP);
    EXPECT_EQ(vumorudp_get_protocol_type(r.conn->rudp), mask == 1 ? 1 : 0);
    EXPECT_EQ(r.conn->pub.peer_port, p2p.peer_port());
    EXPECT_EQ(r.conn->pub.frame_key_flag, 1);
    EXPECT_STREQ(r.conn->pub.security_key, P2pOptions{}.key.c_str());
    EXPECT_EQ(p2p.device()->echo_requests(), 1);
    std::string unit = Unit(0x40000000u, 2000);
    ASSERT_EQ(lib_vumooqtconn_send(r.conn, unit.data(), static_cast<int>(unit.size()), 3), 0);
    // Pumped has to come first in the condition: the unit only leaves while this side receives, so
    // without it the device would never see the unit and the wait would run out.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return Pumped(r.conn) && !p2p.device()->Units().empty(); }, 3000));
    EXPECT_EQ(p2p.device()->Units()[0], unit);
    vumooqtcloseconn(r.conn);
  }
}

TEST_F(Conn, P2pFallsBackToTheOutsideAddress) {
  P2pOptions po;
  po.peer_local_fails = true;
  po.peer_delay_ms = 1300;  // the first try (local address) runs out first
  FakeP2p p2p(po, DeviceOptions{});
  P2pRun r = RunP2p(p2p);
  ASSERT_NE(r.conn, nullptr) << r.code;
  // The peer's port is the same whichever address worked, so the mode is what proves that the
  // outside address was used.
  EXPECT_EQ(r.conn->pub.conn_mode, VUMO_CONN_MODE_P2P_OUTSIDE);
  EXPECT_EQ(r.conn->pub.peer_port, p2p.peer_port());
  vumooqtcloseconn(r.conn);
}

TEST_F(Conn, P2pThroughALossyPath) {
  RelayOptions ro;
  // Five percent each of loss, duplication and reordering, on top of delay and jitter. The fixed
  // seed starts the relay's random choices from the same point in each run.
  ro.loss = 0.05;
  ro.duplicate = 0.05;
  ro.reorder = 0.05;
  ro.delay_ms = 2;
  ro.jitter_ms = 3;
  ro.seed = 7;
  LossyRelay path(ro);
  P2pOptions po;
  po.via_a = path.port_a();
  po.via_b = path.port_b();
  FakeP2p p2p(po, DeviceOptions{});
  // The order matters: the fake needs the path's ports when it is built, and the path can learn
  // the peer's port only once the fake exists. Both must be done before the attempt starts.
  path.SetPeerB(p2p.peer_port());
  P2pRun r = RunP2p(p2p);
  ASSERT_NE(r.conn, nullptr) << r.code;
  // The peer is seen at the path's own port, which proves that the connection runs through the
  // lossy relay and not around it.
  EXPECT_EQ(r.conn->pub.peer_port, path.port_a());
  // Traffic both ways over the lossy path.
  std::string unit = Unit(0x40000000u, 3000);
  ASSERT_EQ(lib_vumooqtconn_send(r.conn, unit.data(), static_cast<int>(unit.size()), 3), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return Pumped(r.conn) && !p2p.device()->Units().empty(); }));
  EXPECT_EQ(p2p.device()->Units()[0], unit);
  vumooqtcloseconn(r.conn);
}

// Every failure code of the set-up; nothing stays open afterwards.
TEST_F(Conn, EveryFailureCodeClosesWhatItOpened) {
  struct Case {
    const char* name;
    int32_t code;
    // Each run builds its own fakes and takes them down before it returns, so the descriptor count
    // can be compared across the call.
    std::function<int32_t()> run;
  };
  // An unexpected success is closed too, so it shows up as a wrong code and not also as a leaked
  // descriptor.
  auto local = [](DeviceOptions o, const char* ver, uint32_t t) {
    FakeDevice dev("127.0.0.2", o);
    vumovideo_localinfo info{};
    info.ip = dev.ip();
    info.port = dev.port();
    strcpy(info.text, ver);
    int32_t code = -1;
    vumo_oqtconn_adv_t* c = vumooqtconnbylocal_auto("DEVICE-01", &info, t, &code);
    if (c != nullptr) vumooqtcloseconn(c);
    return code;
  };
  // Turns the relay behaviour on itself, so the same option sets serve local and relay cases.
  // Relay 2 stays zero, which leaves the code to relay 1 alone.
  auto relay = [](DeviceOptions o) {
    o.relay = true;
    FakeDevice dev("127.0.0.3", o);
    vumovideo_relayinfo info{};
    info.relay1_ip = dev.ip();
    info.relay1_port = dev.port();
    int32_t code = -1;
    vumo_oqtconn_adv_t* c = vumooqtconnbyrelay("DEVICE-01", "u", "canary-pass-5521", 2, &info, kShort, &code);
    if (c != nullptr) vumooqtcloseconn(c);
    return code;
  };
  auto p2p = [](P2pOptions po) {
    vumop2p_set_local_mask(po.accept_rudp ? 1 : 0);  // ENet's connect waits for the peer
    FakeP2p fake(po, DeviceOptions{});
    P2pRun r = RunP2p(fake, kShort);
    if (r.conn != nullptr) vumooqtcloseconn(r.conn);
    // The case whose peer accepts no connection ran with mask 0; the cases after it expect the
    // usual 1.
    vumop2p_set_local_mask(1);
    return r.code;
  };
  // The options stop the set-up at different steps. A silent device never answers LocalAuth and
  // gives 8009, while a mute one authenticates and then leaves the EchoTest unanswered, which
  // gives 8013.
  DeviceOptions silent;
  silent.auth_silent = true;
  DeviceOptions coded;
  coded.header_code = 6001;
  DeviceOptions refused;
  refused.auth_code = 3;
  DeviceOptions garbage;
  garbage.garbage_answer = true;
  DeviceOptions mute;
  mute.echo = Echo::kSilent;
  // Each of these lets the attempt get further before it stalls: no server answer (8032), no
  // P2pInfo (8030), no punching peer (8033), and a peer that accepts no reliable-UDP connection
  // (8034).
  P2pOptions no_server;
  no_server.answer_init = false;
  no_server.send_info = false;
  P2pOptions no_info;
  no_info.send_info = false;
  P2pOptions no_peer;
  no_peer.peer = false;
  P2pOptions no_accept;
  no_accept.accept_rudp = false;
  // Held before the descriptors are counted.
  const uint16_t closed = ClosedTcpPort();
  // The same fault can give different codes by path. An undecodable answer is skipped on a local
  // connection, which then runs out of time with 8009, but ends a relay connection with 3002. A
  // code in the answer's header, 6001 here, reaches the caller unchanged.
  const Case cases[] = {
      {"local refused connect", 8005,
       [closed] {
         vumovideo_localinfo info{0x7F000001, closed, "0.0.9"};
         int32_t code = -1;
         EXPECT_EQ(vumooqtconnbylocal_auto("DEVICE-01", &info, kShort, &code), nullptr);
         return code;
       }},
      {"local no answer", 8009, [&] { return local(silent, "0.0.9", kShort); }},
      {"local undecodable answers skipped", 8009, [&] { return local(garbage, "0.0.9", kShort); }},
      {"local header code", 6001, [&] { return local(coded, "0.0.9", kShort); }},
      {"local refused", 8016, [&] { return local(refused, "0.0.9", kShort); }},
      {"handshake no answer", 8013, [&] { return local(mute, "0.0.9", kShort); }},
      {"relay header code", 6001, [&] { return relay(coded); }},
      {"relay undecodable header", 3002, [&] { return relay(garbage); }},
      {"relay no answer", 8009, [&] { return relay(silent); }},
      {"relay refused connect", 8005,
       [closed] {
         vumovideo_relayinfo info{};
         info.relay1_ip = 0x7F000001;
         info.relay1_port = closed;
         int32_t code = -1;
         EXPECT_EQ(vumooqtconnbyrelay("DEVICE-01", "u", "p", 2, &info, kShort, &code), nullptr);
         return code;
       }},
      {"upnp without P2P information", 5016,
       [] {
         int32_t code = -1;
         EXPECT_EQ(vumooqtconnbyp2pupnp("DEVICE-01", "u", "p", 2, nullptr, kShort, &code), nullptr);
         return code;
       }},
      {"p2p server silent", 8032, [&] { return p2p(no_server); }},
      {"p2p no P2pInfo", 8030, [&] { return p2p(no_info); }},
      {"p2p no peer", 8033, [&] { return p2p(no_peer); }},
      {"p2p no reliable-UDP peer", 8034, [&] { return p2p(no_accept); }},
      {"relay encode (device id too long)", 3002,
       [] {
         // The relay address stays zero because none is needed: the 49-character id already fails
         // when the request is encoded.
         vumovideo_relayinfo info{};
         int32_t code = -1;
         EXPECT_EQ(vumooqtconnbyrelay(std::string(49, 'd').c_str(), "u", "p", 2, &info, kShort, &code), nullptr);
         return code;
       }},
  };
  DbgCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = procusage::OpenDescriptors();
    EXPECT_EQ(c.run(), c.code);
    EXPECT_FALSE(log.Has("canary-pass-5521"));
    EXPECT_FALSE(log.Has(P2pOptions{}.key));  // no connection key either
    // Descriptors may be closed a little after the call returns, hence the wait. The count must
    // come back to exactly the earlier value.
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return procusage::OpenDescriptors() == before; }, 15000))
        << procusage::OpenDescriptors() << " vs " << before;
  }
}

// Each attempt gets a budget of 60000000, far beyond the five seconds allowed below, so only the
// stop can end it in time.
TEST_F(Conn, AStopEndsEveryWaitWith8035) {
  DeviceOptions silent;
  silent.auth_silent = true;
  DeviceOptions mute;
  mute.echo = Echo::kSilent;
  P2pOptions no_server;
  no_server.answer_init = false;
  no_server.send_info = false;
  // A local connection to a device that stops answering at some step.
  auto local = [](const DeviceOptions& options) {
    FakeDevice dev("127.0.0.2", options);
    vumovideo_localinfo info{dev.ip(), dev.port(), "0.0.9"};
    int32_t code = -1;
    vumooqtconnbylocal_auto("DEVICE-01", &info, 60000000, &code);
    return code;
  };
  std::vector<std::pair<const char*, std::function<int32_t()>>> runs = {
      {"local auth wait", [&] { return local(silent); }},
      {"handshake wait", [&] { return local(mute); }},
      {"relay wait",
       [&] {
         DeviceOptions o = silent;
         o.relay = true;
         FakeDevice dev("127.0.0.3", o);
         vumovideo_relayinfo info{};
         info.relay1_ip = dev.ip();
         info.relay1_port = dev.port();
         int32_t code = -1;
         vumooqtconnbyrelay("DEVICE-01", "u", "p", 2, &info, 60000000, &code);
         return code;
       }},
      {"p2p server wait",
       [&] {
         FakeP2p fake(no_server, DeviceOptions{});
         return RunP2p(fake, 60000000).code;
       }},
  };
  for (auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    // The stopper of the previous pass left the flag down. Without this the next attempt would end
    // with 8035 before it ever waited, and the case would prove nothing.
    vumo_lib_set_running(true);
    // The stop comes once the attempt is blocked in its wait.
    const pid_t caller = gettid();
    // The attempt runs on the test's own thread, so the stopper watches that thread's id for
    // sleep. The flag is cleared even if the sleep was never seen, so a missed moment cannot leave
    // the attempt waiting for its whole budget.
    std::thread stopper([caller] {
      vyrtest::WaitUntil([caller] { return vyrtest::ThreadAsleep(caller); });
      vumo_lib_set_running(false);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), 8035);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
}

// ---- the peer handshake -------------------------------------------------------

struct Sock {
  int fd = -1;
  uint16_t port = 0;
  explicit Sock(const char* ip) {
    // Port 0 lets the system choose a free port; getsockname then reads back which one it was, for
    // the other side to use.
    fd = vumocreateudpsock(Ip(ip), 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // The object owns its descriptor, so a copy would close the same number twice. Threads that use
  // fd must be joined before the object goes out of scope.
  ~Sock() { close(fd); }
};

// Prepares one side of the handshake against a peer on loopback. The struct is also the result:
// vumop2ptrypeer leaves the peer's address and the agreed protocol in it, so each side needs its
// own.
vumop2ptrypeer_arg Arg(int fd, uint16_t peer_port, const char* key) {
  vumop2ptrypeer_arg a{};
  a.socket = fd;
  a.peer_ip = 0x7F000001;
  a.peer_port = peer_port;
  strcpy(a.security_key, key);
  a.request_count = 20;
  a.answer_count = 20;
  a.wait_us = 1000000;
  return a;
}

void SendFrame(int fd, const std::string& f, uint16_t port) {
  vumosendudpmsg(fd, f.data(), static_cast<int>(f.size()), 0x7F000001, port);
}

// A null mask leaves the field out of the request, which is not the same as sending 0. The 1 given
// to Frame marks a request, the 2 below an answer.
std::string P2pConnRequest(const char* key, const uint32_t* mask, uint32_t trans_id) {
  RpcBody b{};
  P2pConn_RpcRequest_encode(&b, key, mask);
  return Frame("P2pConn", 1, trans_id, b);
}

// An answer carries no key; only the transaction id ties it to the request it belongs to.
std::string P2pConnAnswer(const uint32_t* mask, uint32_t trans_id) {
  RpcBody b{};
  P2pConn_RpcResponse_encode(&b, mask);
  return Frame("P2pConn", 2, trans_id, b);
}

// A and B share a key and must find each other while a third address sends A a request with a
// wrong key and answers with the guessed transaction ids 0 to 3. A must keep B as its peer and
// send the forger nothing.
TEST_F(Conn, AForgedP2pConnFromAThirdAddressDoesNotRedirect) {
  Sock a("127.0.0.1"), b("127.0.0.1"), forger("127.0.0.5");
  vumop2ptrypeer_arg arg_a = Arg(a.fd, b.port, "the-key");
  vumop2ptrypeer_arg arg_b = Arg(b.fd, a.port, "the-key");
  std::atomic<bool> stop{false};
  std::atomic<int> redirected{0};  // datagrams A sent to the forger
  std::atomic<int> rounds{0};      // forged rounds sent
  std::thread forge([&] {
    uint32_t mask = 1;
    char buf[1500];
    while (!stop.load()) {
      SendFrame(forger.fd, P2pConnRequest("wrong-key", &mask, 5), a.port);
      for (uint32_t id = 0; id < 4; ++id) SendFrame(forger.fd, P2pConnAnswer(&mask, id), a.port);
      // Counted after the sends, so a value of 1 means that a full forged round was sent to A
      // before the handshake begins.
      ++rounds;
      // The first wait of up to 5000 spaces the rounds; after a datagram it drops to 0, so the
      // loop only drains what is already queued.
      uint32_t wait = 5000;
      while (vumoselect(forger.fd, &wait) == 1) {
        uint32_t ip;
        uint16_t port;
        if (vumorecvudpmsg(forger.fd, buf, sizeof buf, &ip, &port) > 0) ++redirected;
        wait = 0;
      }
    }
  });
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return rounds.load() >= 1; }));  // the forger goes first
  int rb = 0;
  // Neither side can finish without the other, so B needs a thread of its own while A runs here.
  // Its result may be read only after the join.
  std::thread tb([&] { rb = vumop2ptrypeer(&arg_b); });
  const int ra = vumop2ptrypeer(&arg_a);
  tb.join();
  stop.store(true);
  forge.join();
  EXPECT_EQ(ra, 1);
  EXPECT_EQ(rb, 1);
  EXPECT_EQ(arg_a.peer_ip, 0x7F000001u);
  EXPECT_EQ(arg_a.peer_port, b.port);
  EXPECT_EQ(arg_a.protocol, 1);
  EXPECT_EQ(redirected.load(), 0);
}

// Our mask is 1 throughout. A peer mask of 3 shares that bit and gives protocol 1; a mask of 2
// shares nothing and gives 0, as does a missing mask. Without the peer's own request, or with an
// answer under a foreign id, the handshake fails and the protocol reads -1.
TEST_F(Conn, ThePeerHandshakeNeedsBothRequestsAndAgreesOnTheHighestCommonBit) {
  struct Case {
    const char* name;
    bool request;            // the peer sends its own request
    bool answer_own_id;      // the peer's answer carries our transaction id
    bool has_mask;
    uint32_t mask;
    int result;
    int32_t protocol;
  } cases[] = {
      {"answer only", false, true, true, 1, 0, -1},
      {"foreign transaction id", true, false, true, 1, 0, -1},
      {"mask 3", true, true, true, 3, 1, 1},
      {"mask 2", true, true, true, 2, 1, 0},
      {"no mask", true, true, false, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sock a("127.0.0.1"), peer("127.0.0.6");
    vumop2ptrypeer_arg arg = Arg(a.fd, 1, "the-key");  // the server gave a dead port
    arg.peer_ip = 0x7F000001;
    std::atomic<bool> stop{false};
    std::thread fake([&] {
      char buf[1500];
      while (!stop.load()) {
        // A short wait, so that the loop looks at the stop flag again soon after the handshake is
        // over.
        uint32_t wait = 20000;
        if (vumoselect(peer.fd, &wait) != 1) continue;
        uint32_t ip;
        uint16_t port;
        int n = vumorecvudpmsg(peer.fd, buf, sizeof buf, &ip, &port);
        vumo_rpc_Header h;
        RpcBody body;
        // Only requests get a reply. Our side also answers the peer's request, and those answers
        // arrive on this socket too.
        if (n <= 0 || !Open(std::string(buf, static_cast<size_t>(n)), &h, &body) || h.rpc_type != 1) continue;
        const uint32_t* mask = c.has_mask ? &c.mask : nullptr;
        SendFrame(peer.fd, P2pConnAnswer(mask, c.answer_own_id ? h.trans_id : h.trans_id + 1), a.port);
        // This request carries the right key, so the two failing cases fail for the missing
        // request or the wrong id and not for the key.
        if (c.request) SendFrame(peer.fd, P2pConnRequest("the-key", mask, 99), a.port);
      }
    });
    // The real peer sits at 127.0.0.6: our requests reach it only there.
    arg.peer_ip = Ip("127.0.0.6");
    arg.peer_port = peer.port;
    EXPECT_EQ(vumop2ptrypeer(&arg), c.result);
    stop.store(true);
    fake.join();
    EXPECT_EQ(arg.protocol, c.protocol);
  }
}

}  // namespace
