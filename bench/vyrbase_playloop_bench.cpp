// The play threads of 16 surveillance points whose streams run (a loopback
// camera replaying GStreamer's RTSP server): the CPU time of the play loops
// alone, read from the threads' own clocks, as a share of one core.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "support/fake_camera_host.h"
#include "support/host_window.h"
#include "support/replay_capture.h"
#include "vyrbase/SurveillPoint.h"

namespace {

// Sixteen points play from one loopback camera into one window. Once all of them stream, the CPU
// clocks of their play threads are summed before and after a fixed wait, and the growth is divided
// by the wall time. Start-up stays out of the figure, and so does work done on other threads. The
// network library is initialised before the first point is made and shut down after the last is
// gone.
constexpr int kPoints = 16;
constexpr int kMeasureMs = 1500;

// Gives the benchmark access to the base class's play thread. Clearing in the destructor also
// stops the points when the loop is left early.
class BenchPoint : public CSurveillPoint {
 public:
  ~BenchPoint() override { Clear(); }
  // CPU seconds of the play thread so far; -1 without one.
  double PlayThreadCpu() {
    // A thread that was not started or is already joined has no valid handle to ask for a clock.
    if (!mPlayThread.joinable()) return -1;
    clockid_t clock;
    // This clock advances only while that one thread runs, so sleeping and other threads' work do
    // not count.
    if (pthread_getcpuclockid(mPlayThread.native_handle(), &clock) != 0) return -1;
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
  }
};

void BM_PlayLoopsOf16Points(benchmark::State& state) {
  std::string why;
  const RtpCapture& capture = vyrbasetest::ReplayCapture(&why);
  if (capture.media.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  KX_NET_Init();
  double share = 0;
  for (auto _ : state) {
    FakeCameraHost::Profile p;
    p.sdp = capture.sdp;
    p.media = capture.media;
    FakeCameraHost cam(p);
    // The account in this reply has to match the user and password given to each point below.
    cam.SetCmdReply("userpasswd -act list", "[Success]user0=admin;passwd0=bench-pw;group0=1;");
    vyrbasetest::HostWindow window("vyrbase-bench", false);
    // Declared after the camera and the window, so the points are destroyed before either of them.
    std::vector<std::unique_ptr<BenchPoint>> points;
    for (int i = 0; i < kPoints; ++i) {
      auto point = std::make_unique<BenchPoint>();
      surveillpoint_info_t info;
      snprintf(info.address, sizeof info.address, "127.0.0.1");
      snprintf(info.user, sizeof info.user, "admin");
      snprintf(info.password, sizeof info.password, "bench-pw");
      info.port = cam.port();
      point->SetDeviceInfo(&info);
      point->SetVideoWndHandle(window.hwnd());
      point->StartPreview();
      points.push_back(std::move(point));
    }
    // Holds only when all points stream in the same check; a single one that does not keeps the
    // wait going.
    const bool playing = window.WaitFor([&] {
      for (auto& point : points) {
        if (point->IsStreaming() == 0) return false;
      }
      return true;
    });
    if (!playing) {
      state.SkipWithError("not every point plays");
      break;
    }
    double before = 0;
    for (auto& point : points) before += point->PlayThreadCpu();
    const auto start = std::chrono::steady_clock::now();
    // The condition is never true, so this waits out the full kMeasureMs. The real duration is
    // measured around it rather than assumed.
    window.WaitFor([] { return false; }, kMeasureMs);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double after = 0;
    for (auto& point : points) after += point->PlayThreadCpu();
    // If each of the 16 loops used 15 ms in 1.5 s, the sum of 0.24 s would give 16 percent of one
    // core.
    share = (after - before) / wall * 100.0;
    // All points are cleared first, then the window handles what is still queued, while both still
    // exist.
    for (auto& point : points) point->Clear();
    window.Pump();
  }
  KX_NET_DeInit();
  state.counters["percent_of_one_core"] = share;
  state.counters["points"] = kPoints;
}
BENCHMARK(BM_PlayLoopsOf16Points)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
