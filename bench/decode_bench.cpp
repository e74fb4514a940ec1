// CPU cost of the camera decoder against the same libavcodec driven directly
// and against the ffmpeg program on the same 1080p clips, decoded whole kLoops
// times. Each side runs kRounds times, the order alternating; printed are the
// CPU seconds (user + system) of each run, their medians and ours/peer as a
// cost ratio (below 1: ours is cheaper). The ffmpeg program's start-up and
// probing are measured on one key-frame interval of the same clip and taken
// off its figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "support/media_fixtures.h"
#include "support/proc_usage.h"
#include "videodecoder_ffmpeg_qiv.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace mf = media_fixtures;

constexpr int kFrames = 100;
constexpr int kGop = 25;
constexpr int kLoops = 4;
constexpr int kRounds = 3;

void WriteUnits(const std::string& path, const std::vector<Bytes>& units, size_t count, int loops) {
  std::ofstream out(path, std::ios::binary);
  for (int l = 0; l < loops; ++l) {
    for (size_t i = 0; i < count && i < units.size(); ++i) {
      out.write(reinterpret_cast<const char*>(units[i].data()), static_cast<std::streamsize>(units[i].size()));
    }
  }
}

struct Clip {
  bool hevc = false;
  int threads = 0;  // frame threads of every side
  std::string looped;  // the clip kLoops times over, for the ffmpeg program
  std::string oneGop;  // its first key-frame interval, for ffmpeg's start-up
  std::vector<Bytes> units;
};

bool MakeClip(Clip& c, const std::string& dir) {
  const std::string raw = dir + (c.hevc ? "/clip.265" : "/clip.264");
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=1920x1080:rate=25", "-frames:v", std::to_string(kFrames),
                                   "-pix_fmt", "yuv420p", "-g", std::to_string(kGop)};
  if (c.hevc) {
    argv.insert(argv.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none", "-f", "hevc"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-f", "h264"});
  }
  argv.push_back(raw);
  if (mf::Run(argv) != 0) return false;
  c.units = mf::SplitAccessUnits(mf::ReadFile(raw), c.hevc);
  c.looped = raw + ".looped";
  c.oneGop = raw + ".gop";
  WriteUnits(c.looped, c.units, c.units.size(), kLoops);
  WriteUnits(c.oneGop, c.units, kGop, 1);
  return !c.units.empty();
}

// The camera decoder over every unit, kLoops times; CPU seconds, or -1 when a
// picture was missing.
double Ours(const Clip& c) {
  VideoDecoder_ffmpeg_Qiv d;
  if (d.Create(1920, 1080, c.hevc ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264, c.threads > 0 ? 1 : 0) != 0) {
    return -1;
  }
  std::vector<Bytes> units = c.units;  // the decoder takes writable bytes
  long pictures = 0;
  const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
  for (int l = 0; l < kLoops; ++l) {
    for (Bytes& au : units) {
      tagVideoDecodeOutputInfo out;
      if (d.Decode(au.data(), static_cast<unsigned>(au.size()), &out) == 0) ++pictures;
    }
  }
  const double cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
  // A frame-threaded decoder holds back as many pictures as it has threads.
  return pictures + c.threads + 1 >= static_cast<long>(units.size()) * kLoops ? cpu : -1;
}

// The same loop on libavcodec directly.
double Bare(const Clip& c) {
  const AVCodec* codec = avcodec_find_decoder(c.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (c.threads > 0) {
    ctx->thread_type = FF_THREAD_FRAME;
    ctx->thread_count = c.threads;
  }
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  long pictures = 0;
  const double cpu0 = procusage::CpuSeconds(RUSAGE_SELF);
  for (int l = 0; l < kLoops; ++l) {
    for (const Bytes& au : c.units) {
      pkt->data = const_cast<uint8_t*>(au.data());
      pkt->size = static_cast<int>(au.size());
      avcodec_send_packet(ctx, pkt);
      while (avcodec_receive_frame(ctx, frame) == 0) ++pictures;
    }
  }
  const double cpu = procusage::CpuSeconds(RUSAGE_SELF) - cpu0;
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return pictures + c.threads + 1 >= static_cast<long>(c.units.size()) * kLoops ? cpu : -1;
}

// The ffmpeg program decoding a file into nothing; its CPU seconds.
double FfmpegRun(const Clip& c, const std::string& file) {
  const double cpu0 = procusage::CpuSeconds(RUSAGE_CHILDREN);
  const int st = mf::Run({"ffmpeg", "-nostdin", "-threads", std::to_string(c.threads > 0 ? c.threads : 1), "-i", file,
                      "-f", "null", "-"});
  const double cpu = procusage::CpuSeconds(RUSAGE_CHILDREN) - cpu0;
  return st == 0 ? cpu : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The program on the looped clip, less its start-up: one interval decoded,
// the median of three (a loaded machine makes one start-up cost twice another).
double Ffmpeg(const Clip& c) {
  const double all = FfmpegRun(c, c.looped);
  std::vector<double> startups;
  for (int i = 0; i < 3; ++i) startups.push_back(FfmpegRun(c, c.oneGop));
  const double startup = Median(startups);
  if (all < 0 || *std::min_element(startups.begin(), startups.end()) < 0) return -1;
  const double gopShare = static_cast<double>(kGop) / static_cast<double>(c.units.size() * kLoops);
  // The interval's own decoding stays in: only what exceeds it is start-up.
  return all - (startup - all * gopShare);
}

void Compare(benchmark::State& state, bool hevc, int threads) {
  const std::string dir = std::filesystem::temp_directory_path() / ("vyr-decode-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Clip clip;
  clip.hevc = hevc;
  clip.threads = threads;
  if (!MakeClip(clip, dir)) {
    state.SkipWithError("no clip (ffmpeg missing?)");
    std::filesystem::remove_all(dir);
    return;
  }
  const char* names[3] = {"ours (camera decoder)", "libavcodec driven directly", "ffmpeg program"};
  double (*sides[3])(const Clip&) = {Ours, Bare, Ffmpeg};
  std::vector<double> cpu[3];
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        const int side = round % 2 == 0 ? k : 2 - k;
        const double s = sides[side](clip);
        failed = failed || s < 0;
        cpu[side].push_back(s);
      }
    }
  }
  std::filesystem::remove_all(dir);
  const long pictures = static_cast<long>(clip.units.size()) * kLoops;
  std::printf("%s 1080p, %ld pictures, %s, median of %d alternating runs:\n", hevc ? "H.265" : "H.264", pictures,
              threads > 0 ? (std::to_string(threads) + " frame threads").c_str() : "one thread", kRounds);
  const double ours = Median(cpu[0]);
  for (int side = 0; side < 3; ++side) {
    const double m = Median(cpu[side]);
    std::printf("  %-28s CPU %6.3f s", names[side], m);
    if (side > 0) std::printf("   ours/peer %.3f", m > 0 ? ours / m : 0.0);
    std::printf("\n");
  }
  std::fflush(stdout);
  state.counters["ours_cpu_s"] = ours;
  state.counters["bare_cpu_s"] = Median(cpu[1]);
  state.counters["ffmpeg_cpu_s"] = Median(cpu[2]);
  state.counters["ratio_to_bare"] = Median(cpu[1]) > 0 ? ours / Median(cpu[1]) : 0;
  state.counters["ratio_to_ffmpeg"] = Median(cpu[2]) > 0 ? ours / Median(cpu[2]) : 0;
  if (failed) state.SkipWithError("a side failed to decode every picture");
}

void BM_H264_1080p_OneThread(benchmark::State& state) { Compare(state, false, 0); }
BENCHMARK(BM_H264_1080p_OneThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_H265_1080p_EightThreads(benchmark::State& state) { Compare(state, true, 8); }
BENCHMARK(BM_H265_1080p_EightThreads)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
