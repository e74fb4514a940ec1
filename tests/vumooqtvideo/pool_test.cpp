// The connection pool against the loopback device fake: one node per device,
// the public record, queues and the writer's order, heartbeats on a fake
// clock, the reader's length bounds, abort reports and replacement, and the
// choice of connection without information.
#include "vumo_pool.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <string.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_device.h"
#include "support/held_port.h"
#include "support/fake_tick.h"
#include "support/proc_usage.h"
#include "support/test_user.h"
#include "support/wait.h"
#include "vumo_conn.h"
#include "vumo_infopool.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"
#include "vumo_settings.h"
#include "vumooqtvideo.h"

using namespace vumofake;

namespace {

// Atomic because the pool's threads raise it through OnAbort while the test thread polls it with
// WaitUntil.
std::atomic<int> g_aborts{0};
std::atomic<vumo_pool_node*> g_aborted{nullptr};

void OnAbort(void*, vumo_pool_node* node) {
  ++g_aborts;
  g_aborted.store(node);
}
std::atomic<int> g_replaces{0};
void OnReplace(void*, vumo_pool_node*) { ++g_replaces; }

using procusage::Threads;

// The key handed to the pool: the id at offset 0 and the second text at offset 49. Zero-filled
// bytes supply the terminators, so an id has to stay under 49 characters. Both texts used are 15
// characters long, which makes 16 bytes with the zero.
struct Record {
  uint8_t bytes[VUMO_POOL_RECORD_SIZE] = {};
  explicit Record(const std::string& id, const char* extra = "extra-16-bytes!") {
    memcpy(bytes, id.c_str(), id.size());
    memcpy(bytes + 49, extra, strlen(extra));
  }
};

// Bound and never read, and held: nobody answers, and no other test takes it.
uint16_t ClosedUdpPort() { return static_cast<uint16_t>(vyrtest::ProcessDeadPort(SOCK_DGRAM)); }

// The message struct is one per thread and is overwritten by the next call; only its data is a
// fresh heap block. A successful send takes over that block, so the tests free it themselves only
// when a send is refused.
vumo_pool_msg* Msg(const std::string& bytes) {
  static thread_local vumo_pool_msg m;
  m.length = static_cast<uint32_t>(bytes.size());
  m.data = static_cast<uint8_t*>(vumomalloc(bytes.size()));
  memcpy(m.data, bytes.data(), bytes.size());
  return &m;
}

class Pool : public ::testing::Test {
 protected:
  // Runs before each test. The counters are cleared before the pool starts, so nothing reported
  // during an earlier test's teardown is counted in this one.
  void SetUp() override {
    vumo_lib_set_running(true);
    // Mode 1 serves the tests that find their device in the LAN list; those that need a directory
    // server switch to mode 0 themselves.
    lib_vumo_set_mode(1);
    g_aborts = 0;
    g_aborted = nullptr;
    ASSERT_EQ(vumovideoconn_pool_init(), 0);
    vumovideoconn_pool_setabort_callback(OnAbort);
    vumovideoconn_pool_setreplace_callback(OnReplace);
  }
  // Several tests return with their node still open, so the deinit has to end those connections
  // too and still answer 0. The fake devices are locals of the test body and are already gone by
  // then.
  void TearDown() override {
    EXPECT_EQ(vumooqtconnpool_deinit(), 0);
    // Undoes the short unit set by the management thread test, so that later tests do not inherit
    // it.
    vumovideoconn_pool_set_mgmt_unit_us(3000000);
    vumo_lib_set_running(false);
    lib_vumo_set_mode(0);
    vumo_lib_clear_userinfo();
  }
  // A device id of its own per test: the LAN list keeps the first entry.
  std::string Lan(const FakeDevice& dev, const char* ver = "0.0.9") {
    static int serial = 0;
    std::string id = "POOLDEV-" + std::to_string(++serial);
    searchdevice_info info{};
    strcpy(info.device_id, id.c_str());
    strcpy(info.ip, "127.0.0.2");
    info.p2pport = dev.port();
    strcpy(info.sn, ver);
    // Feeding the search callback directly takes the place of a device answering a LAN search; the
    // pool then finds the address and port under this id.
    vumooqtlocalsearch_adv_callback(0, &info);
    return id;
  }
  // Each call advertises a new id, so the pool has no node to share and must open a connection.
  // The code starts at -1, so a 0 can only come from the pool.
  vumo_pool_node* Connect(FakeDevice& dev, std::string* id) {
    *id = Lan(dev);
    Record rec(*id);
    int32_t code = -1;
    vumo_pool_node* node = vumovideoconn_pool_conn(rec.bytes, &code);
    EXPECT_EQ(code, 0);
    return node;
  }
};

TEST_F(Pool, OneNodePerDeviceCarriesTrafficAndLeavesNothingBehind) {
  // Both baselines are taken after SetUp has started the pool and before the fake device exists.
  // The inner scope destroys the device before they are compared again.
  const int fds = procusage::OpenDescriptors();
  const int threads = Threads();
  {
    FakeDevice dev("127.0.0.2", DeviceOptions{});
    std::string id;
    vumo_pool_node* node = Connect(dev, &id);
    ASSERT_NE(node, nullptr);
    Record rec(id);
    int32_t code = -1;
    // A second request with an equal record returns the existing node, and the device still counts
    // a single session.
    EXPECT_EQ(vumovideoconn_pool_conn(rec.bytes, &code), node);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(dev.sessions(), 1);
    EXPECT_EQ(vumovideoconn_pool_find_conn(rec.bytes, &code), node);
    EXPECT_EQ(vumovideoconn_pool_node_kind(node), VUMO_POOL_KIND_LOCAL);
    // Same id, different bytes at offset 49: the lookup compares both parts, so this is another
    // key and answers 5013.
    Record other(id, "another-16-byte");
    EXPECT_EQ(vumovideoconn_pool_find_conn(other.bytes, &code), nullptr);
    EXPECT_EQ(code, 5013);

    vumo_pool_pubrec pub{};
    ASSERT_EQ(vumovideoconn_pool_query_conn(rec.bytes, &pub), 0);
    EXPECT_EQ(pub.conn.conn_mode, VUMO_CONN_MODE_LOCAL);
    EXPECT_EQ(pub.conn.peer_port, dev.port());
    EXPECT_EQ(pub.conn.frame_key_flag, 1);
    EXPECT_NE(pub.connect_time, 0u);
    EXPECT_EQ(vumovideoconn_pool_query_conn(other.bytes, &pub), -1);

    // Every accepted type reaches the device; a picture is refused.
    RpcBody body{};
    DevDef_RpcRequest_encode(&body, 3);
    const std::string cmd = Frame("DevDef", 1, 11, body);
    const std::map<uint32_t, std::string> sent = {{VUMO_POOL_MSG_RPC, cmd},
                                                  {VUMO_POOL_MSG_AUDIO, Unit(VUMO_POOL_MSG_AUDIO, 100, 'a')},
                                                  {VUMO_POOL_MSG_EXTEND, Unit(VUMO_POOL_MSG_EXTEND, 60, 'e')},
                                                  {VUMO_POOL_MSG_VIDEO, Unit(VUMO_POOL_MSG_VIDEO, 5000, 'v')},
                                                  {VUMO_POOL_MSG_DATA, Unit(VUMO_POOL_MSG_DATA, 700, 'd')}};
    for (const auto& [type, bytes] : sent) ASSERT_EQ(vumovideoconn_pool_send(node, type, Msg(bytes)), 0);
    // The refused message stays with the caller, which is why its data is freed here and the
    // accepted ones are not.
    vumo_pool_msg* picture = Msg("xxxx");
    EXPECT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_PICTURE, picture), -1);
    vumofree(picture->data);
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.Units().size() == sent.size(); }));
    // The units are searched for rather than compared by position, because the writer orders them
    // by type and not by time of queueing.
    for (const auto& [type, bytes] : sent) {
      std::vector<std::string> units = dev.Units();
      EXPECT_NE(std::find(units.begin(), units.end(), bytes), units.end()) << type;
    }
    // The device has received all that was queued, yet the answer is 2048, so this figure is not
    // the number of units waiting.
    EXPECT_EQ(vumovideoconn_pool_getqueuecount(node), 2048);

    // Units from the device come out whole; an empty queue answers 5014.
    vumo_pool_msg* none = vumovideoconn_pool_recv(node, &code);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(code, 5014);
    // At 300000 bytes the unit arrives over many reads; recv must keep answering null until the
    // reader has put the whole of it together.
    const std::string media = Unit(VUMO_POOL_MSG_VIDEO, 300000, 'x');
    ASSERT_TRUE(dev.Send(media));
    vumo_pool_msg* got = nullptr;
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return (got = vumovideoconn_pool_recv(node, &code)) != nullptr; }));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got->data), got->length), media);
    // A received message belongs to the caller in two blocks, the data and the struct, and the
    // data must be freed first, while its pointer can still be read.
    vumofree(got->data);
    vumofree(got);
    // Polled because the byte count may be updated later than the unit is handed out. The
    // comparison is >= since other traffic, such as heartbeats, may be counted as well.
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      vumovideoconn_pool_query_conn(rec.bytes, &pub);
      return pub.total_bytes >= media.size();
    }));

    EXPECT_EQ(vumovideoconn_pool_close(node), 0);
    EXPECT_EQ(vumovideoconn_pool_find_conn(rec.bytes, &code), nullptr);
    EXPECT_EQ(vumovideoconn_pool_recv(nullptr, &code), nullptr);
    EXPECT_EQ(code, 5015);
    // A close asked for by the caller is not reported as an abort.
    EXPECT_EQ(g_aborts.load(), 0);
  }
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return procusage::OpenDescriptors() <= fds && Threads() <= threads; }))
      << procusage::OpenDescriptors() << "/" << fds << " " << Threads() << "/" << threads;
}

TEST_F(Pool, TheWriterSendsCommandsThenAudioThenVideoThenData) {
  FakeDevice dev("127.0.0.2", DeviceOptions{});
  std::string id;
  vumo_pool_node* node = Connect(dev, &id);
  ASSERT_NE(node, nullptr);
  // A unit larger than every socket buffer holds the writer inside its send
  // while the device reads nothing; then the queues fill.
  dev.set_paused(true);
  const std::string blocker = Unit(VUMO_POOL_MSG_VIDEO, 24u << 20, 'b');
  ASSERT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_VIDEO, Msg(blocker)), 0);
  // Pending bytes at the device prove that the writer has already taken the blocker from its
  // queue. Without this wait the commands queued below could be sent ahead of it.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.PendingBytes() > 16384; }));
  auto queue = [&](uint32_t type, int count, char tag) {
    for (int i = 0; i < count; ++i) {
      std::string u = Unit(type, 50, tag);
      // Byte 4 is the first one after the 4-byte header. Changing it makes the units of one type
      // distinct: '0' for the first, '=' for the fourteenth.
      u[4] = static_cast<char>('0' + i);
      ASSERT_EQ(vumovideoconn_pool_send(node, type, Msg(u)), 0);
    }
  };
  // Queued in the reverse of the expected sending order, so a writer that merely sent in order of
  // arrival would fail the test.
  queue(VUMO_POOL_MSG_DATA, 9, 'd');
  queue(VUMO_POOL_MSG_VIDEO, 14, 'v');
  queue(VUMO_POOL_MSG_AUDIO, 8, 'a');
  RpcBody body{};
  DevDef_RpcRequest_encode(&body, 1);
  const std::string cmd1 = Frame("DevDef", 1, 21, body), cmd2 = Frame("DevDef", 1, 22, body);
  ASSERT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_RPC, Msg(cmd1)), 0);
  ASSERT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_RPC, Msg(cmd2)), 0);
  dev.set_paused(false);
  // One blocker, 2 commands, 8 audio, 14 video and 9 data units make 34. The longer limit allows
  // for the 24 MiB of the blocker.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.Units().size() == 1 + 2 + 8 + 14 + 9; }, 20000))
      << dev.Units().size();
  std::string order;
  for (const std::string& u : dev.Units()) {
    // The top three bits of the header hold the type and the rest the length. The blocker's first
    // byte is 0x41: shifted right by 5 it gives 2, video, while the low bit belongs to the length.
    const uint32_t type = static_cast<uint8_t>(u[0]) >> 5;
    order += type == 0 ? 'c' : type == 1 ? 'a' : type == 2 ? (u.size() > 1000 ? 'B' : 'v') : 'd';
  }
  // The burst the blocker began runs to 12 video units; then the commands,
  // the audio (7, a new pass, the eighth), the rest of the video, the data.
  EXPECT_EQ(order, "B" + std::string(11, 'v') + "cc" + std::string(8, 'a') + "vvv" + std::string(9, 'd'));
  // The burst fills indexes 0 to 11, so the commands sit at 12 and 13, in the order they were
  // queued.
  EXPECT_EQ(dev.Units()[12], cmd1);
  EXPECT_EQ(dev.Units()[13], cmd2);
  EXPECT_EQ(g_aborts.load(), 0);
}

TEST_F(Pool, NineUnansweredHeartbeatsAbortOnce) {
  // Created before the connection, so that the node's heartbeat timing runs on the fake clock from
  // its start.
  FakeTick tick;
  DeviceOptions o;
  o.answer_heartbeats = false;
  FakeDevice dev("127.0.0.2", o);
  std::string id;
  vumo_pool_node* node = Connect(dev, &id);
  ASSERT_NE(node, nullptr);
  vumovideoconn_pool_setuserdata(node, &dev);
  for (int sent = 1; sent <= 9; ++sent) {
    // The clock moves only after the heartbeat for this step has arrived; moving it earlier could
    // merge two intervals into one heartbeat and spoil the count.
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.heartbeats() == sent; })) << sent;
    EXPECT_EQ(g_aborts.load(), 0);
    tick.Advance(4000);
  }
  // The advance after the ninth heartbeat brings the abort in place of a tenth heartbeat, hence
  // the count of 9 below.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 1; }));
  EXPECT_EQ(g_aborted.load(), node);
  EXPECT_EQ(dev.heartbeats(), 9);
  // Gives an aborted node one more interval in which it could wrongly report again; the count is
  // checked after the close.
  tick.Advance(4000);
  int32_t code = 0;
  EXPECT_EQ(vumovideoconn_pool_recv(node, &code), nullptr);
  EXPECT_EQ(code, 8035);
  vumo_pool_msg* m = Msg("abcd");
  EXPECT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_RPC, m), -1);
  vumofree(m->data);
  // The user data outlives the abort, so a callback's receiver can still find its own object from
  // the node.
  EXPECT_EQ(vumovideoconn_pool_getuserdata(node, &code), &dev);
  // Once the close has joined the node's threads no abort can follow.
  EXPECT_EQ(vumovideoconn_pool_close(node), 0);
  EXPECT_EQ(g_aborts.load(), 1);
}

TEST_F(Pool, HeartbeatAnswersFillThePublicRecordAndTurnOnFlowAcknowledgement) {
  FakeTick tick;
  FakeDevice dev("127.0.0.2", DeviceOptions{});
  std::string id;
  vumo_pool_node* node = Connect(dev, &id);
  ASSERT_NE(node, nullptr);
  Record rec(id);
  vumo_pool_pubrec pub{};
  // The answer arrives on the node's own threads, so the record is queried again on each poll
  // until the user list is filled.
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    vumovideoconn_pool_query_conn(rec.bytes, &pub);
    return pub.user_count == 2;
  }));
  EXPECT_EQ(pub.hb_number, 77u);
  EXPECT_EQ(pub.hb_option, 88u);
  EXPECT_STREQ(pub.user_ids[0], "user-a");
  EXPECT_STREQ(pub.user_ids[1], "user-b");
  EXPECT_EQ(pub.user_flags[0], 1);
  EXPECT_EQ(pub.user_flags[1], 0);
  EXPECT_LT(pub.latency, 1000u);
  // The answer's header version ("0.0.2") turned flow acknowledgement on: every
  // tenth media unit brings a "." back.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(dev.Send(Unit(VUMO_POOL_MSG_VIDEO, 200)));
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    int dots = 0;
    // The acknowledgement is a type 0 unit of length 5: the 4 header bytes, which the length
    // includes, and the dot. The explicit size is needed because the text begins with zero bytes,
    // where a plain C string would end. Thirty units at one dot per ten give 3.
    for (const std::string& u : dev.Units()) dots += u == std::string("\x00\x00\x00\x05.", 5);
    return dots == 3;
  }));
}

TEST_F(Pool, UnitLengthsOutOfBoundsBreakTheConnectionOnce) {
  // The two lengths are 3, less than the 4-byte header that the length itself covers, and
  // 0x200039, which is 2 MiB plus 57. The 64 bytes that follow give the reader something to go on
  // with if it failed to stop.
  for (const std::string& head : {std::string("\x00\x00\x00\x03", 4), std::string("\x00\x20\x00\x39", 4)}) {
    // SetUp runs once per test and not once per loop pass, so the second pass would otherwise
    // start at 1.
    g_aborts = 0;
    FakeDevice dev("127.0.0.2", DeviceOptions{});
    std::string id;
    vumo_pool_node* node = Connect(dev, &id);
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(dev.Send(head + std::string(64, 'z')));
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 1; }));
    // Once the close has joined the node's threads no abort can follow.
    EXPECT_EQ(vumovideoconn_pool_close(node), 0);
    EXPECT_EQ(g_aborts.load(), 1);
  }
}

TEST_F(Pool, AReplacedConnectionKeepsItsNode) {
  FakeDevice dev("127.0.0.2", DeviceOptions{});
  std::string id;
  vumo_pool_node* node = Connect(dev, &id);
  ASSERT_NE(node, nullptr);
  dev.Drop();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 1; }));
  int32_t code = -1;
  // The same pointer comes back, so code that holds the node can go on using it; only the
  // connection beneath it is new.
  EXPECT_EQ(vumovideoconn_pool_replace(node, &code), node);
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.sessions() == 2; }));
  vumo_pool_msg* m = Msg(Unit(VUMO_POOL_MSG_DATA, 10, 'r'));
  ASSERT_EQ(vumovideoconn_pool_send(node, VUMO_POOL_MSG_DATA, m), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return dev.Units().size() == 1; }));
  EXPECT_EQ(vumovideoconn_pool_replace(nullptr, &code), nullptr);
  EXPECT_EQ(code, 5015);
}

TEST_F(Pool, WithoutInformationTheChoiceFailsWithItsCode) {
  // An id that was never advertised, so the LAN list has no entry for it.
  Record rec("NOWHERE-1");
  int32_t code = -1;
  EXPECT_EQ(vumovideoconn_pool_conn(rec.bytes, &code), nullptr);
  EXPECT_EQ(code, 5004);
  // No account has been set yet, so mode 0 stops at 5002 before any server is asked. SetTestUser
  // must therefore stay below this check.
  lib_vumo_set_mode(0);
  EXPECT_EQ(vumovideoconn_pool_conn(rec.bytes, &code), nullptr);
  EXPECT_EQ(code, 5002);
  // Online with an account, no store and a directory that refuses: five
  // connection-help tries, then none.
  SetTestUser();
  vumovideo_setsrvip("127.0.0.1");
  EXPECT_EQ(vumovideoconn_pool_conn(rec.bytes, &code), nullptr);
  EXPECT_EQ(vumovideoconn_pool_find_conn(rec.bytes, &code), nullptr);
  // This 5013 is the lookup's answer, which has replaced the code of the connect above. It shows
  // that the failed attempt left no node behind.
  EXPECT_EQ(code, 5013);
  // A local device failing in online mode answers the relay's outcome.
  DeviceOptions refused;
  // The device accepts the session and then refuses the login, which is why one session is counted
  // although the connect fails.
  refused.auth_code = 9;
  FakeDevice dev("127.0.0.2", refused);
  Record lan(Lan(dev));
  EXPECT_EQ(vumovideoconn_pool_conn(lan.bytes, &code), nullptr);
  EXPECT_EQ(dev.sessions(), 1);
  EXPECT_NE(code, 0);
}

// A directory server that answers one GetConnHelp with the relays given.
class FakeDirectory {
 public:
  FakeDirectory(uint16_t relay1_port, uint16_t relay2_port) {
    // The socket is open and its port known before the thread starts, so a test can pass port() on
    // as soon as the constructor returns.
    fd_ = vumocreatetcpsrvsock(&port_);
    thread_ = std::thread([this, relay1_port, relay2_port] {
      uint32_t wait = 10000000;
      // With no client the thread ends after this wait, so the join in the destructor cannot hang.
      if (vumoselect(fd_, &wait) != 1) return;
      int c = accept(fd_, nullptr, nullptr);
      uint8_t buf[1200];
      uint32_t w = 5000000;
      vumo_rpc_Header h;
      RpcBody body;
      int n = vumoselect(c, &w) == 1 ? vumorecvtcpmsg(c, buf, sizeof buf) : -1;
      if (n > 0 && Open(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), &h, &body)) {
        GetConnHelp_RpcResponse r{};
        r.help_entries_count = 1;
        ConnHelpEntry& e = r.help_entries[0];
        // The entry names this id whatever was asked for. The management test connects as MGMT-1
        // on the strength of the same answer.
        strcpy(e.entry_text51, "HELPED-1");
        strcpy(e.peer_ip50, "0.0.9");
        strcpy(e.peer_ip20, "127.0.0.9");
        // The first relay is this address with peer_port23, the second is peer_ip25 with
        // peer_port26. The tests pass 0 as the second port, so only the first can connect.
        strcpy(e.peer_ip22, "127.0.0.3");
        e.peer_port23 = relay1_port;
        e.has_peer_ip25 = true;
        strcpy(e.peer_ip25, "127.0.0.3");
        e.has_peer_port26 = true;
        e.peer_port26 = relay2_port;
        RpcBody out;
        Encode(VUMO_MSG_GetConnHelp_RpcResponse, &r, &out);
        // The answer repeats the request's transaction id, by which the client can match the two.
        const std::string f = Frame("GetConnHelp", 2, h.trans_id, out);
        // Counted before the answer: the pool may be done before this thread runs on.
        requests_ = 1;
        vumosendtcpmsg(c, f.data(), static_cast<int>(f.size()));
      }
      uint32_t linger = 500000;
      // Waits for the client to close or send before closing this end, so that the answer is not
      // cut off by an early close.
      vumoselect(c, &linger);
      close(c);
    });
  }
  ~FakeDirectory() {
    // The thread uses the listening socket, so it is joined before the descriptor is closed.
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

DeviceOptions RelayOptions() {
  DeviceOptions o;
  o.relay = true;
  return o;
}

// Online and signed in, with `dir` as the server that gives connection help;
// then the pool's connection for `id` (null when it failed, with its code).
vumo_pool_node* ConnectThroughDirectory(const FakeDirectory& dir, const char* id) {
  lib_vumo_set_mode(0);
  SetTestUser();
  vumovideo_setsrvip("127.0.0.1");
  vumo_lib_set_srv_port(dir.port());
  Record rec(id);
  int32_t code = -1;
  vumo_pool_node* node = vumovideoconn_pool_conn(rec.bytes, &code);
  // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
  // that returns one. Callers assert on the node themselves.
  EXPECT_NE(node, nullptr) << code;
  return node;
}

TEST_F(Pool, WithoutStoredRelaysConnectionHelpFindsThemAndTheRelayConnects) {
  FakeDevice relay("127.0.0.3", RelayOptions());
  FakeDirectory dir(relay.port(), 0);
  vumo_pool_node* node = ConnectThroughDirectory(dir, "HELPED-1");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(vumovideoconn_pool_node_kind(node), VUMO_POOL_KIND_RELAY);
  EXPECT_EQ(dir.requests(), 1);
  EXPECT_EQ(vumo_lib_srv_port(), dir.port());  // the port that answered stays
  vumo_pool_pubrec pub{};
  ASSERT_EQ(vumovideoconn_pool_query_conn(Record("HELPED-1").bytes, &pub), 0);
  EXPECT_EQ(pub.conn.conn_mode, VUMO_CONN_MODE_RELAY);
  EXPECT_EQ(pub.conn.peer_port, relay.port());
  EXPECT_EQ(vumovideoconn_pool_close(node), 0);
}

// A directory that answers c2sGetServ over UDP with one relay (kind 3).
class FakeServDirectory {
 public:
  explicit FakeServDirectory(uint16_t relay_port) {
    // The number is 127.0.0.1. Port 0 lets the system choose a free port, which getsockname then
    // reads back.
    fd_ = vumocreateudpsock(0x7F000001, 0);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, relay_port] {
      uint8_t buf[1500];
      while (!stop_.load()) {
        // The short wait makes the loop look at stop_ often, so the destructor is not held up.
        // Unlike the TCP directory, this one answers any number of requests.
        uint32_t wait = 50000;
        if (vumoselect(fd_, &wait) != 1) continue;
        uint32_t ip;
        uint16_t port;
        int n = vumorecvudpmsg(fd_, buf, sizeof buf, &ip, &port);
        vumo_rpc_Header h;
        RpcBody body;
        if (n <= 0 || !Open(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), &h, &body)) continue;
        c2sGetServ_RpcResponse r{};
        r.srvs_count = 2;
        // An entry of another kind, placed first and without a port: the client has to choose by
        // type and not simply take the first.
        r.srvs[0].srv_type = 2;
        strcpy(r.srvs[0].srv_ip, "127.0.0.9");
        r.srvs[1].srv_type = 3;
        strcpy(r.srvs[1].srv_ip, "127.0.0.3");
        r.srvs[1].srv_port = relay_port;
        r.srvs[1].has_srv_text9 = true;
        strcpy(r.srvs[1].srv_text9, "0.0.9");
        RpcBody out;
        Encode(VUMO_MSG_c2sGetServ_RpcResponse, &r, &out);
        // The answer takes over the request's encryption flag as well as its transaction id.
        const std::string f = Frame("c2sGetServ", 2, h.trans_id, out, 0, h.encrypt_flag);
        // Counted before the answer: the pool may be done before this thread runs on.
        ++requests_;
        vumosendudpmsg(fd_, f.data(), static_cast<int>(f.size()), ip, port);
      }
    });
  }
  ~FakeServDirectory() {
    stop_.store(true);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  int requests() const { return requests_.load(); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST_F(Pool, TheManagementThreadOffersABetterConnectionForAnAbortedRelay) {
  // The pool from SetUp is stopped first, so that the new unit is in place before the management
  // thread starts. The callbacks are not registered again: the counts below rely on their
  // outliving the deinit.
  ASSERT_EQ(vumooqtconnpool_deinit(), 0);
  vumovideoconn_pool_set_mgmt_unit_us(20000);  // a unit of about 100 ms
  ASSERT_EQ(vumovideoconn_pool_init(), 0);
  FakeDevice relay("127.0.0.3", RelayOptions());
  FakeDirectory dir(relay.port(), 0);
  vumo_pool_node* node = ConnectThroughDirectory(dir, "MGMT-1");
  ASSERT_NE(node, nullptr);
  g_replaces = 0;
  // A live relay connection is left alone, also once the device is on the LAN.
  FakeDevice lan("127.0.0.2", DeviceOptions{});
  searchdevice_info info{};
  strcpy(info.device_id, "MGMT-1");
  strcpy(info.ip, "127.0.0.2");
  info.p2pport = lan.port();
  // A pass may already be under way when the device is advertised, so the count has to rise by two
  // before one is sure to have run wholly afterwards.
  const uint64_t passes = vumovideoconn_pool_mgmt_passes();
  vumooqtlocalsearch_adv_callback(0, &info);
  // Two whole passes of the management thread after the device showed up.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideoconn_pool_mgmt_passes() >= passes + 2; }));
  EXPECT_EQ(g_replaces.load(), 0);
  relay.Drop();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 1; }));
  // At least one, not exactly one: the test never takes up the offer, so the thread may repeat it.
  EXPECT_TRUE(vyrtest::WaitUntil([&] { return g_replaces.load() >= 1; }, 5000));
  EXPECT_EQ(vumovideoconn_pool_close(node), 0);
}

TEST_F(Pool, AReplacementWithoutStoredRelaysAsksTheDirectoryForThem) {
  FakeDevice relay("127.0.0.3", RelayOptions());
  // Declared outside the scope so that the node outlives the directory. Once that is gone,
  // connection help can no longer supply the relay.
  vumo_pool_node* node = nullptr;
  {
    FakeDirectory dir(relay.port(), 0);
    node = ConnectThroughDirectory(dir, "HELPED-1");
    ASSERT_NE(node, nullptr);
  }
  relay.Drop();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 1; }));
  FakeServDirectory servs(relay.port());
  // The port of the closed directory is still set from the connect, so the replacement must be
  // pointed at the new server.
  vumo_lib_set_srv_port(servs.port());
  int32_t code = -1;
  EXPECT_EQ(vumovideoconn_pool_replace(node, &code), node);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(servs.requests(), 1);
  EXPECT_EQ(relay.sessions(), 2);
  EXPECT_EQ(vumovideoconn_pool_node_kind(node), VUMO_POOL_KIND_RELAY);
  // Without an answer the replacement ends with 8004 and the aborted
  // connection goes.
  relay.Drop();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return g_aborts.load() == 2; }));
  vumo_lib_set_srv_port(ClosedUdpPort());
  EXPECT_EQ(vumovideoconn_pool_replace(node, &code), nullptr);
  EXPECT_EQ(code, 8004);
  // The failed replacement returns null but does not free the node: it stays valid with kind 0 and
  // still has to be closed.
  EXPECT_EQ(vumovideoconn_pool_node_kind(node), 0);
  EXPECT_EQ(vumovideoconn_pool_close(node), 0);
}

}  // namespace
