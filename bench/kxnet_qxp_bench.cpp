// 200 camera text-command round trips ("authen  -act list") against the
// loopback camera. Replies are handed out on the connection's 50 ms tick, so
// the tick is the floor: the figures are printed with their ratio to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "qxpchannel.h"
#include "qxpcommandset.h"
#include "support/loopback_login.h"
#include "support/fake_qxp_camera.h"

namespace {

constexpr int kRoundTrips = 200;
constexpr double kTickMs = 50.0;

void BM_QxpRoundTrip(benchmark::State& state) {
  FakeQxpCamera cam;
  cam.SetCmdReply("authen  -act list", "[Success]enable=1;");
  kxnet::CQxpChannelOverRtsp channel;
  KX_LOGIN_INFO info = kxtest::LoopbackLogin(cam.port(), nullptr);
  if (channel.OpenQxp(1, &info) != 0) {
    state.SkipWithError("login failed");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    ms.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      kxnet::CQxpCommandSet set;
      set.ListAuthen();
      std::string reply;
      auto t0 = std::chrono::steady_clock::now();
      channel.SendQxpCmd(&set, &reply, 1);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (set.IsSuccess(reply) == 0) {
        state.SkipWithError("command failed");
        return;
      }
    }
  }
  std::sort(ms.begin(), ms.end());
  const double p50 = ms[ms.size() / 2];
  const double p99 = ms[ms.size() * 99 / 100];
  state.counters["p50_ms"] = p50;
  state.counters["p99_ms"] = p99;
  state.counters["p50_per_tick"] = p50 / kTickMs;
  state.counters["p99_per_tick"] = p99 / kTickMs;
  channel.Close();
}
BENCHMARK(BM_QxpRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
