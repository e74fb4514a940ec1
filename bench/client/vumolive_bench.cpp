// Cloud cameras live: 1080p25 H.264 from the loopback cloud fake through the
// cloud camera device to a window's sink, for 1, 4 and 16 cameras. Printed
// per case: pictures drawn against those sent (drops), resident memory, CPU
// seconds of ours over the window, and the CPU `ffmpeg -threads 1 -f null`
// needs to decode the same number of pictures of the same clip (ratio).
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraDeviceVumoIPC.h"
#include "ZelkoraPullStream.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/proc_usage.h"
#include "zelk_fake.h"

namespace {

constexpr int kFps = 25;
constexpr int kClipFrames = 250;
constexpr double kWindowSeconds = 10.0;
constexpr int kWarmPictures = 10;

// CPU seconds ffmpeg needs per picture of the clip, decoding only.
double FfmpegCpuPerPicture(const std::string& clip) {
  // RUSAGE_CHILDREN counts only children that have been waited for, so the second reading must
  // follow waitpid; the difference is then this ffmpeg's. When ffmpeg cannot be started the result
  // is -1, and RunCase prints a ratio of 0.
  const double before = procusage::CpuSeconds(RUSAGE_CHILDREN);
  const pid_t pid = procusage::SpawnQuiet({"/usr/bin/ffmpeg", "-v", "error", "-threads", "1", "-f", "h264", "-i",
                                           clip, "-f", "null", "-"});
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return (procusage::CpuSeconds(RUSAGE_CHILDREN) - before) / kClipFrames;
}

bool RunCase(ZelkFake* fake, const std::string& clip, int cameras, double ffmpegPerPicture) {
  std::vector<std::unique_ptr<avtest::SinkWindow>> windows;
  std::vector<std::unique_ptr<CameraDeviceVumoIPC>> devices;
  for (int i = 0; i < cameras; ++i) {
    const std::string id = "BENCH-" + std::to_string(cameras) + "-" + std::to_string(i);
    ZelkFakeStream s{};
    // Only the pointer is passed on here; the string belongs to main, which keeps it until after
    // the fake has stopped.
    s.videoPath = clip.c_str();
    s.videoFormat = ZELK_VIDEO_H264;
    s.frameIntervalMs = 1000 / kFps;
    // 100 loops of 250 pictures at 40 ms each last 1,000 s, far beyond the 60 s warm-up limit plus
    // the 10 s window, so the stream does not run dry while measured.
    s.loops = 100;
    s.endEvent = -1;
    zelkfake_set_stream(fake, id.c_str(), &s);
    windows.push_back(std::make_unique<avtest::SinkWindow>(cameras == 1 ? 1924 : 484, cameras == 1 ? 1084 : 274));
    devices.push_back(std::make_unique<CameraDeviceVumoIPC>());
    devices.back()->StartConnect(id.c_str(), 0, "", "");
    devices.back()->SetVideoWindow(windows.back()->hwnd);
  }
  // One deadline serves all the cameras together. When it passes, the case is still measured, and
  // cameras without pictures show up as drops.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (auto& w : windows) {
    while (w->sink.Count() < kWarmPictures && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<int> start;
  // Counts so far are the baseline, so warm-up pictures stay out of the drawn total.
  for (auto& w : windows) start.push_back(w->sink.Count());
  const double cpu0 = procusage::CpuSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(kWindowSeconds));
  const double cpu = procusage::CpuSeconds() - cpu0;
  long drawn = 0;
  for (size_t i = 0; i < windows.size(); ++i) drawn += windows[i]->sink.Count() - start[i];
  const double rss = procusage::RssMb();
  // The devices go while their windows still exist, and only after resident memory was read with
  // all of them running.
  devices.clear();
  // This is the nominal number, not a count from the fake: 4 cameras x 25 x 10 s = 1,000. With 980
  // drawn, 2.0 % are reported dropped.
  const long sent = static_cast<long>(cameras * kFps * kWindowSeconds);
  // Scaled by the pictures drawn, not sent, so dropped pictures do not make our side look cheaper.
  const double peer = ffmpegPerPicture * static_cast<double>(drawn);
  std::printf("cloud live %2d x 1080p25: drawn %ld of %ld (%.1f %% dropped), RSS %.0f MiB, CPU %.2f s, "
              "ffmpeg -f null %.2f s, ratio %.2f\n",
              cameras, drawn, sent, sent > 0 ? 100.0 * static_cast<double>(sent - drawn) / static_cast<double>(sent) : 0,
              rss, cpu, peer, peer > 0 ? cpu / peer : 0);
  return drawn > 0;
}

}  // namespace

int main() {
  const std::string dir = media_fixtures::MakeTempDir("vumobench");
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  const std::string clip = dir + "/1080p.h264";
  media_fixtures::ClipSpec spec{"libx264", 1920, 1080, kClipFrames, kFps};
  if (!media_fixtures::MakeClip(spec, clip)) {
    std::printf("ffmpeg could not make the clip\n");
    return 1;
  }
  Zelk_Stream_Init();
  ZelkFake* fake = zelkfake_start();
  Oauth2SessionInfo info{};
  std::strcpy(info.openId, "open-1");
  if (!fake || !Zelk_Stream_CreateSessionByOauth2(&info)) {
    std::printf("the cloud fake did not start\n");
    return 1;
  }
  const double perPicture = FfmpegCpuPerPicture(clip);
  bool ok = true;
  // RunCase stands left of && so that a failed case does not keep the later ones from running.
  for (int cameras : {1, 4, 16}) ok = RunCase(fake, clip, cameras, perPicture) && ok;
  Zelk_Stream_Exit();
  zelkfake_stop(fake);
  media_fixtures::RemoveTree(dir);
  return ok ? 0 : 1;
}
