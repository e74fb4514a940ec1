// The device information store on a private folder: its file and tables,
// the rules of its reads and writes, the LAN device list and the thread that
// asks connection help for new devices (against a loopback directory fake).
// Every LAN search destination is 127.0.0.1 at ports the test picked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/lan_frames.h"
#include "support/temp_dir.h"
#include "support/store_env.h"
#include "support/wait.h"
#include "vumo_infopool.h"
#include "vumo_localsearch.h"
#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"
#include "vumo_settings.h"

namespace {

// An all-zero BSSID stands for no known network; the fixture starts every test with it.
const uint8_t kZero[6] = {0};
// The bytes below 0x10 are there to show how a BSSID becomes text: lower-case hex without leading
// zeros. The stored rows are therefore expected to hold aa:b:c:1:2:f3, not aa:0b:0c:01:02:f3.
const uint8_t kHome[6] = {0xAA, 0x0B, 0x0C, 0x01, 0x02, 0xF3};

// Builds one help entry per id, with the same addresses for all of them. Nearly every address and
// port differs from the others in the entry, so a query result shows which field it came from.
// Callers must keep the number of ids within help_entries and each id within entry_text51, since
// strcpy checks nothing.
GetConnHelp_RpcResponse Help(std::vector<std::string> ids) {
  GetConnHelp_RpcResponse r{};
  r.help_entries_count = static_cast<uint32_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    ConnHelpEntry& e = r.help_entries[i];
    strcpy(e.entry_text51, ids[i].c_str());
    strcpy(e.peer_ip50, "v2.5");
    strcpy(e.peer_ip20, "10.0.0.20");
    e.peer_port21 = 2020;
    strcpy(e.peer_ip22, "10.0.0.22");
    e.peer_port23 = 2222;
    e.has_peer_ip25 = true;
    strcpy(e.peer_ip25, "10.0.0.25");
    e.has_peer_port26 = true;
    e.peer_port26 = 2525;
    e.nat_type = 3;
    strcpy(e.local_ip, "192.168.1.7");
    e.local_port = 7000;
    strcpy(e.outside_ip, "1.2.3.4");
    e.upnp_status = 1;
    e.has_upnp_ipaddr = true;
    strcpy(e.upnp_ipaddr, "1.2.3.5");
    e.has_upnp_port = true;
    e.upnp_port = 8080;
  }
  return r;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<vumofake::StoreEnv>(dir_.path(), kZero);
    vumo_lan_tuning_get()->adv_wait_us = 5000;
  }
  void TearDown() override {
    env_.reset();
    // The search callback is set through a free function and not through env_, so it is cleared
    // here to keep one test's callback out of the next test.
    vumovideolocalsearchadvsetcallback(nullptr);
  }
  std::string Db() const { return dir_.Path(VUMO_DB_NAME); }
  // A query on the file through a connection of the test's own.
  std::vector<std::string> Rows(const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    // Opening read-only means SQLite does not create a missing file, so a store that made no
    // database fails here.
    EXPECT_EQ(sqlite3_open_v2(Db().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The store's own threads may hold the file's lock at this moment; the query then waits up to
    // two seconds where it would otherwise fail at once.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* st = nullptr;
    // A query that cannot be prepared gives an empty list, the same result as a query that matches
    // nothing.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(st); ++i) {
          const unsigned char* t = sqlite3_column_text(st, i);
          // Columns are joined with a bar and NULL reads as empty text, so a row looks like
          // DEV1|aa:b:c:1:2:f3|1|0.
          row += (i ? "|" : "") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "");
        }
        out.push_back(row);
      }
    }
    // The statement has to go first: sqlite3_close refuses a connection that still has one and
    // would leave it open. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }

  // Declared before env_ so that it is destroyed after it: the folder must outlive the environment
  // that uses it.
  vyrtest::TempDir dir_{"vumo-store"};
  std::unique_ptr<vumofake::StoreEnv> env_;
};

TEST_F(Store, TheFirstStartMakesTheTablesAndOldFilesGo) {
  for (const char* old : {"vumovideo_db_base.db", "vumovideo_db_base_20160921.db"}) std::ofstream(dir_.Path(old)) << "x";
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  // Starting a running store is accepted and answers 0; the same holds for the second stop below.
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  EXPECT_NE(access(Db().c_str(), F_OK), -1);
  EXPECT_EQ(access(dir_.Path("vumovideo_db_base.db").c_str(), F_OK), -1);
  EXPECT_EQ(access(dir_.Path("vumovideo_db_base_20160921.db").c_str(), F_OK), -1);
  // Sorting by name makes the order fixed. The exact comparison also fails on an extra table, not
  // just on a missing one.
  EXPECT_EQ(Rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"conn_result", "nat_base", "srvinfo_base"}));
  EXPECT_EQ(vumovideo_infopool_stop(), 0);
  EXPECT_EQ(vumovideo_infopool_stop(), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);  // a second start finds them
  EXPECT_TRUE(Rows("SELECT * FROM srvinfo_base").empty());
}

TEST_F(Store, AnUnopenableFolderFailsTheStart) {
  // SQLite can create a missing file but not the folders above it, so the open itself fails.
  vumo_lib_set_workdir("/nonexistent-folder/of/the/test");
  EXPECT_EQ(vumovideo_infopool_start(), -1);
  EXPECT_FALSE(vumovideo_infopool_started());
  // A corrupt file is refused too.
  vumo_lib_set_workdir(dir_.path().c_str());
  // The content lacks the SQLite header. SQLite reads a file lazily, so such a file may open
  // without error and be rejected at the first statement; the start has to check that as well.
  std::ofstream(Db()) << std::string(4096, 'z');
  EXPECT_EQ(vumovideo_infopool_start(), -1);
}

TEST_F(Store, WithoutABssidP2pAndUpnpAreRefusedButRelayIsAnswered) {
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  GetConnHelp_RpcResponse help = Help({"DEV1"});
  ASSERT_TRUE(vumovideoinsertnewdeviceids(&help));
  EXPECT_TRUE(vumovideocheckdeviceidindatabase("DEV1"));
  EXPECT_FALSE(vumovideocheckdeviceidindatabase("DEV9"));
  // No BSSID was set in this test, so the checked P2P and UPnP queries must refuse even though
  // DEV1's row has both addresses.
  vumovideo_p2pinfo p2p{};
  vumovideo_upnpinfo upnp{};
  vumovideo_relayinfo relay{};
  EXPECT_EQ(vumovideo_query_p2pinfo("DEV1", &p2p), -1);
  EXPECT_EQ(vumovideo_query_upnpinfo("DEV1", &upnp), -1);
  ASSERT_EQ(vumovideo_query_relayinfo("DEV1", &relay), 0);
  // Addresses come back as numbers with the first part in the highest byte: 0x0A000016 is
  // 10.0.0.22.
  EXPECT_EQ(relay.relay1_ip, 0x0A000016u);
  EXPECT_EQ(relay.relay1_port, 2222);
  EXPECT_EQ(relay.relay2_ip, 0x0A000019u);
  EXPECT_EQ(relay.relay2_port, 2525);
  EXPECT_STREQ(relay.device_ver, "v2.5");
  // The unchecked variant skips the network test and returns the stored address, which proves that
  // the refusal above was not caused by missing data.
  EXPECT_EQ(vumovideo_query_p2pinfo_nocheck("DEV1", &p2p), 0);
  EXPECT_EQ(p2p.p2p_ip, 0x0A000014u);
  EXPECT_EQ(p2p.nat_type, 3);
  // NAT detection stores a row for the all-zero BSSID's text.
  vumovideo_natinfo nat{};
  nat.nat_type = 5;
  nat.outside_ip = 0x01020304;
  ASSERT_TRUE(vumovideoupdatenatinfo(&nat));
  EXPECT_EQ(Rows("SELECT bssid, nat_type, outside_ip FROM nat_base"),
            std::vector<std::string>{"0:0:0:0:0:0|5|1.2.3.4"});
  // Unavailable marks (above 3) refuse the path.
  sqlite3* db = nullptr;
  // Rows opens the file read-only, so the mark is written through a second connection. The single
  // statement commits by itself before the query below reads it.
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 2000);
  // Four is the lowest value that refuses: marks up to 3 still let the path be used.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE srvinfo_base SET relay_avalible = 4", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(vumovideo_query_relayinfo("DEV1", &relay), -1);
}

TEST_F(Store, AFailedP2pAttemptRefusesP2pUntilASuccessAndOneRowPerBssid) {
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);
  // DEV2 is inserted too, so that the refusal of its status at the end cannot come from the device
  // being unknown.
  GetConnHelp_RpcResponse help = Help({"DEV1", "DEV2"});
  ASSERT_TRUE(vumovideoinsertnewdeviceids(&help));
  vumovideo_p2pinfo p2p{};
  vumovideo_upnpinfo upnp{};
  EXPECT_EQ(vumovideo_query_p2pinfo("DEV1", &p2p), 0);
  EXPECT_EQ(p2p.p2p_port, 2020);
  ASSERT_EQ(vumovideo_query_upnpinfo("DEV1", &upnp), 0);
  EXPECT_EQ(upnp.upnp_ip, 0x01020305u);
  // Status 0 records a failed attempt and 1 a successful one, both for the BSSID that is set at
  // the time.
  vumovideo_setp2pconnstatus("DEV1", 0);
  EXPECT_EQ(vumovideo_query_p2pinfo("DEV1", &p2p), -1);
  EXPECT_FALSE(vumocheckp2pconnstatus("DEV1", "user", kHome));
  // The failure belongs to one network: the same device and user still pass under another BSSID.
  EXPECT_TRUE(vumocheckp2pconnstatus("DEV1", "user", kZero));
  vumovideo_setp2pconnstatus("DEV1", 1);
  EXPECT_EQ(vumovideo_query_p2pinfo("DEV1", &p2p), 0);
  // The success rewrote the row of the failure and did not add a second one; its expiry time is
  // now 0.
  EXPECT_EQ(Rows("SELECT device_id, bssid, p2pstatus, p2p_expire_time FROM conn_result"),
            std::vector<std::string>{"DEV1|aa:b:c:1:2:f3|1|0"});
  // The BSSID is held by DEV1's row: DEV2's status is not stored, and said so.
  EXPECT_FALSE(vumovideoupdatep2pconnstatus("DEV2", "user", 0, 123));
  EXPECT_EQ(Rows("SELECT device_id FROM conn_result"), std::vector<std::string>{"DEV1"});
}

TEST_F(Store, ASecondNatResultForOneBssidUpdatesItsRow) {
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);
  // Despite its name this returns true once a NAT type is stored for the current BSSID: false
  // here, true after the updates below.
  EXPECT_FALSE(vumovideo_checknatinvalid());
  EXPECT_FALSE(vumovideobssidischecked());
  vumovideo_natinfo nat{};
  nat.nat_type = 2;
  ASSERT_TRUE(vumovideoupdatenatinfo(&nat));
  // Both the type and the address change, so the single row expected below shows that the second
  // result replaced the first in full.
  nat.nat_type = 4;
  nat.outside_ip = 0x05060708;
  ASSERT_TRUE(vumovideoupdatenatinfo(&nat));
  EXPECT_EQ(Rows("SELECT bssid, nat_type, outside_ip FROM nat_base"),
            std::vector<std::string>{"aa:b:c:1:2:f3|4|5.6.7.8"});
  EXPECT_TRUE(vumovideo_checknatinvalid());
  EXPECT_TRUE(vumovideobssidischecked());
}

// Guards g_seen, because the callback can run on a thread of the store while the test reads the
// list.
std::mutex g_seen_lock;
std::vector<std::string> g_seen;
void OnDevice(int code, const searchdevice_info* info) {
  EXPECT_EQ(code, 0);
  std::lock_guard<std::mutex> l(g_seen_lock);
  g_seen.push_back(info->device_id);
}
searchdevice_info Found(const char* id) {
  searchdevice_info d{};
  strcpy(d.device_id, id);
  strcpy(d.ip, "192.168.1.44");
  // The serial has 22 characters, more than the 16 compared later, so the copy into the local info
  // has to cut it.
  strcpy(d.sn, "SN-0123456789abcdefXYZ");
  d.p2pport = 6000;
  return d;
}

TEST_F(Store, TheLanListReportsEachDeviceOnceAndANewBssidEmptiesIt) {
  // The list is global and would otherwise keep the ids of an earlier run in the same process.
  g_seen.clear();
  vumovideolocalsearchadvsetcallback(&OnDevice);
  EXPECT_EQ(vumovideolocalsearchadvstart(), -1);  // not started
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  // Read before the search starts; a delivery that finished straight away would otherwise be
  // missed and the wait below would time out.
  uint32_t deliveries = vumo_infopool_deliveries();
  ASSERT_EQ(vumovideolocalsearchadvstart(), 0);
  // The start hands on what was listed then (nothing): let that end first.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumo_infopool_deliveries() > deliveries; }));
  searchdevice_info a = Found("LAN1");
  vumooqtlocalsearch_adv_callback(0, &a);
  // The repeat is the point: a device that is already listed must not reach the callback again.
  vumooqtlocalsearch_adv_callback(0, &a);
  {
    std::lock_guard<std::mutex> l(g_seen_lock);
    EXPECT_EQ(g_seen, std::vector<std::string>{"LAN1"});
  }
  vumovideo_localinfo local{};
  ASSERT_EQ(vumovideo_query_localinfo("LAN1", &local), 0);
  EXPECT_EQ(local.ip, 0xC0A8012Cu);
  EXPECT_EQ(local.port, 6000);
  // The field is filled to its 16 characters and may have no terminator, so the length is given
  // explicitly.
  EXPECT_EQ(std::string(local.text, 16), "SN-0123456789abc");
  EXPECT_EQ(vumovideo_query_localinfo("LAN2", &local), -1);
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);  // new: the list is emptied
  EXPECT_EQ(vumovideo_query_localinfo("LAN1", &local), -1);
  // The list was emptied, so LAN1 counts as new and is reported a second time. That is why the
  // final list holds it twice.
  vumooqtlocalsearch_adv_callback(0, &a);
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);  // the same again: nothing changes
  EXPECT_EQ(vumovideo_query_localinfo("LAN1", &local), 0);
  EXPECT_EQ(vumovideo_setwifibssid(nullptr), -1);
  EXPECT_EQ(vumovideolocalsearchadvstop(), 0);
  searchdevice_info b = Found("LAN3");
  vumooqtlocalsearch_adv_callback(0, &b);  // listed, not handed on
  std::lock_guard<std::mutex> l(g_seen_lock);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"LAN1", "LAN1"}));
}

// A directory that answers GetConnHelp over TCP with an entry per asked id
// and keeps the asked ids.
class FakeDirectory {
 public:
  FakeDirectory() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still zero, which lets the system choose a free one; getsockname then reads the
    // choice back.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
    // Started last, when the socket is already listening and the port is known.
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeDirectory() {
    // The order matters: the loop sees the flag within about 20 ms, the join waits for it, and
    // then the socket can be closed without the thread still polling it.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  std::vector<std::vector<std::string>> Requests() {
    std::lock_guard<std::mutex> l(lock_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The short timeout is what lets the loop look at stop_ when no client connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      char buf[1300];
      uint32_t len = 0;
      // The frame opens with a word in network order whose low 29 bits are the length, counting
      // these four bytes too. A length word of 100 therefore leaves 96 bytes to read. A short read
      // leaves len at 0 and nothing is answered.
      if (recv(c, buf, 4, MSG_WAITALL) == 4) len = ntohl(*reinterpret_cast<uint32_t*>(buf)) & 0x1FFFFFFF;
      // The lower bound keeps len - 4 from wrapping around, as it is unsigned; the upper one keeps
      // the read inside buf.
      if (len >= 4 && len <= sizeof buf && recv(c, buf + 4, len - 4, MSG_WAITALL) == static_cast<ssize_t>(len - 4))
        Answer(c, std::string(buf, len));
      close(c);
    }
  }
  void Answer(int c, const std::string& bytes) {
    RpcFrame f{};
    f.length = static_cast<int32_t>(bytes.size());
    memcpy(f.data, bytes.data(), bytes.size());
    static vumo_rpc_Header h;
    // The header is static and keeps the values of the previous request, so it is cleared before
    // each decode. The serving thread is the sole caller.
    h = vumo_rpc_Header{};
    RpcBody body{};
    // The header must be decoded first, since decrypting the body works from it.
    if (!vumo_rpc_RpcHeader_decode(&h, &f) || !vumo_rpcBody_v1_decrypt(&h, &body)) return;
    if (strcmp(h.method, "GetConnHelp") != 0) return;
    GetConnHelp_RpcRequest req{};
    const char* err = nullptr;
    if (!vumo_msg_decode(VUMO_MSG_GetConnHelp_RpcRequest, &req, body.bytes, body.length, &err)) return;
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < req.req_id_count; ++i) ids.push_back(req.req_id[i]);
    {
      // Recorded before the reply goes out: once the store holds a device from this answer,
      // Requests() is sure to show the request for it.
      std::lock_guard<std::mutex> l(lock_);
      requests_.push_back(ids);
    }
    GetConnHelp_RpcResponse rsp = Help(ids);
    uint8_t out[1000];
    size_t n = 0;
    vumo_msg_encode(VUMO_MSG_GetConnHelp_RpcResponse, &rsp, out, sizeof out, &n, &err);
    RpcBody rb{};
    rb.length = static_cast<int32_t>(n);
    memcpy(rb.bytes, out, n);
    RpcFrame rf{};
    // The transaction id and the encryption flag are taken from the request, so that the reply
    // belongs to that call and is encoded the same way.
    vumo_rpc_RpcHeader_encode(&rf, "0.1.2", "GetConnHelp", 2, 0, "", &rb, h.trans_id, h.encrypt_flag);
    // If the client has already closed, MSG_NOSIGNAL turns the signal that would end the test
    // process into a plain error.
    send(c, rf.data, rf.length, MSG_NOSIGNAL);
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::vector<std::string>> requests_;
  std::thread thread_;
};

TEST_F(Store, NewDevicesAreAskedForInBatchesOfFourOnce) {
  FakeDirectory directory;
  vumovideo_setsrvip("127.0.0.1");
  vumo_lib_set_srv_port(directory.port());
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  // A NAT type known for this network keeps the NAT thread quiet.
  vumovideo_natinfo nat{};
  nat.nat_type = 1;
  ASSERT_TRUE(vumovideoupdatenatinfo(&nat));
  GetConnHelp_RpcResponse known = Help({"KNOWN"});
  ASSERT_TRUE(vumovideoinsertnewdeviceids(&known));
  std::vector<vumovideo_devicerecord> recs(7);
  // Seven entries give five requests' worth of ids: KNOWN is already stored and the second N1 is a
  // duplicate. What remains is N1, N2, N3, N4 as one full batch and N5 alone.
  const char* ids[7] = {"N1", "N2", "KNOWN", "N3", "N1", "N4", "N5"};
  for (int i = 0; i < 7; ++i) strcpy(recs[i].device_id, ids[i]);
  ASSERT_EQ(vumovideo_setdevicelist(7, recs.data()), 0);
  lib_vumo_set_mode(0);  // online: the threads work
  ASSERT_TRUE(vyrtest::WaitUntil([] {
    // N1 is in the first batch and N5 in the second, so both must have been answered before the
    // requests are compared.
    return vumovideocheckdeviceidindatabase("N5") && vumovideocheckdeviceidindatabase("N1");
  }));
  std::vector<std::vector<std::string>> asked;
  for (const auto& r : directory.Requests())
    if (std::find(r.begin(), r.end(), "KNOWN") == r.end()) asked.push_back(r);
  EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"N1", "N2", "N3", "N4"}, {"N5"}}));
  vumovideo_p2pinfo p2p{};
  EXPECT_EQ(vumovideo_query_p2pinfo("N3", &p2p), 0);
}


// Atomic because the store calls the hook from its own thread while the test reads the count.
std::atomic<int> g_attempts{0};
int Attempt(const char* device_id, const vumovideo_userinfo* user, const vumovideo_p2pinfo* p2p, uint32_t) {
  EXPECT_STREQ(device_id, "DEV1");
  EXPECT_STREQ(user->user_name, "user");
  EXPECT_EQ(p2p->p2p_port, 2020);
  ++g_attempts;
  // Zero reports a successful attempt, which lifts the refusal stored for the device.
  return 0;
}

TEST_F(Store, TheStartRetestsDevicesWhoseP2pFailedOnThisNetwork) {
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  GetConnHelp_RpcResponse help = Help({"DEV1"});
  ASSERT_TRUE(vumovideoinsertnewdeviceids(&help));
  // Leaves a failure row in the database file; it survives the stop below and is what the next
  // start finds.
  vumovideo_setp2pconnstatus("DEV1", 0);
  vumovideo_p2pinfo p2p{};
  ASSERT_EQ(vumovideo_query_p2pinfo("DEV1", &p2p), -1);
  ASSERT_EQ(vumovideo_infopool_stop(), 0);
  g_attempts = 0;
  // Set while the store is stopped, so the hook is in place before the new start begins its
  // retests.
  vumovideo_set_p2p_attempt(&Attempt);
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideo_query_p2pinfo("DEV1", &p2p) == 0; }));
  EXPECT_EQ(g_attempts.load(), 1);
  vumovideo_set_p2p_attempt(nullptr);
}


// Answers one request on a UDP socket with make(request, its sender).
std::thread AnswerOnce(int fd, std::function<std::string(const vumo_rpc_Header&, const RpcBody&)> make) {
  // The function is copied into the thread because the parameter is gone once AnswerOnce returns.
  // Whatever it captured by reference must live until the thread is joined.
  return std::thread([fd, make] {
    pollfd p{fd, POLLIN, 0};
    // Gives up after ten seconds, so that a join ends even if no request arrives.
    if (poll(&p, 1, 10000) <= 0) return;
    char buf[1500];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // One datagram is one whole frame, so its size is the frame length and no length word has to
    // be read first, unlike over TCP.
    ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return;
    RpcFrame f{};
    f.length = static_cast<int32_t>(n);
    memcpy(f.data, buf, static_cast<size_t>(n));
    // Two of these threads run at once in the NAT test; thread_local gives each its own header.
    static thread_local vumo_rpc_Header h;
    h = vumo_rpc_Header{};
    RpcBody body{};
    if (!vumo_rpc_RpcHeader_decode(&h, &f) || !vumo_rpcBody_v1_decrypt(&h, &body)) return;
    std::string out = make(h, body);
    sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  });
}

// Encodes rec as the message named by id, so rec must point to the matching structure. The result
// can contain zero bytes, hence the string is built with a length.
std::string Reply(const vumo_rpc_Header& h, const char* method, vumo_msg_id id, const void* rec) {
  RpcBody b{};
  size_t n = 0;
  const char* err = nullptr;
  vumo_msg_encode(id, rec, b.bytes, sizeof b.bytes, &n, &err);
  b.length = static_cast<int32_t>(n);
  RpcFrame f{};
  vumo_rpc_RpcHeader_encode(&f, "0.1.2", method, 2, 0, "", &b, h.trans_id, h.encrypt_flag);
  return std::string(reinterpret_cast<char*>(f.data), f.length);
}

// The socket is bound before its port is given out, so a request sent before the answering thread
// runs waits in the queue. The caller closes it.
int LoopbackUdp(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

TEST_F(Store, TheNatThreadFindsTheNatServerProbesAndStoresTheType) {
  uint16_t dir_port = 0, nat_port = 0;
  int directory = LoopbackUdp(&dir_port), nat = LoopbackUdp(&nat_port);
  std::thread d = AnswerOnce(directory, [&](const vumo_rpc_Header& h, const RpcBody&) {
    c2sGetServ_RpcResponse r{};
    r.srvs_count = 1;
    // This entry leads the NAT thread from the directory to the second socket, whose port is known
    // by now.
    r.srvs[0].srv_type = 1;
    strcpy(r.srvs[0].srv_ip, "127.0.0.1");
    r.srvs[0].srv_port = nat_port;
    return Reply(h, "c2sGetServ", VUMO_MSG_c2sGetServ_RpcResponse, &r);
  });
  std::thread n = AnswerOnce(nat, [](const vumo_rpc_Header& h, const RpcBody&) {
    NatOne_RpcResponse r{};
    strcpy(r.outside_ip, "127.0.0.1");  // what the probe's own address is: no NAT
    r.outside_port = 1;
    strcpy(r.addr2.ip2, "127.0.0.1");
    return Reply(h, "NatOne", VUMO_MSG_NatOne_RpcResponse, &r);
  });
  vumovideo_setsrvip("127.0.0.1");
  vumo_lib_set_srv_port(dir_port);
  ASSERT_EQ(vumovideo_setwifibssid(kHome), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  lib_vumo_set_mode(0);
  // Becomes true when the type is stored, which is the last step of lookup, probe and write.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideo_checknatinvalid(); }));
  EXPECT_EQ(Rows("SELECT bssid, nat_type, outside_ip FROM nat_base"),
            std::vector<std::string>{"aa:b:c:1:2:f3|1|127.0.0.1"});
  vumovideo_infopool_stop();
  // Both threads are joined before their sockets are closed and before nat_port, which the first
  // one uses by reference, goes away.
  d.join();
  n.join();
  close(directory);
  close(nat);
}

}  // namespace
