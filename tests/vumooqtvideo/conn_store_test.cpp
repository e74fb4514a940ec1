// The paths that read the information store: the UPnP attempt with its codes
// and the store's P2P re-test, which the pool wires to the P2P attempt.
#include <dirent.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_device.h"
#include "support/lan_frames.h"
#include "support/temp_dir.h"
#include "support/store_env.h"
#include "support/test_user.h"
#include "support/wait.h"
#include "vumo_conn.h"
#include "vumo_infopool.h"
#include "vumo_localsearch.h"
#include "vumo_pool.h"
#include "vumo_settings.h"

using namespace vumofake;

namespace {

const uint8_t kHome[6] = {0xAA, 0x0B, 0x0C, 0x01, 0x02, 0xF3};

// Descriptors open in this process but the store's LAN search sockets, which
// its threads close and re-open at moments of their own: its listener on the
// app port (with the test's socket holding that port) and its search socket,
// the only UDP socket here allowed to broadcast. Everything else counts.
int DescriptorsButTheLanSearch() {
  const uint16_t app_port = vumo_lan_endpoints_read().app_port;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  const int own = dirfd(d);
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = atoi(e->d_name);
    if (fd == own) continue;
    struct stat st{};
    int type = 0, broadcast = 0;
    socklen_t type_len = sizeof type, broadcast_len = sizeof broadcast;
    sockaddr_in local{};
    socklen_t local_len = sizeof local;
    const bool udp = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) &&
                     getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) == 0 && type == SOCK_DGRAM;
    const bool on_app_port = udp && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) == 0 &&
                             local.sin_family == AF_INET && ntohs(local.sin_port) == app_port;
    const bool broadcasts =
        udp && getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &broadcast_len) == 0 && broadcast != 0;
    n += !(on_app_port || broadcasts);
  }
  closedir(d);
  return n;
}

class ConnStore : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = std::make_unique<StoreEnv>(dir_.path(), kHome);
    vumorudp_init(VUMORUDP_PROTOCOL_ENET);
    vumorudp_init(VUMORUDP_PROTOCOL_KCP);
  }
  void TearDown() override {
    env_.reset();
  }
  // The device's row: its P2P server is the fake.
  static void Known(const char* id, uint16_t p2p_port) {
    GetConnHelp_RpcResponse r{};
    r.help_entries_count = 1;
    ConnHelpEntry& e = r.help_entries[0];
    strcpy(e.entry_text51, id);
    strcpy(e.peer_ip50, "0.0.9");
    strcpy(e.peer_ip20, "127.0.0.1");
    e.peer_port21 = p2p_port;
    strcpy(e.peer_ip22, "127.0.0.9");
    e.peer_port23 = 9;
    e.nat_type = 3;
    strcpy(e.local_ip, "127.0.0.1");
    strcpy(e.outside_ip, "127.0.0.1");
    ASSERT_TRUE(vumovideocheckdeviceidindatabase(id) ? vumovideoupdatedeviceids(&r) : vumovideoinsertnewdeviceids(&r));
  }

  vyrtest::TempDir dir_{"vumo-conn-store"};
  std::unique_ptr<StoreEnv> env_;
};

TEST_F(ConnStore, UpnpConnectsToTheMappingAndFailsWithItsCodes) {
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  struct Case {
    const char* name;
    uint32_t upnp_status;
    bool answer_init;
    DeviceOptions device;
    int32_t code;
  };
  DeviceOptions ok, coded, refused, silent, garbage;
  coded.header_code = 6001;
  refused.auth_code = 3;
  silent.auth_silent = true;
  garbage.garbage_answer = true;
  const Case cases[] = {
      {"success", 1, true, ok, 0},
      {"no mapping", 0, true, ok, 5017},
      {"no P2pInit answer", 1, false, ok, 8031},
      {"LocalAuth header code", 1, true, coded, 5018},
      {"authentication refused", 1, true, refused, 5019},
      {"no LocalAuth answer", 1, true, silent, 3001},
      {"undecodable LocalAuth answer", 1, true, garbage, 3002},
  };
  // The store's worker opens its files on first use: not ours to count.
  Known("WARM-UP", 9);
  vumovideo_p2pinfo warm{};
  vumovideo_query_p2pinfo("WARM-UP", &warm);
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = DescriptorsButTheLanSearch();
    {
      const std::string id = "UPNP-" + std::to_string(++serial);
      FakeDevice dev("127.0.0.2", c.device);
      P2pOptions po;
      po.send_info = false;
      po.peer = false;
      po.answer_init = c.answer_init;
      po.upnp_status = c.upnp_status;
      po.upnp_value = 1;
      po.upnp_ip = dev.ip();
      po.upnp_port = dev.port();
      FakeP2p p2p(po, DeviceOptions{});
      Known(id.c_str(), p2p.port());
      int32_t code = -1;
      // The silent cases spend the budget; the others end with their answer,
      // which a busy machine may give late.
      vumo_oqtconn_adv_t* conn = vumooqtconnbyp2pupnp(id.c_str(), "user", kTestUserPass, 2, nullptr,
                                                      static_cast<uint32_t>(2500000 * vyrtest::Slowdown()), &code);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(p2p.last_p2p_attempt(), 0u);
      EXPECT_EQ(dev.sessions(), c.upnp_status == 1 && c.answer_init ? 1 : 0);
      if (conn != nullptr) {
        EXPECT_EQ(conn->pub.conn_mode, VUMO_CONN_MODE_UPNP);
        EXPECT_EQ(conn->pub.peer_port, dev.port());
        EXPECT_STREQ(conn->pub.device_ver, "0.0.9");
        EXPECT_TRUE(dev.LocalAuths().at(0).has_time);  // above "0.0.8"
        vumooqtcloseconn(conn);
      }
    }
    // A loaded machine may run the connection's threads' closes late.
    EXPECT_TRUE(vyrtest::WaitUntil([&] { return DescriptorsButTheLanSearch() <= before; }, 15000))
        << DescriptorsButTheLanSearch() << " vs " << before;
  }
}

TEST_F(ConnStore, TheStoresP2pRetestRunsThePoolsP2pAttempt) {
  ASSERT_EQ(vumovideoconn_pool_init(), 0);  // installs the attempt
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  FakeP2p p2p(P2pOptions{}, DeviceOptions{});
  Known("RETEST-1", p2p.port());
  vumovideo_setp2pconnstatus("RETEST-1", 0);
  vumovideo_p2pinfo info{};
  ASSERT_EQ(vumovideo_query_p2pinfo("RETEST-1", &info), -1);
  ASSERT_EQ(vumovideo_infopool_stop(), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);  // the start re-tests failed devices
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideo_query_p2pinfo("RETEST-1", &info) == 0; }, 30000));
  EXPECT_EQ(p2p.last_p2p_attempt(), 1u);
  EXPECT_EQ(p2p.device()->echo_requests(), 1);
  ASSERT_EQ(vumovideo_infopool_stop(), 0);
  EXPECT_EQ(vumooqtconnpool_deinit(), 0);
}

// The library's own start runs the store before the pool: the re-test must
// not depend on which of the two got going first.
TEST_F(ConnStore, EveryLibraryStartRetestsTheDevicesWhoseP2pFailed) {
  constexpr int kStarts = 10;
  std::unique_ptr<FakeP2p> p2p;  // a P2P server serves one session: one per start
  for (int start = 0; start < kStarts; ++start) {
    SetTestUser();
    ASSERT_EQ(lib_vumo_init(dir_.path().c_str()), 0) << start;
    vumovideo_p2pinfo info{};
    if (start > 0) {
      ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideo_query_p2pinfo("RESTART-1", &info) == 0; }, 30000))
          << "start " << start << " did not re-test";
      EXPECT_EQ(p2p->last_p2p_attempt(), 1u);
      EXPECT_EQ(p2p->device()->echo_requests(), 1);
    }
    p2p = std::make_unique<FakeP2p>(P2pOptions{}, DeviceOptions{});
    Known("RESTART-1", p2p->port());
    vumovideo_setp2pconnstatus("RESTART-1", 0);
    ASSERT_EQ(vumovideo_query_p2pinfo("RESTART-1", &info), -1);
    ASSERT_EQ(lib_vumo_deint(), 0);
  }
}

TEST_F(ConnStore, ThePoolTakesP2pAndRecordsTheOutcome) {
  lib_vumo_set_mode(0);
  ASSERT_EQ(vumovideoconn_pool_init(), 0);
  ASSERT_EQ(vumovideo_infopool_start(), 0);
  {
    FakeP2p p2p(P2pOptions{}, DeviceOptions{});
    Known("POOLP2P-1", p2p.port());
    uint8_t rec[VUMO_POOL_RECORD_SIZE] = {};
    strcpy(reinterpret_cast<char*>(rec), "POOLP2P-1");
    int32_t code = -1;
    vumo_pool_node* node = vumovideoconn_pool_conn(rec, &code);
    ASSERT_NE(node, nullptr) << code;
    EXPECT_EQ(vumovideoconn_pool_node_kind(node), VUMO_POOL_KIND_P2P);
    vumo_pool_pubrec pub{};
    ASSERT_EQ(vumovideoconn_pool_query_conn(rec, &pub), 0);
    EXPECT_EQ(pub.conn.kind, VUMO_OQTCONN_KIND_RUDP);
    // Heartbeats flow over reliable UDP.
    ASSERT_TRUE(vyrtest::WaitUntil([&] {
      vumovideoconn_pool_query_conn(rec, &pub);
      return pub.user_count == 2;
    }));
    // A unit whose header length is not what came is dropped; a whole one
    // comes out of the pool.
    std::string wrong = Unit(0x40000000u, 1000, 'w');
    wrong[3] = 100;
    ASSERT_TRUE(p2p.device()->Send(wrong));
    ASSERT_TRUE(p2p.device()->Send(Unit(0x40000000u, 2000)));
    vumo_pool_msg* m = nullptr;
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return (m = vumovideoconn_pool_recv(node, &code)) != nullptr; }));
    EXPECT_EQ(m->length, 2004u);
    EXPECT_EQ(m->data[4], 'm');
    vumofree(m->data);
    vumofree(m);
    EXPECT_EQ(vumovideoconn_pool_recv(node, &code), nullptr);
    EXPECT_EQ(code, 5014);
    EXPECT_EQ(vumovideoconn_pool_close(node), 0);
    vumovideo_p2pinfo info{};
    EXPECT_EQ(vumovideo_query_p2pinfo("POOLP2P-1", &info), 0);  // success recorded
    EXPECT_EQ(p2p.last_p2p_attempt(), 1u);
  }
  EXPECT_EQ(vumooqtconnpool_deinit(), 0);
}

}  // namespace
