// Decoding speed of the camera decoder against the same libavcodec driven
// directly and against the ffmpeg program (-benchmark) on the same clips.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "videodecoder_ffmpeg_qiv.h"

extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFrames = 100;
constexpr int kCliLoops = 10;

// Runs a program without a shell; returns its standard error text.
std::string RunCapture(std::vector<std::string> argv, int* status) {
  std::string errPath = std::filesystem::temp_directory_path() / ("vyr-bench-" + std::to_string(getpid()) + ".err");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  *status = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  posix_spawn_file_actions_destroy(&fa);
  std::ifstream in(errPath);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(errPath.c_str());
  return text;
}

// Access units of an Annex-B stream (a unit starts at a parameter set, an SEI
// or AUD, or at the first slice of a picture after a slice).
std::vector<Bytes> SplitUnits(const Bytes& s, bool hevc) {
  std::vector<std::pair<size_t, size_t>> nals;
  size_t start = SIZE_MAX;
  for (size_t i = 0; i + 3 <= s.size();) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        nals.push_back({start, end});
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX) nals.push_back({start, s.size()});
  std::vector<Bytes> units;
  Bytes cur;
  bool hasSlice = false;
  for (auto [b, e] : nals) {
    if (e - b < 3) continue;
    bool slice, opens;
    if (hevc) {
      int t = (s[b] >> 1) & 0x3F;
      slice = t <= 31;
      opens = slice ? (s[b + 2] & 0x80) != 0 : (t >= 32 && t <= 35) || t == 39;
    } else {
      int t = s[b] & 0x1F;
      slice = t == 1 || t == 5;
      opens = slice ? (s[b + 1] & 0x80) != 0 : (t >= 6 && t <= 9);
    }
    if (opens && hasSlice) {
      units.push_back(std::move(cur));
      cur.clear();
      hasSlice = false;
    }
    cur.insert(cur.end(), {0, 0, 0, 1});
    cur.insert(cur.end(), s.begin() + b, s.begin() + e);
    hasSlice = hasSlice || slice;
  }
  if (!cur.empty()) units.push_back(std::move(cur));
  return units;
}

struct Clip {
  std::string path;
  bool hevc = false;
  std::vector<Bytes> units;
};

const Clip& GetClip(bool hevc) {
  static std::map<bool, Clip> clips;
  auto it = clips.find(hevc);
  if (it != clips.end()) return it->second;
  Clip c;
  c.hevc = hevc;
  c.path = std::filesystem::temp_directory_path() / (std::string("vyr-bench-1080p") + (hevc ? ".265" : ".264"));
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames),
                                   "-pix_fmt", "yuv420p", "-g", "25"};
  if (hevc) {
    argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-f", "hevc"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-f", "h264"});
  }
  argv.push_back(c.path);
  int st = 0;
  RunCapture(argv, &st);
  std::ifstream in(c.path, std::ios::binary);
  Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  c.units = SplitUnits(all, hevc);
  return clips.emplace(hevc, std::move(c)).first->second;
}

std::map<std::string, double> g_fps;

// The camera decoder: every iteration is one access unit, the stream loops.
void BM_Wrapper(benchmark::State& state, bool hevc, int multi) {
  const Clip& clip = GetClip(hevc);
  if (clip.units.empty()) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  VideoDecoder_ffmpeg_Qiv d;
  d.Create(1920, 1080, hevc ? 99 : 96, multi);
  std::vector<Bytes> units = clip.units;
  size_t i = 0;
  int64_t pictures = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tagVideoDecodeOutputInfo out;
    Bytes& au = units[i++ % units.size()];
    if (d.Decode(au.data(), static_cast<unsigned>(au.size()), &out) == 0) ++pictures;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_fps[std::string("wrapper ") + (hevc ? "h265" : "h264")] = pictures / secs;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
  state.counters["threads"] = d.GetThreadCount();
}

// The same loop on libavcodec directly, without the wrapper.
void BM_Bare(benchmark::State& state, bool hevc, int threads) {
  const Clip& clip = GetClip(hevc);
  if (clip.units.empty()) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    return;
  }
  const AVCodec* codec = avcodec_find_decoder(hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (threads > 0) {
    ctx->thread_type = FF_THREAD_FRAME;
    ctx->thread_count = threads;
  }
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<Bytes> units = clip.units;
  size_t i = 0;
  int64_t pictures = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Bytes& au = units[i++ % units.size()];
    pkt->data = au.data();
    pkt->size = static_cast<int>(au.size());
    avcodec_send_packet(ctx, pkt);
    if (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  g_fps[std::string("bare ") + (hevc ? "h265" : "h264")] = pictures / secs;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

// The ffmpeg program decoding the same stream to nothing, ten times over (one
// file of ten copies, so that start-up and probing weigh little); fps from the
// frames it reports and its real time.
void BM_FfmpegCli(benchmark::State& state, bool hevc, int threads) {
  const Clip& clip = GetClip(hevc);
  std::string looped = clip.path + ".x10";
  {
    std::ifstream in(clip.path, std::ios::binary);
    Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(looped, std::ios::binary);
    for (int i = 0; i < kCliLoops; ++i) out.write(reinterpret_cast<const char*>(all.data()), all.size());
  }
  double fps = 0;
  for (auto _ : state) {
    int st = 0;
    std::string err = RunCapture(
        {"ffmpeg", "-nostdin", "-benchmark", "-threads", std::to_string(threads), "-i", looped, "-f", "null", "-"}, &st);
    size_t p = err.find("rtime=");
    size_t f = err.rfind("frame=");
    if (st != 0 || p == std::string::npos || f == std::string::npos) {
      state.SkipWithError("ffmpeg -benchmark failed");
      break;
    }
    fps = std::atof(err.c_str() + f + 6) / std::atof(err.c_str() + p + 6);
  }
  std::remove(looped.c_str());
  state.counters["fps"] = fps;
  g_fps[std::string("ffmpeg ") + (hevc ? "h265" : "h264")] = fps;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Wrapper, h264_1080p_1thread, false, 0)->MinTime(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, h264_1080p_1thread, false, 0)->MinTime(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegCli, h264_1080p_1thread, false, 1)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Wrapper, h265_1080p_8threads, true, 0)->MinTime(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bare, h265_1080p_8threads, true, 8)->MinTime(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FfmpegCli, h265_1080p_8threads, true, 8)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* codec : {"h264", "h265"}) {
    double w = g_fps[std::string("wrapper ") + codec], b = g_fps[std::string("bare ") + codec];
    double f = g_fps[std::string("ffmpeg ") + codec];
    if (w > 0 && b > 0 && f > 0) {
      std::printf("%s 1080p: decoder %.1f fps, bare libavcodec %.1f fps (ratio %.3f), ffmpeg -benchmark %.1f fps (ratio %.3f)\n",
                  codec, w, b, w / b, f, w / f);
    }
  }
  for (bool hevc : {false, true}) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::temp_directory_path() / (std::string("vyr-bench-1080p") + (hevc ? ".265" : ".264")), ec);
  }
  return 0;
}
