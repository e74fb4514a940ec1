// CPU time of the player library decoding a 1080p25 H.264 clip into a window
// sink, against the ffmpeg program decoding the same clip to nothing with one
// thread. Prints the median of three runs of each and their ratio.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kx_player.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

// The program encodes one clip, splits it into access units in memory, and then alternates a
// player run with an ffmpeg run on it, three times each. Both report CPU seconds rather than
// elapsed time, the player from this process's own usage and ffmpeg from that of its children. A
// failed run is passed on as -1 and sorted out at the end, after the clip's folder is gone.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 250, kRuns = 3;

// Takes a copy, so the caller's order survives the sort. The vector must not be empty; with three
// runs the result is element 1.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// CPU seconds of this process for one playback of the clip into a sink.
double PlayerRun(const std::vector<media_fixtures::Bytes>& frames) {
  avtest::SinkWindow window(kWidth + 4, kHeight + 4);
  KX_STREAM_INFO info = {};
  info.videoCodec = 4;
  info.videoWidth = kWidth;
  info.videoHeight = kHeight;
  info.frameRate = 25;
  // Read after the sink window exists, so creating the window is not charged to the player.
  const double t0 = procusage::CpuSeconds();
  unsigned player = 0;
  if (KX_PLAYER_OpenStream(&player, window.hwnd, &info) != 0) return -1;
  int64_t ts = 0;
  for (const media_fixtures::Bytes& f : frames) {
    if (KX_PLAYER_InputData(player, 1, f.data(), static_cast<int>(f.size()), ts) != 0) return -1;
    ts += 3600;
  }
  // Accepted input is not yet a shown frame, so the run waits up to 120 seconds for the sink to
  // count them all; a timeout turns the result into -1.
  const bool all = vyrtest::WaitUntil([&] { return window.sink.Count() >= static_cast<int>(frames.size()); }, 120000);
  KX_PLAYER_CloseStream(player);
  return all ? procusage::CpuSeconds() - t0 : -1;
}

double FfmpegRun(const std::string& clip) {
  // Child usage covers children that have ended and been waited for, and it accumulates. Encoding
  // the clip may already be in it, hence the difference of two readings.
  const double t0 = procusage::CpuSeconds(RUSAGE_CHILDREN);
  if (media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", clip, "-f", "null", "-"}) != 0) {
    return -1;
  }
  return procusage::CpuSeconds(RUSAGE_CHILDREN) - t0;
}

}  // namespace

int main() {
  if (!media_fixtures::HaveFfmpeg()) {
    printf("kx_player_bench: ffmpeg is not installed\n");
    return 1;
  }
  const std::string dir = media_fixtures::MakeTempDir("kxbench");
  const std::string clip = dir + "/clip-1080p25.h264";
  media_fixtures::ClipSpec spec{"libx264", kWidth, kHeight, kFrames, 25};
  if (!media_fixtures::MakeClip(spec, clip)) {
    printf("kx_player_bench: could not make the clip\n");
    media_fixtures::RemoveTree(dir);
    return 1;
  }
  const std::vector<media_fixtures::Bytes> frames =
      media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip), false);
  std::vector<double> player, ffmpeg;
  for (int i = 0; i < kRuns; ++i) {
    player.push_back(PlayerRun(frames));
    ffmpeg.push_back(FfmpegRun(clip));
  }
  media_fixtures::RemoveTree(dir);
  const double p = Median(player), f = Median(ffmpeg);
  if (p <= 0 || f <= 0) {
    printf("kx_player_bench: a run failed (player %.3f s, ffmpeg %.3f s)\n", p, f);
    return 1;
  }
  printf("kx_player 1080p25 H.264, %zu frames decoded into a window sink: %.3f CPU s (median of %d)\n", frames.size(),
         p, kRuns);
  printf("ffmpeg -threads 1 -f null on the same clip: %.3f CPU s (median of %d)\n", f, kRuns);
  printf("ratio player / ffmpeg: %.2f\n", p / f);
  return 0;
}
