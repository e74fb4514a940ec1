// Library settings, server port tables, name resolution and the directory
// and NAT exchanges against in-process fakes on 127.0.0.1 and 127.0.0.2 built
// from the library's own codecs. Ports are picked by the system; no name but
// dotted addresses and "localhost" is resolved.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/resolve.h"
#include "support/dbg_capture.h"
#include "support/http_server.h"
#include "support/lan_frames.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"
#include "vumo_sock.h"
#include "vumo_srvdir.h"
#include "vumo_srvip.h"
#include "vumo_srvport.h"

namespace {

// Both loopback addresses are kept in host byte order; BindUdp and SendTo apply htonl. Two of them
// let a test tell an answer from the expected server from one sent by another host.
constexpr uint32_t kLo1 = 0x7F000001, kLo2 = 0x7F000002;
// The password used in the requests. It is distinctive, so the directory test can search the
// captured debug lines for it.
constexpr char kCanary[] = "canary-pass-5521";

// ---- settings

TEST(LibSettings, VersionServerAndAccount) {
  EXPECT_STREQ(lib_vumovideo_version_str(), "1.0.171110");
  // The port is 81 before vumovideo_setsrvip runs, so the 20 read below shows that the call resets
  // the port as well as the address.
  vumo_lib_set_srv_port(81);
  EXPECT_EQ(vumovideo_setsrvip("10.1.2.3"), 0);
  EXPECT_EQ(vumo_lib_srv_ip(), 0x0A010203u);
  EXPECT_EQ(vumo_lib_srv_port(), 20);
  // Text that is no address still returns 0 and stores 0xFFFFFFFF. Of the inputs tried here, a
  // null pointer is the one refused with -1.
  EXPECT_EQ(vumovideo_setsrvip("not an address"), 0);
  EXPECT_EQ(vumo_lib_srv_ip(), 0xFFFFFFFFu);
  EXPECT_EQ(vumovideo_setsrvip(nullptr), -1);
  EXPECT_EQ(vumovideo_setuserinfo(nullptr), -1);
  vumovideo_userinfo u{};
  strcpy(u.user_id, "uid");
  strcpy(u.user_name, "name");
  strcpy(u.user_pass, kCanary);
  u.auth_type = 2;
  // Cleared first, so that the has_userinfo check below can succeed only through the call that
  // follows.
  vumo_lib_clear_userinfo();
  EXPECT_EQ(vumovideo_setuserinfo(&u), 0);
  EXPECT_TRUE(vumo_lib_has_userinfo());
  // The whole struct is compared, so the zeroed tails behind the short strings have to come back
  // unchanged too.
  vumovideo_userinfo copy = vumo_lib_userinfo();
  EXPECT_EQ(memcmp(&u, &copy, sizeof u), 0);
  EXPECT_EQ(lib_vumo_set_mode(1), 0);
  EXPECT_TRUE(vumo_lib_local_mode());
  EXPECT_EQ(lib_vumo_set_mode(0), 0);
  EXPECT_FALSE(vumo_lib_local_mode());
  // The settings belong to the process, not to a test, so the account is removed again before
  // other tests run.
  vumo_lib_clear_userinfo();
  EXPECT_EQ(vumo_lib_encrypt_flag(), 0);
}

// ---- port tables

std::vector<uint16_t> Table(const char* kind) {
  // The buffer has to hold the longest table, since the vector is built from n entries of it. The
  // largest expected here has 59.
  uint16_t buf[128];
  size_t n = vumosrvport_table(kind, buf, 128);
  return std::vector<uint16_t>(buf, buf + n);
}

// Works out the expected computed ports for base b. For 21 the first is 21 + 258 + 5000 = 5279;
// steps of 258 give 19 ports up to 9923, then steps of 2666 give 20 more, 12847 to 63501, together
// 39.
std::vector<uint16_t> Computed(uint32_t b) {
  std::vector<uint16_t> out;
  // v is 32 bits wide because it passes the 16-bit range before the second loop ends: 63501 + 2666
  // = 66167. A uint16_t would wrap to 631 and the loop would go on without end.
  uint32_t v = b + 258 + (b <= 5000 ? 5000 : 0);
  for (; v <= 9998; v += 258) out.push_back(static_cast<uint16_t>(v));
  // This run continues from the value that ended the first loop, not from the last port stored:
  // 9923 + 258 = 10181, and 10181 + 2666 = 12847.
  for (v += 2666; v < 65530; v += 2666) out.push_back(static_cast<uint16_t>(v));
  return out;
}

TEST(SrvPort, TablesAreBuiltAsListed) {
  // The base is put in front of the fixed list without removing duplicates, so base 21 appears
  // twice. The three long tables differ in their fixed parts: nat has no 53 and relay has no 80.
  const std::vector<uint16_t> nat_fixed = {21, 23, 25, 67, 80, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873,
                                           992, 998};
  std::vector<uint16_t> nat = {21};
  nat.insert(nat.end(), nat_fixed.begin(), nat_fixed.end());
  auto c21 = Computed(21);
  ASSERT_EQ(c21.size(), 39u);
  EXPECT_EQ(c21.front(), 5279);
  EXPECT_EQ(c21[18], 9923);
  EXPECT_EQ(c21[19], 12847);
  EXPECT_EQ(c21.back(), 63501);
  nat.insert(nat.end(), c21.begin(), c21.end());
  std::vector<uint16_t> p2p = {21, 21, 23, 25, 53, 67, 80, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873,
                               992, 998};
  p2p.insert(p2p.end(), c21.begin(), c21.end());
  std::vector<uint16_t> relay = {21, 21, 23, 25, 53, 67, 99, 110, 123, 143, 161, 162, 170, 179, 443, 554, 873,
                                 992, 998};
  relay.insert(relay.end(), c21.begin(), c21.end());
  // For five kinds the base is the first entry of the wanted table. The 7 given to videocms and
  // videopolicy appears in neither of their tables, so there it matters only that the base is not
  // zero.
  struct Case {
    const char* kind;
    std::function<bool(uint16_t)> init;
    std::function<bool()> deinit;
    uint16_t base;
    std::vector<uint16_t> want;
  } cases[] = {
      {"connpolicy", vumosrvport_initconnpolicyports, vumosrvport_deinitconnpolicyports, 20,
       {20, 21, 53, 80, 81, 82, 83, 85, 86, 87}},
      {"nat", vumosrvport_initnatports, vumosrvport_deinitnatports, 21, nat},
      {"p2p", vumosrvport_initp2pports, vumosrvport_deinitp2pports, 21, p2p},
      {"relay", vumosrvport_initrelayports, vumosrvport_deinitrelayports, 21, relay},
      {"smrt", vumosrvport_initsmrtports, vumosrvport_deinitsmrtports, 1210, {1210}},
      {"videocms", vumosrvport_initvideocmsports, vumosrvport_deinitvideocmsports, 7, {23, 25, 53, 80, 110, 443}},
      {"videopolicy", vumosrvport_initvideopolicyports, vumosrvport_deinitvideopolicyports, 7,
       {1210, 123, 143, 275, 995, 110, 443}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A zero base has to be refused without building anything. A table left by this call would be
    // kept by the next init and show up in the comparison.
    EXPECT_FALSE(c.init(0));
    ASSERT_TRUE(c.init(c.base));
    EXPECT_TRUE(c.init(c.base + 1));  // built already: unchanged
    EXPECT_EQ(Table(c.kind), c.want);
    EXPECT_TRUE(c.deinit());
    // An emptied table also matters to the rotation test, which starts by reading ports from
    // tables that have not been built.
    EXPECT_EQ(Table(c.kind).size(), 0u);
  }
  EXPECT_EQ(nat.size(), 58u);
  EXPECT_EQ(p2p.size(), 59u);
  EXPECT_EQ(relay.size(), 58u);
  // Above 5000 the computed ports start at the base + 258.
  ASSERT_TRUE(vumosrvport_initp2pports(6000));
  // Twenty entries, the base and 19 fixed ports, come before the computed ones, so index 20 is the
  // first computed port: 6000 + 258 = 6258, without the extra 5000.
  EXPECT_EQ(Table("p2p")[20], 6258);
  vumosrvport_deinitp2pports();
}

// Covers the getters in both states: without a table they fall back to a default port of their
// kind, and with one they hand out its entries. The first half needs the connpolicy table to be
// unbuilt on entry.
TEST(SrvPort, RotationWrapsAndTheNatKindStaysOnItsBase) {
  DbgCapture dbg;
  EXPECT_EQ(vumosrvport_getconnpolicyport(), 80);
  EXPECT_TRUE(dbg.Has("vumosrvport_getconnpolicyport seems vumosrvport is not inited"));
  EXPECT_FALSE(vumosrvport_initconnpolicyports(0));
  EXPECT_TRUE(dbg.Has("vumosrvport_initconnpolicyports base_connpolicyport is invalid"));
  // These defaults are what a caller gets without any init call, so the loop has to run before a
  // table is built below.
  struct Default {
    std::function<uint16_t()> get;
    uint16_t port;
  } defaults[] = {{vumosrvport_getnatport, 53},         {vumosrvport_getp2pport, 1055},
                  {vumosrvport_getrelayport, 80},       {vumosrvport_getsmrtport, 1210},
                  {vumosrvport_getvideocmsport, 80},    {vumosrvport_getvideopolicyport, 1210}};
  for (const Default& d : defaults) EXPECT_EQ(d.get(), d.port);
  ASSERT_TRUE(vumosrvport_initconnpolicyports(20));
  std::vector<uint16_t> got;
  // Twelve calls on a table of ten ports: the eleventh and twelfth return 20 and 21 again, which
  // shows the wrap.
  for (int i = 0; i < 12; ++i) got.push_back(vumosrvport_getconnpolicyport());
  EXPECT_EQ(got, (std::vector<uint16_t>{20, 21, 53, 80, 81, 82, 83, 85, 86, 87, 20, 21}));
  // The result is the table entry after the port passed in: 53 is followed by 80.
  EXPECT_EQ(vumosrvport_getconnpolicyport_base_previous_port(53), 80);
  EXPECT_EQ(vumosrvport_getconnpolicyport_base_previous_port(87), 20);  // the last: the first
  // 9999 is not in the table. An unknown previous port gives the first entry instead of an error.
  EXPECT_EQ(vumosrvport_getconnpolicyport_base_previous_port(9999), 20);
  vumosrvport_deinitconnpolicyports();
  ASSERT_TRUE(vumosrvport_initnatports(21));
  // Unlike connpolicy, repeated calls do not advance through the table.
  EXPECT_EQ(vumosrvport_getnatport(), 21);
  EXPECT_EQ(vumosrvport_getnatport(), 21);
  // In the nat table 23 is followed by 25, yet the base is returned: this kind ignores the
  // previous port passed in.
  EXPECT_EQ(vumosrvport_getnatport_base_previous_port(23), 21);
  vumosrvport_deinitnatports();
  // Releasing a table that is already gone still counts as success.
  EXPECT_TRUE(vumosrvport_deinitnatports());
}

// ---- fakes

int BindUdp(uint32_t ip, uint16_t port) {
  // Port 0 lets the system pick a free one, which PortOf reads back. A failed bind closes the
  // socket and returns -1, and SrvIp::SetUp relies on that to try another port.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

struct Datagram {
  std::string bytes;
  sockaddr_in from{};
};

// Waits up to ms for one datagram and records its sender, so that fakes can reply to it. With 0 it
// merely looks at what is already queued, which is how tests check that nothing was sent.
bool ReceiveOn(int fd, Datagram* d, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char buf[2048];
  socklen_t len = sizeof d->from;
  ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&d->from), &len);
  // An empty datagram is treated like a failed read, so a true result means that d holds at least
  // one byte.
  if (n <= 0) return false;
  d->bytes.assign(buf, static_cast<size_t>(n));
  return true;
}

void SendTo(int fd, const std::string& bytes, uint32_t ip, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ip);
  to.sin_port = htons(port);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The record travels as an untyped pointer, so rec must be the struct that belongs to id. The
// encoded form has to fit into 1000 bytes.
std::string Body(vumo_msg_id id, const void* rec) {
  uint8_t out[1000];
  size_t n = 0;
  const char* err = nullptr;
  EXPECT_TRUE(vumo_msg_encode(id, rec, out, sizeof out, &n, &err));
  return std::string(reinterpret_cast<char*>(out), n);
}

// Builds a complete frame around an encoded body. In the fakes type 2 goes with answers and type 1
// with the NatCheckData request; answers repeat the request's transaction id and flag.
std::string V1(const char* method, uint32_t type, uint32_t code, const std::string& b, uint32_t trans, uint32_t flag) {
  RpcBody body{};
  // The copy below does not check its length, so b has to fit into body.bytes. Callers pass the
  // output of Body or an empty string.
  body.length = static_cast<int32_t>(b.size());
  memcpy(body.bytes, b.data(), b.size());
  RpcFrame frame{};
  EXPECT_TRUE(vumo_rpc_RpcHeader_encode(&frame, "0.1.2", method, type, code, "err", &body, trans, flag));
  return std::string(reinterpret_cast<char*>(frame.data), frame.length);
}

// The counterpart of V1 for the DNS exchange: it carries a numeric command instead of a method
// name and a sequence number instead of a transaction id.
std::string V2(uint32_t cmd, uint32_t type, uint32_t code, const std::string& b, uint32_t seq) {
  RpcBody body{};
  body.length = static_cast<int32_t>(b.size());
  memcpy(body.bytes, b.data(), b.size());
  RpcFrame frame{};
  EXPECT_TRUE(vumo_rpc_RpcHeader_encode_v2(&frame, 10, cmd, type, code, "err", &body, seq, 1));
  return std::string(reinterpret_cast<char*>(frame.data), frame.length);
}

// What the fakes keep of a request. The defaults double as the failure result of ReadV1: an empty
// method and zero ids mean the bytes could not be read.
struct Header {
  std::string method;
  uint32_t trans_id = 0, flag = 0, rpc_type = 0;
  std::string body;
};
Header ReadV1(const std::string& bytes) {
  Header h;
  // Checked before the copy, since f.data holds no more than VUMO_RPC_FRAME_SIZE bytes.
  if (bytes.size() > VUMO_RPC_FRAME_SIZE) return h;
  RpcFrame f{};
  f.length = static_cast<int32_t>(bytes.size());
  memcpy(f.data, bytes.data(), bytes.size());
  static vumo_rpc_Header hdr;
  // hdr is static and keeps its content between calls, so it is cleared to stop fields of an
  // earlier frame from showing in this one.
  hdr = vumo_rpc_Header{};
  if (!vumo_rpc_RpcHeader_decode(&hdr, &f)) return h;
  RpcBody b{};
  // The body is decrypted into b, so h.body holds plain message bytes that a test can pass
  // straight to vumo_msg_decode.
  vumo_rpcBody_v1_decrypt(&hdr, &b);
  h.method = hdr.method;
  h.trans_id = hdr.trans_id;
  h.flag = hdr.encrypt_flag;
  h.rpc_type = hdr.rpc_type;
  h.body.assign(reinterpret_cast<char*>(b.bytes), b.length);
  return h;
}

// ---- name resolution

// A query's budget for a step whose server answers: the answer ends the
// wait, so it is generous for a busy machine.
uint32_t AnswerUs() { return static_cast<uint32_t>(10000000 * vyrtest::Slowdown()); }

// Runs name queries against two UDP servers that share one port number, because the profile has a
// single DnsRpcPort for all of them. Each Serve call answers one request; its thread must be
// joined before the next Serve, since assigning to a joinable std::thread ends the program.
class SrvIp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lookup state outlives a test, so it is reset both here and in TearDown.
    vumosrvip_reset();
    // One port for every DNS-RPC server: free on both loopback addresses.
    for (int i = 0; i < 20 && fd2_ < 0; ++i) {
      // Reached when the port the system chose on the first address was taken on the second. The
      // old socket is closed and a new port is tried, up to 20 rounds.
      if (fd1_ >= 0) close(fd1_);
      fd1_ = BindUdp(kLo1, 0);
      port_ = PortOf(fd1_);
      fd2_ = BindUdp(kLo2, port_);
    }
    profile_ = std::make_unique<LanProfile>(std::map<std::string, std::string>{{"DnsRpcPort", std::to_string(port_)}});
  }
  void TearDown() override {
    // The thread still uses the sockets, so it is joined before they are closed. If no request
    // came, this waits until its receive times out.
    if (fake_.joinable()) fake_.join();
    close(fd1_);
    close(fd2_);
    vumosrvip_reset();
  }
  // The server on fd answers the first request with entries, from reply_fd.
  void Serve(int fd, std::vector<DnsAnswer> entries, int reply_fd = -1, uint32_t code = 0) {
    // The entries are captured by value because the thread runs on after Serve has returned.
    // asked_ is written on this thread, so a test may read it only after joining fake_.
    fake_ = std::thread([=, this] {
      Datagram d;
      if (!ReceiveOn(fd, &d, vyrtest::ScaledMs(10000))) return;
      RpcFrame f{};
      f.length = static_cast<int32_t>(d.bytes.size());
      memcpy(f.data, d.bytes.data(), d.bytes.size());
      rpcv2Header h{};
      if (!vumo_rpc_RpcHeader_decode_v2(&h, &f)) return;
      // The method name can be null for an unknown command, and a std::string must not be built
      // from null.
      asked_ = vumorpcv2_cmd2method(h.cmd) ? vumorpcv2_cmd2method(h.cmd) : "";
      QueryDns_RpcResponse rsp{};
      rsp.answers_count = static_cast<uint32_t>(entries.size());
      for (size_t i = 0; i < entries.size(); ++i) rsp.answers[i] = entries[i];
      std::string frame = V2(h.cmd, 2, code, Body(VUMO_MSG_QueryDns_RpcResponse, &rsp), h.seq);
      // Replying through the other socket keeps the port, since both share port_, and changes just
      // the source address.
      sendto(reply_fd >= 0 ? reply_fd : fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&d.from),
             sizeof d.from);
    });
  }
  // The names and addresses are copied without a length check, so they have to fit the fixed
  // arrays of DnsAnswer.
  static DnsAnswer Entry(const char* name, std::vector<const char*> ips) {
    DnsAnswer a{};
    strcpy(a.domain_name, name);
    a.ip_count = static_cast<uint32_t>(ips.size());
    for (size_t i = 0; i < ips.size(); ++i) strcpy(a.ip[i], ips[i]);
    return a;
  }

  // Only dotted names and "localhost" are looked up, never the system's resolver.
  platform::ScopedResolver resolver_{platform::TableResolver({{"localhost", {"127.0.0.1"}}})};
  int fd1_ = -1, fd2_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<LanProfile> profile_;
  std::thread fake_;
  std::string asked_;
};

TEST_F(SrvIp, ArgumentsAndDottedNames) {
  char out[16];
  EXPECT_EQ(vumosrvip_query("1.2.3.4", 100000, out, 15), 0);
  EXPECT_EQ(vumosrvip_query(nullptr, 100000, out, sizeof out), 0);
  EXPECT_EQ(vumosrvip_query("1.2.3.4", 100000, out, sizeof out), 1);
  EXPECT_STREQ(out, "1.2.3.4");
  Datagram d;
  // No wait is needed: the queries above have returned, so a request they had sent to this socket
  // would already be queued.
  EXPECT_FALSE(ReceiveOn(fd1_, &d, 0));
  // With nothing set every step is skipped: the system resolver answers.
  DbgCapture dbg;
  EXPECT_EQ(vumosrvip_query("localhost", 100000, out, sizeof out), 1);
  EXPECT_STREQ(out, "127.0.0.1");
  EXPECT_TRUE(dbg.Has("DnsRpcAddr1-4 are not set"));
}

TEST_F(SrvIp, StepTwoAnswersWhenTheDefaultServerIsSilentAndTheLastMatchWins) {
  // The default name's server (127.0.0.3) is silent; the regional ones answer.
  profile_->Set("DnsRpcHost0", "127.0.0.3");
  for (int i = 1; i <= 4; ++i) profile_->Set("DnsRpcHost" + std::to_string(i), "127.0.0.2");
  Serve(fd2_, {Entry("cam.example", {"10.0.0.1", "10.0.0.2"}), Entry("other", {"10.9.9.9"}),
               Entry("cam.example", {"10.0.0.4"})});
  char out[16];
  // The silent first server uses up its wait before step two begins, so the budget is smaller than
  // AnswerUs, which suits servers that answer.
  EXPECT_EQ(vumosrvip_query("cam.example", static_cast<uint32_t>(2000000 * vyrtest::Slowdown()), out, sizeof out), 1);
  EXPECT_STREQ(out, "10.0.0.4");
  fake_.join();
  EXPECT_EQ(asked_, "QueryDns");
}

TEST_F(SrvIp, AnAnswerCountsOnlyFromAnAddressOfItsStep) {
  profile_->Set("DnsRpcAddr1", "127.0.0.2");
  // The server at 127.0.0.2 answers from 127.0.0.1: not taken, the system
  // resolver gives the address.
  Serve(fd2_, {Entry("localhost", {"10.1.1.1"})}, fd1_);
  char out[16];
  EXPECT_EQ(vumosrvip_query("localhost", AnswerUs(), out, sizeof out), 1);
  EXPECT_STREQ(out, "127.0.0.1");
  fake_.join();
  // The same entry sent from the asked address is taken, which proves that the source address made
  // the difference above.
  Serve(fd2_, {Entry("localhost", {"10.1.1.1"})});
  EXPECT_EQ(vumosrvip_query("localhost", 1000000, out, sizeof out), 1);
  EXPECT_STREQ(out, "10.1.1.1");
  fake_.join();
  // A code or a corrupt answer ends the step without a result.
  Serve(fd2_, {Entry("localhost", {"10.1.1.1"})}, -1, 3);
  // The entry in this answer is valid, but the frame carries code 3, so the result is once more
  // that of the system resolver.
  EXPECT_EQ(vumosrvip_query("localhost", 1000000, out, sizeof out), 1);
  EXPECT_STREQ(out, "127.0.0.1");
}

TEST(HttpDns, AnswersAreReadWithinTheirBytes) {
  struct Case {
    std::string answer;
    bool ok;
    uint32_t ip;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n10.2.3.4", true, 0x0A020304},
      {"HTTP/1.1 200 OK\r\nContent-Length: 17\r\n\r\n10.2.3.4;10.2.3.5", true, 0x0A020304},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 8\r\n\r\n10.2.3.4", false, 0},
      {"HTTP/1.1 200 OK\r\n\r\n10.2.3.4", false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n", false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n10.2.3.4000000000000", false, 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n10.2.3.4", true, 0x0A020304},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnope", false, 0},
      {"HTTP/1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    uint32_t ip = 0;
    // The size is passed separately, so the parser has to stop at the end of the bytes given and
    // not look for a terminator.
    EXPECT_EQ(vumosrvip_parse_httpdns(c.answer.data(), c.answer.size(), &ip), c.ok);
    if (c.ok) {
      EXPECT_EQ(ip, c.ip);
    }
  }
}

TEST_F(SrvIp, StepFourAsksTheAddressTheHttpDnsServiceGave) {
  vyrtest::TempDir root("vumo-httpdns");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the HTTP server has to read it.
  std::ofstream(root.Path("d")) << "127.0.0.2;127.0.0.9";
  HttpServer http(root.path());
  ASSERT_NE(http.port(), 0);
  profile_->Set("HttpDnsAddr", "127.0.0.1");
  profile_->Set("HttpDnsPort", std::to_string(http.port()));
  profile_->Set("DnsRpcHost1", "localhost");
  profile_->Set("DnsRpcHost0", "localhost");
  profile_->Set("DnsRpcHost2", "localhost");
  profile_->Set("DnsRpcHost3", "localhost");
  profile_->Set("DnsRpcHost4", "localhost");
  profile_->Set("DnsRpcAddr1", "127.0.0.3");  // silent, but it answered nothing: ...
  EXPECT_TRUE(vumosrvip_httpdns());
  // Steps one and two ask 127.0.0.1 (localhost) and the learned 127.0.0.2.
  Serve(fd2_, {Entry("cam.example", {"10.5.5.5"})});
  char out[16];
  EXPECT_EQ(vumosrvip_query("cam.example", AnswerUs(), out, sizeof out), 1);
  EXPECT_STREQ(out, "10.5.5.5");
}

// ---- directory and NAT exchanges

class SrvDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // UDP and TCP on one port number: the number the kernel gives the UDP
    // socket may be taken for TCP by a test running beside this one.
    for (int attempt = 0; attempt < 100 && !tcp_ok_; ++attempt) {
      // Both sockets are replaced together, as they have to share one number. After 100 failed
      // rounds tcp_ok_ stays false, which is why tests that need the TCP server assert it first.
      if (attempt > 0) {
        close(udp_);
        close(tcp_);
      }
      udp_ = BindUdp(kLo1, 0);
      port_ = PortOf(udp_);
      tcp_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(kLo1);
      a.sin_port = htons(port_);
      tcp_ok_ = bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(tcp_, 4) == 0;
    }
    // A single short connect attempt keeps the tests with a failing TCP step quick. The tuning is
    // shared by the process, so TearDown resets it.
    vumo_sock_tuning_get()->connect_attempts = 1;
    vumo_sock_tuning_get()->connect_wait_us = 300000;
  }
  void TearDown() override {
    // Joining a thread twice throws, so a test that joins these threads itself must also clear the
    // vector.
    for (auto& t : threads_) t.join();
    close(udp_);
    close(tcp_);
    vumo_sock_tuning_reset();
  }
  // One TCP request answered by make(request).
  void ServeTcp(std::function<std::string(const Header&)> make) {
    threads_.emplace_back([=, this] {
      pollfd p{tcp_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return;
      int c = accept(tcp_, nullptr, nullptr);
      char buf[1500];
      // The stream may deliver the frame in pieces; MSG_WAITALL collects the four length bytes
      // before they are used.
      ssize_t n = recv(c, buf, 4, MSG_WAITALL);
      // The low 29 bits hold the length, and it counts these four bytes too: for 200, another 196
      // are read. An incomplete read gives 0, which the check below turns away.
      uint32_t len = n == 4 ? ntohl(*reinterpret_cast<uint32_t*>(buf)) & 0x1FFFFFFF : 0;
      if (len >= 4 && len <= sizeof buf && recv(c, buf + 4, len - 4, MSG_WAITALL) == static_cast<ssize_t>(len - 4)) {
        Header h = ReadV1(std::string(buf, len));
        tcp_requests_.push_back(h);
        std::string answer = make(h);
        // The client may have closed the connection already; MSG_NOSIGNAL turns that into a failed
        // send instead of a signal that would end the test program.
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(c);
    });
  }
  // Answers one datagram with make(request). A reply_fd sends the answer from another port, so
  // that a test can check how the client treats a wrong sender.
  void ServeUdp(std::function<std::string(const Header&)> make, int reply_fd = -1) {
    threads_.emplace_back([=, this] {
      Datagram d;
      if (!ReceiveOn(udp_, &d, 5000)) return;
      Header h = ReadV1(d.bytes);
      udp_requests_.push_back(h);
      std::string answer = make(h);
      sendto(reply_fd >= 0 ? reply_fd : udp_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&d.from),
             sizeof d.from);
    });
  }
  static std::string GetServAnswer(const Header& h, uint32_t code = 0) {
    c2sGetServ_RpcResponse r{};
    r.srvs_count = 2;
    r.srvs[0].srv_type = 3;
    strcpy(r.srvs[0].srv_ip, "10.0.0.3");
    r.srvs[0].srv_port = 3000;
    r.srvs[1].srv_type = 1;
    strcpy(r.srvs[1].srv_ip, "10.0.0.1");
    r.srvs[1].srv_port = 1000;
    // The transaction id and flag are taken from the request, so the answer belongs to that
    // exchange and uses the same encryption setting.
    return V1("c2sGetServ", 2, code, Body(VUMO_MSG_c2sGetServ_RpcResponse, &r), h.trans_id, h.flag);
  }

  int udp_ = -1, tcp_ = -1;
  bool tcp_ok_ = false;
  uint16_t port_ = 0;
  std::vector<std::thread> threads_;
  // Filled by the server threads without a lock, so they may be read only after those threads have
  // been joined.
  std::vector<Header> udp_requests_, tcp_requests_;
};

TEST_F(SrvDir, GetServRefusesBadCredentialsWithoutSending) {
  c2sGetServ_RpcResponse answer{};
  const uint32_t kinds[7] = {1, 2, 3, 4, 5, 6, 7};
  DbgCapture dbg;
  // Each call breaks one rule: an unknown auth type 3, seven kinds, type 2 without a user name,
  // and type 1 without the value that follows "d".
  EXPECT_FALSE(vumogetsrv_once(kLo1, port_, 200000, 0, &answer, 3, "d", "h", "u", kCanary, 1, kinds));
  EXPECT_TRUE(dbg.Has("UnKnown_authtype: 3"));
  EXPECT_FALSE(vumogetsrv_once(kLo1, port_, 200000, 0, &answer, 2, "d", nullptr, "u", kCanary, 7, kinds));
  EXPECT_FALSE(vumogetsrv_once(kLo1, port_, 200000, 0, &answer, 2, "d", nullptr, nullptr, kCanary, 1, kinds));
  EXPECT_FALSE(vumogetsrv_once(kLo1, port_, 200000, 0, &answer, 1, "d", nullptr, nullptr, nullptr, 1, kinds));
  Datagram d;
  // The refusals happen before anything is sent, so the server's queue has to be empty.
  EXPECT_FALSE(ReceiveOn(udp_, &d, 0));
}

TEST_F(SrvDir, GetServTakesAUdpAnswerOnlyFromTheServersPort) {
  const uint32_t kinds[2] = {1, 3};
  c2sGetServ_RpcResponse answer{};
  ServeUdp([](const Header& h) { return GetServAnswer(h); });
  ASSERT_TRUE(vumogetsrv_once(kLo1, port_, 1000000, 0, &answer, 2, "dev", nullptr, "user", kCanary, 2, kinds));
  EXPECT_EQ(answer.srvs_count, 2u);
  EXPECT_STREQ(answer.srvs[1].srv_ip, "10.0.0.1");
  for (auto& t : threads_) t.join();
  threads_.clear();
  // An answer from another port: TCP follows, with the same transaction id.
  int other = BindUdp(kLo1, 0);
  ServeUdp([](const Header& h) { return GetServAnswer(h); }, other);
  ASSERT_TRUE(tcp_ok_);
  ServeTcp([](const Header& h) { return GetServAnswer(h); });
  DbgCapture dbg;
  // Cleared so that the count of 2 below must come from the second exchange and not from the
  // first.
  answer = {};
  EXPECT_TRUE(vumogetsrv_once(kLo1, port_, 1000000, 1, &answer, 2, "dev", nullptr, "user", kCanary, 2, kinds));
  EXPECT_EQ(answer.srvs_count, 2u);
  for (auto& t : threads_) t.join();
  threads_.clear();
  close(other);
  // The first call sent one UDP request and no TCP request; the second sent one of each. Entry 1
  // is therefore the datagram that belongs to the TCP request.
  ASSERT_EQ(udp_requests_.size(), 2u);
  ASSERT_EQ(tcp_requests_.size(), 1u);
  EXPECT_EQ(tcp_requests_[0].trans_id, udp_requests_[1].trans_id);
  EXPECT_EQ(tcp_requests_[0].method, "c2sGetServ");
  EXPECT_EQ(tcp_requests_[0].flag, 1u);
  EXPECT_TRUE(dbg.Has("try tcp"));
  // The request carried the password, but no debug line captured during the second call may
  // contain it.
  for (const std::string& line : dbg.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
}

TEST_F(SrvDir, ConnHelpPassesTheServersCodeOut) {
  ASSERT_TRUE(tcp_ok_);
  ServeTcp([](const Header& h) { return V1("GetConnHelp", 2, 5001, "", h.trans_id, h.flag); });
  GetConnHelp_RpcResponse answer{};
  const char ids[2][49] = {"DEV1", "DEV2"};
  uint32_t code = 0;
  // A nonzero server code makes the call fail, and the code itself is handed out through the last
  // argument so that the caller can tell the reason. Its encryption argument is 0, yet the request
  // goes out with flag 1.
  EXPECT_FALSE(vumogetconnhelp_once(kLo1, port_, 1000000, 0, "user", kCanary, 2, 2, ids, &answer, &code));
  EXPECT_EQ(code, 5001u);
  for (auto& t : threads_) t.join();
  threads_.clear();
  ASSERT_EQ(tcp_requests_.size(), 1u);
  EXPECT_EQ(tcp_requests_[0].flag, 1u);  // always encrypted
  GetConnHelp_RpcRequest req{};
  const char* err = nullptr;
  ASSERT_TRUE(vumo_msg_decode(VUMO_MSG_GetConnHelp_RpcRequest, &req,
                              reinterpret_cast<const uint8_t*>(tcp_requests_[0].body.data()),
                              tcp_requests_[0].body.size(), &err));
  EXPECT_EQ(req.req_id_count, 2u);
  EXPECT_STREQ(req.req_id[1], "DEV2");
  ServeTcp([](const Header& h) {
    GetConnHelp_RpcResponse r{};
    r.help_entries_count = 1;
    strcpy(r.help_entries[0].entry_text51, "DEV1");
    strcpy(r.help_entries[0].local_ip, "192.168.0.5");
    return V1("GetConnHelp", 2, 0, Body(VUMO_MSG_GetConnHelp_RpcResponse, &r), h.trans_id, h.flag);
  });
  code = 0;
  EXPECT_TRUE(vumogetconnhelp_once(kLo1, port_, 1000000, 0, "user", kCanary, 2, 2, ids, &answer, &code));
  EXPECT_EQ(answer.help_entries_count, 1u);
  EXPECT_STREQ(answer.help_entries[0].local_ip, "192.168.0.5");
}

TEST_F(SrvDir, GetServWithPasswordAuthGivesUpAfterOneConnectAndOthersRetryWhileRunning) {
  // With the listener gone, TCP connects to this port are refused, and no thread answers on UDP,
  // so each round fails. The -1 keeps TearDown from closing a descriptor number that may have been
  // reused.
  close(tcp_);
  tcp_ = -1;
  const uint32_t kinds[1] = {1};
  c2sGetServ_RpcResponse answer{};
  // Called on the test's own thread, so endless retries for auth type 2 would hang the test here.
  EXPECT_FALSE(vumogetsrv(kLo1, port_, 200000, 0, &answer, 2, "d", nullptr, "u", kCanary, 1, kinds));
  // The running flag is what keeps the auth type 1 call in its retry loop; clearing it below is
  // how the loop is ended.
  vumo_lib_set_running(true);
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_FALSE(vumogetsrv(kLo1, port_, 200000, 0, &answer, 1, "d", "h", nullptr, nullptr, 1, kinds));
    done = true;
  });
  EXPECT_FALSE(vyrtest::WaitUntil([&] { return done.load(); }, 500));  // still retrying
  vumo_lib_set_running(false);
  // The thread writes to answer and done on this stack, so it has to be finished before the test
  // returns.
  t.join();
  EXPECT_TRUE(done.load());
}

TEST_F(SrvDir, PutNatInfoReadsTheUpnpPermission) {
  ServeUdp([](const Header& h) {
    PutNatInfo_RpcResponse r{};
    r.has_upnp_use = true;
    r.upnp_use = 1;
    return V1("PutNatInfo", 2, 0, Body(VUMO_MSG_PutNatInfo_RpcResponse, &r), h.trans_id, h.flag);
  });
  // The start value 9 is neither of the usual flag values, so the 1 checked below must have been
  // written from the response.
  uint8_t use = 9;
  EXPECT_TRUE(vumoputnatinfo(kLo1, port_, 1000000, 0, 2, "d", nullptr, "u", kCanary, 1, 0x0A000001, 1, 8080, 3,
                             0xC0A80002, 5000, 0x01020304, 6000, &use));
  EXPECT_EQ(use, 1);
  EXPECT_FALSE(vumoputnatinfo(kLo1, port_, 1000000, 0, 5, "d", nullptr, "u", kCanary, 0, 0, 0, 0, 3, 0, 0, 0, 0,
                              &use));
}

// A scripted NAT: the first server (127.0.0.1) answers NatOne; checks come
// from the first server's second port or from the second server
// (127.0.0.2); the second server answers NatGetInfo.
struct NatScript {
  const char* name;
  bool answer_one = true;
  const char* outside_ip = "1.2.3.4";
  uint32_t outside_port = 4000;
  // Chooses the socket that sends the check: the second server's announced port, a fresh port on
  // that server's address, the first server's announced second port, or the port that NatOne was
  // sent to.
  enum Check { kNone, kOtherRight, kOtherWrongPort, kSameRight, kSameWrongPort } check = kNone;
  // What the second server reports for the NatGetInfo request, compared with NatOne: nothing, the
  // same address and port, the port plus one, or another address.
  enum Stage2 { kSilent, kSame, kOtherPort, kOtherIp } stage2 = kSilent;
  bool check_first = false;  // the check comes before the NatOne answer
  uint32_t code = 0;
  bool result = true;
  int nat_type = -1;
};

class NatProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    nat1_ = BindUdp(kLo1, 0);
    nat1b_ = BindUdp(kLo1, 0);  // the first server's second port
    nat2_ = BindUdp(kLo2, 0);
    probe_ = BindUdp(kLo1, 0);
    // Shortens the wait for each NatGetInfo answer, which matters for the scripts where the second
    // server stays silent. The setting is global, and TearDown sets it to 500000.
    vumonatcheck_set_stage2_wait(200000);
  }
  void TearDown() override {
    // The script thread loops until stop_ is set, so joining it without this would block for good.
    stop_ = true;
    for (auto& t : threads_) t.join();
    for (int fd : {nat1_, nat1b_, nat2_, probe_}) close(fd);
    vumonatcheck_set_stage2_wait(500000);
  }
  void Run(const NatScript& s) {
    stop_ = false;
    getinfo_ = 0;
    // The script is copied into the thread, together with this for the sockets and counters. One
    // thread plays both servers, so the order of its sends is fixed.
    threads_.emplace_back([this, s] {
      Datagram d;
      if (!ReceiveOn(nat1_, &d, 3000)) return;
      Header h = ReadV1(d.bytes);
      const uint32_t probe_port = ntohs(d.from.sin_port);
      NatOne_RpcResponse r{};
      strcpy(r.outside_ip, s.outside_ip);
      r.outside_port = s.outside_port;
      // The answer names the ports of nat1b_ and nat2_. These are the senders that count as right
      // in the switch below.
      r.nat_port2 = PortOf(nat1b_);
      strcpy(r.addr2.ip2, "127.0.0.2");
      r.addr2.p2 = PortOf(nat2_);
      NatCheckData_RpcRequest c{};
      strcpy(c.write_body, "NatCheckData");
      // The check is a request the probe did not ask for, so it carries NatOne's transaction id to
      // tie it to this run.
      std::string check = V1("NatCheckData", 1, 0, Body(VUMO_MSG_NatCheckData_RpcRequest, &c), h.trans_id, h.flag);
      std::string one = V1("NatOne", 2, s.code, Body(VUMO_MSG_NatOne_RpcResponse, &r), h.trans_id, h.flag);
      if (s.answer_one && !s.check_first) SendTo(nat1_, one, kLo1, probe_port);
      int other_wrong = -1;
      switch (s.check) {
        case NatScript::kOtherRight: SendTo(nat2_, check, kLo1, probe_port); break;
        case NatScript::kSameRight: SendTo(nat1b_, check, kLo1, probe_port); break;
        case NatScript::kSameWrongPort: SendTo(nat1_, check, kLo1, probe_port); break;
        case NatScript::kOtherWrongPort:
          other_wrong = BindUdp(kLo2, 0);
          // The socket can be closed directly after this, because sendto has already handed the
          // datagram to the kernel.
          SendTo(other_wrong, check, kLo1, probe_port);
          close(other_wrong);
          break;
        case NatScript::kNone: break;
      }
      if (s.answer_one && s.check_first) SendTo(nat1_, one, kLo1, probe_port);
      while (!stop_) {
        Datagram g;
        // The short wait lets the loop notice stop_ within about 20 ms.
        if (!ReceiveOn(nat2_, &g, 20)) continue;
        Header gh = ReadV1(g.bytes);
        // NatGetInfo uses NatOne's transaction id plus 3, so 100 would be followed by 103.
        // Requests left over from an earlier script do not match and are skipped.
        if (gh.method != "NatGetInfo" || gh.trans_id != h.trans_id + 3) continue;
        // Counted before the silent case is left, so that a test can see how often an unanswered
        // request was repeated.
        ++getinfo_;
        if (s.stage2 == NatScript::kSilent) continue;
        NatGetInfo_RpcResponse gi{};
        strcpy(gi.outside_ip, s.stage2 == NatScript::kOtherIp ? "5.6.7.8" : s.outside_ip);
        // For kOtherPort the second server reports 4001 where NatOne reported 4000. A mapping that
        // changes with the destination is the mark of a symmetric NAT.
        gi.outside_port = s.stage2 == NatScript::kOtherPort ? s.outside_port + 1 : s.outside_port;
        SendTo(nat2_, V1("NatGetInfo", 2, 0, Body(VUMO_MSG_NatGetInfo_RpcResponse, &gi), gh.trans_id, gh.flag), kLo1,
               ntohs(g.from.sin_port));
      }
    });
  }

  int nat1_ = -1, nat1b_ = -1, nat2_ = -1, probe_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> getinfo_{0};
  std::vector<std::thread> threads_;
};

TEST_F(NatProbe, EveryOutcomeOfTheDecisionTree) {
  // A check from an unannounced port of the second server leaves the type at -1 once NatOne has
  // answered. If the same check arrives first, it gives FULL_CONE, because the announced ports
  // come with the NatOne answer and the address alone decides.
  NatScript scripts[] = {
      {.name = "nothing answers", .answer_one = false, .nat_type = UDP_BLOCKED},
      {.name = "outside is local", .outside_ip = "127.0.0.1", .nat_type = OPEN_IP},
      {.name = "check from the second server", .check = NatScript::kOtherRight, .nat_type = FULL_CONE},
      {.name = "check from another port", .check = NatScript::kOtherWrongPort, .nat_type = -1},
      {.name = "another address checked before NatOne answered", .check = NatScript::kOtherWrongPort,
       .check_first = true, .nat_type = FULL_CONE},
      {.name = "check from the first server's second port", .check = NatScript::kSameRight,
       .nat_type = RESTRICTED_CONE},
      {.name = "check from the first server's own port", .check = NatScript::kSameWrongPort, .nat_type = -1},
      {.name = "stage 2 sees the same", .stage2 = NatScript::kSame, .nat_type = RESTRICTED_PORT_CONE},
      {.name = "stage 2 sees another port", .stage2 = NatScript::kOtherPort, .nat_type = SYMMETRIC_NAT},
      {.name = "stage 2 sees another address", .stage2 = NatScript::kOtherIp, .nat_type = DYNAMIC_IP},
      {.name = "stage 2 silent", .stage2 = NatScript::kSilent, .nat_type = SYMMETRIC_NAT},
      {.name = "NatOne with a code", .code = 4, .result = false, .nat_type = -1},
  };
  for (const NatScript& s : scripts) {
    SCOPED_TRACE(s.name);
    Run(s);
    vumovideo_natinfo info{};
    // The local address has to be the loopback one, so that the script whose outside address
    // equals it is classed as OPEN_IP.
    info.local_ip = kLo1;
    info.local_port = PortOf(probe_);
    EXPECT_EQ(vumonatcheck(probe_, 700, 1000000, 1, &info, kLo1, PortOf(nat1_), 2, "d", nullptr, "u", kCanary),
              s.result);
    EXPECT_EQ(info.nat_type, s.nat_type);
    // The outside address is known only from a NatOne answer with code 0, so the scripts without
    // one skip these checks.
    if (s.answer_one && s.code == 0) {
      EXPECT_EQ(info.outside_ip, vumo_ntohl(vumo_inet_addr(s.outside_ip)));
      EXPECT_EQ(info.outside_port, s.outside_port);
    }
    if (std::string(s.name) == "stage 2 silent") {
      // A silent second server is asked four times before the probe settles on SYMMETRIC_NAT.
      EXPECT_EQ(getinfo_.load(), 4);
    }
    // The old thread has to end before the next Run, which sets stop_ back to false; otherwise
    // both would read from the same server sockets.
    stop_ = true;
    for (auto& t : threads_) t.join();
    threads_.clear();
    // Drain what the probe did not read.
    Datagram d;
    // The same probe socket serves all the scripts, so a late check or answer left in its queue
    // could be taken for one of the next script.
    while (ReceiveOn(probe_, &d, 0)) {
    }
  }
  vumovideo_natinfo info{};
  // With server address 0 the probe reports NETWORK_NOT_AVAILABLE as its finding. The call itself
  // still succeeds, unlike the case where NatOne returns a code.
  EXPECT_TRUE(vumonatcheck(probe_, 1, 100000, 1, &info, 0, 1, 2, "d", nullptr, "u", kCanary));
  EXPECT_EQ(info.nat_type, NETWORK_NOT_AVAILABLE);
}

}  // namespace
