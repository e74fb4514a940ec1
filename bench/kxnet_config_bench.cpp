// Configuration by id against the loopback camera: a get through
// KX_NET_GetServerConfig (registry, session lock, table, layout) beside the
// same operation called on a protocol object of its own, printed with their
// ratio; and the worker's post-to-message latency through a message window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "kx_net/kx_net.h"
#include "platform/winmsg.h"
#include "qxpprotocol.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"

namespace {

// Two latency measurements share the login helper and the call count. The first times an
// image-configuration get through the exported API and through a protocol object, each on its own
// fake camera, and compares medians. The second posts requests from this thread and pumps a
// message window until the answer arrives. In both, KX_NET_Init comes before the login, and logout
// comes before KX_NET_DeInit.
constexpr int kCalls = 40;
constexpr uint32_t kDone = platform::WM_USER + 1;

KX_LOGIN_INFO LoginFor(uint16_t port) { return kxtest::LoopbackLogin(port, &kxtest::IgnoreStatus); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_GetThroughExportVsProtocol(benchmark::State& state) {
  // One camera each: a loopback camera serves one connection at a time.
  FakeQxpCamera cam, twin;
  // Both cameras give the same reply, so the two paths have the same text to handle and differ
  // only in the layers above it.
  for (FakeQxpCamera* c : {&cam, &twin})
    c->SetCmdReply("vicfg -act list", "[Success]bright=50;contrast=51;hue=52;saturation=53;");
  KX_NET_Init();
  KX_LOGIN_INFO info = LoginFor(cam.port());
  KX_LOGIN_INFO twinInfo = LoginFor(twin.port());
  KX_HANDLE device = 0;
  kxnet::CQxpProtocol direct;
  if (KX_NET_Login(&device, &info) != 0 || direct.Login(1, &twinInfo) != 0) {
    state.SkipWithError("login failed");
    KX_NET_DeInit();
    return;
  }
  std::vector<double> viaExport, viaProtocol;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // Alternating which goes first spreads the reply tick's phase evenly.
      auto viaExportMs = [&] {
        KX_CFG_IMAGE image;
        int len = 0;
        auto t0 = std::chrono::steady_clock::now();
        const int rc = KX_NET_GetServerConfig(device, "", 0x20000012, &image, &len);
        // The sample is stored before the caller looks at the result code, so each pair of calls
        // adds one entry to both vectors.
        viaExport.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return rc;
      };
      auto viaProtocolMs = [&] {
        kxnet::QxpVicfgRecord r;
        auto t0 = std::chrono::steady_clock::now();
        const int rc = direct.GetImage(&r);
        viaProtocol.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        return rc;
      };
      // For even i the export runs first, for odd i the protocol does. Two separate statements fix
      // that order, and the sum of both roles stays one call each per round.
      const int a = i % 2 == 0 ? viaExportMs() : viaProtocolMs();
      const int b = i % 2 == 0 ? viaProtocolMs() : viaExportMs();
      if (a != 0 || b != 0) {
        state.SkipWithError("get failed");
        break;
      }
    }
  }
  // The vectors grow in pairs, so testing one is enough to keep Median off an empty vector.
  if (!viaExport.empty()) {
    state.counters["export_p50_ms"] = Median(viaExport);
    state.counters["protocol_p50_ms"] = Median(viaProtocol);
    state.counters["ratio"] = Median(viaExport) / Median(viaProtocol);
  }
  KX_NET_Logout(device);
  KX_NET_DeInit();
}
BENCHMARK(BM_GetThroughExportVsProtocol)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

class Stamp : public platform::IWindowHandler {
 public:
  // The time is taken here, inside delivery, so what the pump does afterwards is not counted. The
  // count is a plain int that the waiting loop reads, which relies on messages being delivered on
  // the thread that pumps.
  int64_t OnWindowMessage(platform::WindowMessage&) override {
    arrived = std::chrono::steady_clock::now();
    ++count;
    return 0;
  }
  std::chrono::steady_clock::time_point arrived;
  int count = 0;
};

void BM_WorkerPostToMessage(benchmark::State& state) {
  FakeQxpCamera cam;
  KX_NET_Init();
  KX_LOGIN_INFO info = LoginFor(cam.port());
  KX_HANDLE device = 0;
  if (KX_NET_Login(&device, &info) != 0) {
    state.SkipWithError("login failed");
    KX_NET_DeInit();
    return;
  }
  Stamp stamp;
  const platform::WindowHandle window = platform::CreateWindowHandle("bench", platform::Rect{}, &stamp);
  KX_CONFIG_REQUEST r;
  memset(&r, 0, sizeof r);
  r.window = window;
  r.device = device;
  r.message = kDone;
  r.configId = 0x20000046;  // no camera exchange: the worker's own path
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < kCalls * 5; ++i) {
      // Read before the request is posted, so that even an immediate answer changes the count the
      // loop compares with. The loop has no overall limit and pumps until the message comes.
      const int before = stamp.count;
      auto t0 = std::chrono::steady_clock::now();
      KX_NET_ServerConfigAsync(&r);
      while (stamp.count == before) platform::PumpWindowMessages(100);
      ms.push_back(std::chrono::duration<double, std::milli>(stamp.arrived - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  // One iteration yields 200 samples, so this is element 198 of the sorted list and the median is
  // element 100.
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["idle_round_ms"] = 10;
  // The window was given a pointer to stamp, so it is destroyed while stamp still exists.
  platform::DestroyWindowHandle(window);
  KX_NET_Logout(device);
  KX_NET_DeInit();
}
BENCHMARK(BM_WorkerPostToMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
