// Device connections on loopback: the time to connect by each path (median
// of 100) against a bare TCP connect, and media throughput through the pool
// for 10 devices over TCP and over reliable UDP (protocol 1) against raw
// framed TCP. Prints each figure and its ratio to the reference.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_device.h"
#include "support/held_port.h"
#include "support/lan_frames.h"
#include "support/temp_dir.h"
#include "vumo_conn.h"
#include "vumo_infopool.h"
#include "vumo_pool.h"
#include "vumo_settings.h"
#include "vumo_sock.h"

using namespace vumofake;
using Clock = std::chrono::steady_clock;

namespace {

// Two benchmarks share the fakes and the loopback network. The first repeats one connection path
// against fresh fakes and sets its median beside that of a bare socket and connect. The second
// opens ten pool nodes, lets one sender thread per device push fixed-size units while the calling
// thread drains the nodes, and then moves the same volume over plain sockets. Both write
// process-wide library settings such as mode, user and work directory before connecting, so the
// setup order in each function matters.
constexpr int kRuns = 100;
constexpr int kDevices = 10;
// Size of a unit with its 4-byte header included, which is why the payload passed to Unit is kUnit
// - 4. One throughput run moves 10 * 150 * 65536 = 98,304,000 bytes.
constexpr size_t kUnit = 65536;
constexpr int kUnitsPerDevice = 150;

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Takes the vector by value, so the sort leaves the caller's order alone. An even count yields the
// upper of the two middle values, index 50 for 100 samples, and an empty vector yields 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double BareTcpMedian(const FakeDevice& dev) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(dev.ip());
    a.sin_port = htons(dev.port());
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The sample covers creating the socket and connecting; the close falls outside it.
    t.push_back(Ms(start));
    close(fd);
  }
  return Median(t);
}

// Each run sets up its own fakes, then times the attempt alone.
template <typename Setup>
double PathMedian(Setup setup, int* failures) {
  std::vector<double> t;
  for (int i = 0; i < kRuns; ++i) {
    std::function<vumo_oqtconn_adv_t*()> attempt;
    // The returned object looks unused but owns the fake peers. It must live through the attempt,
    // and it is destroyed only at the end of the pass, after the connection has been closed.
    auto fakes = setup(&attempt);
    auto start = Clock::now();
    vumo_oqtconn_adv_t* c = attempt();
    // A failed attempt is timed as well, so a median should be read together with the failures
    // counter.
    t.push_back(Ms(start));
    if (c != nullptr) vumooqtcloseconn(c);
    else ++*failures;
  }
  return Median(t);
}

void BM_ConnectTime(benchmark::State& state) {
  vumo_lib_set_running(true);
  vumorudp_init(VUMORUDP_PROTOCOL_ENET);
  vumorudp_init(VUMORUDP_PROTOCOL_KCP);
  // Path 0 is local, 1 is relay, 3 is UPnP, and every other value falls through to P2P.
  const int path = static_cast<int>(state.range(0));
  double median = 0, bare = 0;
  int failures = 0;
  for (auto _ : state) {
    {
      // The inner scope takes this fake down before the measured path creates its own on the same
      // address.
      FakeDevice dev("127.0.0.2", DeviceOptions{});
      bare = BareTcpMedian(dev);
    }
    if (path == 0) {
      median = PathMedian(
          [](std::function<vumo_oqtconn_adv_t*()>* attempt) {
            auto dev = std::make_shared<FakeDevice>("127.0.0.2", DeviceOptions{});
            // The shared pointer is captured by value in the attempt, which keeps the raw pointer
            // from info.get() valid after this setup lambda has returned.
            auto info = std::make_shared<vumovideo_localinfo>(vumovideo_localinfo{dev->ip(), dev->port(), "0.0.9"});
            *attempt = [info] { return vumooqtconnbylocal_auto("DEVICE-01", info.get(), 3000000, nullptr); };
            return dev;
          },
          &failures);
    } else if (path == 1) {
      median = PathMedian(
          [](std::function<vumo_oqtconn_adv_t*()>* attempt) {
            DeviceOptions o;
            o.relay = true;
            auto dev = std::make_shared<FakeDevice>("127.0.0.2", o);
            auto info = std::make_shared<vumovideo_relayinfo>();
            info->relay1_ip = dev->ip();
            info->relay1_port = dev->port();
            strcpy(info->device_ver, "0.0.9");
            *attempt = [info] { return vumooqtconnbyrelay("DEVICE-01", "u", "p", 2, info.get(), 3000000, nullptr); };
            return dev;
          },
          &failures);
    } else if (path == 3) {
      // UPnP reads the device's P2P server from the store.
      vyrtest::TempDir dir("vumo-conn-bench-upnp");
      vyrtest::HeldUdpPort devicePort, appPort;
      // The profile entries, work directory, user, mode and BSSID are all set before the store
      // starts, and the runs below depend on that store.
      LanProfile profile({{"LanDevicePort", std::to_string(devicePort.port())},
                          {"LanAppPort", std::to_string(appPort.port())}});
      vumo_lib_set_workdir(dir.path().c_str());
      vumovideo_userinfo u{};
      strcpy(u.user_name, "user");
      u.auth_type = 2;
      vumovideo_setuserinfo(&u);
      lib_vumo_set_mode(1);
      const uint8_t bssid[6] = {2, 4, 6, 8, 10, 14};
      vumovideo_setwifibssid(bssid);
      vumovideo_infopool_start();
      median = PathMedian(
          [](std::function<vumo_oqtconn_adv_t*()>* attempt) {
            auto dev = std::make_shared<FakeDevice>("127.0.0.2", DeviceOptions{});
            P2pOptions po;
            po.send_info = false;
            po.peer = false;
            po.upnp_status = 1;
            po.upnp_value = 1;
            // The UPnP result carries the address of the plain TCP fake, while the peer and info
            // replies are switched off.
            po.upnp_ip = dev->ip();
            po.upnp_port = dev->port();
            auto p2p = std::make_shared<FakeP2p>(po, DeviceOptions{});
            GetConnHelp_RpcResponse r{};
            r.help_entries_count = 1;
            ConnHelpEntry& e = r.help_entries[0];
            strcpy(e.entry_text51, "BENCHUPNP");
            strcpy(e.peer_ip50, "0.0.9");
            strcpy(e.peer_ip20, "127.0.0.1");
            e.peer_port21 = p2p->port();
            strcpy(e.local_ip, "127.0.0.1");
            strcpy(e.outside_ip, "127.0.0.1");
            // All 100 runs use the same device id, but each has a new P2P fake with its own port.
            // Once the id is stored, the entry has to be updated, or later runs would be sent to
            // the port of a fake that is gone.
            if (vumovideocheckdeviceidindatabase("BENCHUPNP")) vumovideoupdatedeviceids(&r);
            else vumovideoinsertnewdeviceids(&r);
            *attempt = [] { return vumooqtconnbyp2pupnp("BENCHUPNP", "user", "pw", 2, nullptr, 3000000, nullptr); };
            // Both fakes are returned as a pair because the attempt needs the P2P server and the
            // device behind it at the same time.
            return std::make_shared<std::pair<std::shared_ptr<FakeDevice>, std::shared_ptr<FakeP2p>>>(dev, p2p);
          },
          &failures);
      // Stops the store and resets the BSSID and mode, as the relay and P2P paths run after this
      // one in the same process.
      vumovideo_infopool_stop();
      vumovideo_setwifibssid(std::array<uint8_t, 6>{}.data());
      lib_vumo_set_mode(0);
    } else {
      median = PathMedian(
          [](std::function<vumo_oqtconn_adv_t*()>* attempt) {
            auto p2p = std::make_shared<FakeP2p>(P2pOptions{}, DeviceOptions{});
            auto info = std::make_shared<vumovideo_p2pinfo>();
            info->p2p_ip = 0x7F000001;
            info->p2p_port = p2p->port();
            strcpy(info->device_ver, "0.0.9");
            *attempt = [info] { return vumooqtconninitbyp2p_v2("DEVICE-01", "u", "p", 2, info.get(), 3000000, nullptr); };
            return p2p;
          },
          &failures);
    }
  }
  state.SetLabel(path == 0 ? "local" : path == 1 ? "relay" : path == 3 ? "upnp" : "p2p (protocol 1)");
  state.counters["median_ms"] = median;
  state.counters["bare_tcp_median_ms"] = bare;
  state.counters["ratio_to_bare_tcp"] = bare > 0 ? median / bare : 0;
  state.counters["failures"] = failures;
  vumo_lib_set_running(false);
}
// One iteration is enough because it already holds 100 bare connects and 100 attempts. The
// arguments run in the order given: local, UPnP, relay, P2P.
BENCHMARK(BM_ConnectTime)->Arg(0)->Arg(3)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Raw framed TCP: 10 pairs of plain blocking sockets, each sending
// kUnitsPerDevice length-prefixed units read back by header and body.
double RawFramedMBps() {
  std::vector<std::thread> threads;
  std::atomic<uint64_t> bytes{0};
  auto start = Clock::now();
  for (int d = 0; d < kDevices; ++d) {
    threads.emplace_back([&bytes] {
      int l = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(0x7F000001);
      // The port is still zero here, so the system picks a free one; getsockname below reads it
      // back for the sender to connect to.
      bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
      listen(l, 1);
      socklen_t len = sizeof a;
      getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
      std::thread sender([a] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        std::string u = Unit(0x40000000u, kUnit - 4);
        for (int i = 0; i < kUnitsPerDevice; ++i) {
          size_t off = 0;
          // A blocking send may still accept only part of the unit, so the offset advances until
          // all of it has gone out.
          while (off < u.size()) {
            ssize_t n = send(fd, u.data() + off, u.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
          }
        }
        close(fd);
      });
      int fd = accept(l, nullptr, nullptr);
      std::vector<uint8_t> buf(kUnit + 16);
      for (int i = 0; i < kUnitsPerDevice; ++i) {
        if (recv(fd, buf.data(), 4, MSG_WAITALL) != 4) break;
        // The header is big-endian and its top three bits are not part of the length, so the mask
        // drops them. Bytes 40 01 00 00 read as 0x40010000 and leave 0x10000, a unit of 65536
        // bytes.
        const uint32_t n = (static_cast<uint32_t>(buf[0]) << 24 | buf[1] << 16 | buf[2] << 8 | buf[3]) & 0x1FFFFFFFu;
        // The length counts its own 4 bytes, so the body is n - 4. A value below 4 would wrap
        // around in that subtraction, and one above the buffer size would write past its end.
        if (n < 4 || n > buf.size() || recv(fd, buf.data() + 4, n - 4, MSG_WAITALL) != static_cast<ssize_t>(n - 4))
          break;
        bytes += n;
      }
      sender.join();
      close(fd);
      close(l);
    });
  }
  for (std::thread& t : threads) t.join();
  // The elapsed time covers starting the threads, setting up the sockets and joining, as well as
  // the transfer. Megabytes here are 10^6 bytes.
  return static_cast<double>(bytes.load()) / 1e6 / (Ms(start) / 1000);
}

// Devices send; one consumer drains every node through the pool.
double PoolMBps(std::vector<FakeDevice*> devices, std::vector<vumo_pool_node*> nodes) {
  std::atomic<uint64_t> bytes{0};
  const uint64_t total = static_cast<uint64_t>(kDevices) * kUnitsPerDevice * kUnit;
  auto start = Clock::now();
  std::vector<std::thread> senders;
  for (FakeDevice* d : devices)
    senders.emplace_back([d] {
      std::string u = Unit(0x40000000u, kUnit - 4);
      for (int i = 0; i < kUnitsPerDevice; ++i) d->Send(u);
    });
  auto last = Clock::now();
  // The loop ends when the expected total has arrived or when nothing has come in for 2 seconds,
  // so lost data lowers the result instead of hanging the run.
  while (bytes.load() < total && Ms(last) < 2000) {
    bool any = false;
    for (vumo_pool_node* n : nodes) {
      int32_t code = 0;
      // Each node is emptied before the next is visited. The message and its payload are separate
      // allocations, and the receiver has to free both.
      while (vumo_pool_msg* m = vumovideoconn_pool_recv(n, &code)) {
        bytes += m->length;
        vumofree(m->data);
        vumofree(m);
        any = true;
      }
    }
    // The clock mark moves only when a round brought data. The rate is taken up to that mark, so
    // the 2 second idle wait after a shortfall is not counted as transfer time.
    if (any) last = Clock::now();
    else std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double s = std::chrono::duration<double>(last - start).count();
  for (std::thread& t : senders) t.join();
  return static_cast<double>(bytes.load()) / 1e6 / s;
}

void BM_PoolMedia(benchmark::State& state) {
  // Argument 1 selects reliable UDP through P2P fakes and the info store; argument 0 selects TCP
  // devices announced as local search results.
  const bool rudp = state.range(0) == 1;
  vyrtest::TempDir dir("vumo-conn-bench");
  vyrtest::HeldUdpPort devicePort, appPort;
  auto profile = std::make_unique<LanProfile>(std::map<std::string, std::string>{
      {"LanDevicePort", std::to_string(devicePort.port())}, {"LanAppPort", std::to_string(appPort.port())}});
  vumo_lib_set_workdir(dir.path().c_str());
  vumovideo_userinfo u{};
  strcpy(u.user_id, "uid");
  strcpy(u.user_name, "user");
  strcpy(u.user_pass, "pw");
  u.auth_type = 2;
  vumovideo_setuserinfo(&u);
  // The mode is 0 for reliable UDP and 1 for TCP, set before the pool is initialised and the nodes
  // are opened.
  lib_vumo_set_mode(rudp ? 0 : 1);
  vumo_lib_set_running(true);
  const uint8_t bssid[6] = {2, 4, 6, 8, 10, 12};
  vumovideo_setwifibssid(bssid);
  vumovideoconn_pool_init();
  if (rudp) vumovideo_infopool_start();
  double pool = 0, raw = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<FakeDevice>> tcp;
    std::vector<std::unique_ptr<FakeP2p>> p2p;
    std::vector<FakeDevice*> devices;
    std::vector<vumo_pool_node*> nodes;
    for (int d = 0; d < kDevices; ++d) {
      const std::string id = std::string(rudp ? "BENCHP2P-" : "BENCHTCP-") + std::to_string(d);
      if (rudp) {
        p2p.push_back(std::make_unique<FakeP2p>(P2pOptions{}, DeviceOptions{}));
        GetConnHelp_RpcResponse r{};
        r.help_entries_count = 1;
        ConnHelpEntry& e = r.help_entries[0];
        strcpy(e.entry_text51, id.c_str());
        strcpy(e.peer_ip50, "0.0.9");
        strcpy(e.peer_ip20, "127.0.0.1");
        e.peer_port21 = p2p.back()->port();
        strcpy(e.peer_ip22, "127.0.0.9");
        e.peer_port23 = 9;
        strcpy(e.local_ip, "127.0.0.1");
        strcpy(e.outside_ip, "127.0.0.1");
        // The insert is tried first, and when it returns false the existing entry is updated with
        // this fake's port.
        if (!vumovideoinsertnewdeviceids(&r)) vumovideoupdatedeviceids(&r);
        devices.push_back(p2p.back()->device());
      } else {
        tcp.push_back(std::make_unique<FakeDevice>("127.0.0.2", DeviceOptions{}));
        searchdevice_info info{};
        strcpy(info.device_id, id.c_str());
        strcpy(info.ip, "127.0.0.2");
        info.p2pport = tcp.back()->port();
        strcpy(info.sn, "0.0.9");
        // Calls the search callback directly with a filled-in result, so the device's address is
        // announced without running a search on the network.
        vumooqtlocalsearch_adv_callback(0, &info);
        devices.push_back(tcp.back().get());
      }
      // The record is zeroed and begins with the device id as a terminated string, which is all
      // that the connect is given.
      uint8_t rec[VUMO_POOL_RECORD_SIZE] = {};
      strcpy(reinterpret_cast<char*>(rec), id.c_str());
      int32_t code = 0;
      vumo_pool_node* n = vumovideoconn_pool_conn(rec, &code);
      if (n == nullptr) {
        state.SkipWithError(("connect failed: " + std::to_string(code)).c_str());
        // This leaves only the device loop. With fewer than ten nodes the pool measurement below
        // is skipped, but the nodes already opened are still closed.
        break;
      }
      nodes.push_back(n);
    }
    if (nodes.size() == kDevices) pool = PoolMBps(devices, nodes);
    // The nodes are closed while the fakes are still alive, since the vectors that own them go
    // away at the end of the iteration.
    for (vumo_pool_node* n : nodes) vumovideoconn_pool_close(n);
    raw = RawFramedMBps();
  }
  if (rudp) vumovideo_infopool_stop();
  vumooqtconnpool_deinit();
  vumo_lib_set_running(false);
  state.SetLabel(rudp ? "10 devices, reliable UDP protocol 1" : "10 devices, TCP");
  state.counters["pool_MBps"] = pool;
  state.counters["raw_framed_tcp_MBps"] = raw;
  state.counters["ratio_to_raw"] = raw > 0 ? pool / raw : 0;
}
BENCHMARK(BM_PoolMedia)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
