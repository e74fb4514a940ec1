// Recording figures: the device-thread stall of the pre-record flush (30
// frames of 1080p), the time a finished hour-long recording takes to close
// (what the collector thread spends after StopRecord), and ZANDO_WriteFrame
// against the writer called directly with mp4write_bench's workload.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "mp4write.h"
#include "zandoexports.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kSets[] = "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==";

std::string TempPath(const char* name) {
  const char* base = getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/" + name + std::to_string(getpid()) + ".mp4";
}

std::vector<uint8_t> Frame(size_t size, bool key, std::mt19937& rng) {
  std::vector<uint8_t> f(size);
  for (auto& b : f) b = static_cast<uint8_t>(rng());
  f[0] = 0, f[1] = 0, f[2] = 0, f[3] = 1;
  f[4] = key ? 0x65 : 0x41;
  return f;
}

// A device whose recorder is armed by hand, without a connection.
class FlushDevice : public CameraDeviceImpl_Windows {
 public:
  void Feed(std::vector<uint8_t>& f, unsigned long stamp) {
    OnRecordVideoFrame(96, f.data(), static_cast<int>(f.size()), stamp);
  }
  bool Arm(const std::string& path) {
    tagSdpVideoInfo video{};
    video.nPayloadType = 96;
    snprintf(video.szParamSets, sizeof video.szParamSets, "%s", kSets);
    tagSdpAudioInfo audio{};
    audio.bValid = 1;
    return mCameraRecorder->Start(path.c_str(), video, audio, 1920, 1080) == 0;
  }
  void Finish() {
    StopRecord_Impl();
    mCollector.Stop();
  }
};

// 1080p: a 250 KB key frame every 25 frames, 40 KB predicted frames. The
// buffer holds 30; the request comes at a frame whose flush writes them all.
void BM_PreRecordFlush1080p(benchmark::State& state) {
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 31; ++i) frames.push_back(Frame(i == 1 ? 250 * 1024 : 40 * 1024, i == 1, rng));
  const std::string path = TempPath("vyr-flush-bench-");
  FlushDevice dev;
  for (auto _ : state) {
    for (int i = 0; i < 30; ++i) dev.Feed(frames[static_cast<size_t>(i)], static_cast<unsigned long>(i) * 3600);
    if (!dev.Arm(path)) {
      state.SkipWithError("cannot open the file");
      break;
    }
    auto t0 = Clock::now();
    dev.Feed(frames[30], 30 * 3600);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    dev.Finish();
  }
  unlink(path.c_str());
}
BENCHMARK(BM_PreRecordFlush1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// An hour at 25 fps with 20 ms mu-law packets: 90,000 video samples (small,
// since the index, not the media, makes the close slow) and 180,000 audio ones.
void BM_CloseAfterAnHour(benchmark::State& state) {
  const std::string path = TempPath("vyr-hour-bench-");
  std::vector<uint8_t> video(200, 0x11), audio(160, 0xFF);
  video[0] = 0, video[1] = 0, video[2] = 0, video[3] = 1;
  for (auto _ : state) {
    unlink(path.c_str());  // the writer never writes over a recording
    MP4::CMP4Write w;
    w.Open(path.c_str(), 1);
    w.AddVideoTrack(96, 1920, 1080, kSets);
    w.AddAudioTrack(0);
    for (unsigned i = 0; i < 90000; ++i) {
      video[4] = i % 25 == 0 ? 0x65 : 0x41;
      w.WriteFrame(1, video.data(), static_cast<int>(video.size()), i * 3600);
      for (unsigned k = 0; k < 2; ++k) w.WriteFrame(0, audio.data(), 160, (i * 2 + k) * 160);
    }
    auto t0 = Clock::now();
    w.Close();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  unlink(path.c_str());
}
BENCHMARK(BM_CloseAfterAnHour)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// mp4write_bench's workload (1,000 frames of about 20 KB, two packets each)
// through the handle functions, and through the writer for the ratio.
void BM_ZandoWriteFrame(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 1000; ++i) {
    std::vector<uint8_t> f = Frame(20 * 1024 + rng() % 2048, i % 25 == 0, rng);
    frames.emplace_back(f.begin() + 4, f.end());  // the functions take units without start code
  }
  std::vector<uint8_t> packet(160, 0xFF);
  const char sps[] = {0x67, 0x42, static_cast<char>(0xC0), 0x1E}, pps[] = {0x68, static_cast<char>(0xCE), 0x3C,
                                                                           static_cast<char>(0x80)};
  const std::string path = TempPath("vyr-zando-bench-"), direct = TempPath("vyr-zando-direct-");
  double zando = 0, writer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    unsigned h = ZANDO_OpenMp4File(path.c_str(), 96, 0, 1280, 720, sps, 4, pps, 4, "", 0);
    for (size_t i = 0; i < frames.size(); ++i) {
      ZANDO_WriteFrame(h, true, frames[i].data(), static_cast<int>(frames[i].size()), static_cast<unsigned>(i * 3600));
      for (unsigned k = 0; k < 2; ++k) {
        ZANDO_WriteDownLoadFrame(h, false, packet.data(), 160, static_cast<unsigned>((i * 2 + k) * 160), 0);
      }
    }
    ZANDO_CloseMp4File(h);
    zando += std::chrono::duration<double>(Clock::now() - t0).count();

    state.PauseTiming();
    auto w0 = Clock::now();
    MP4::CMP4Write w;
    w.Open(direct.c_str(), 1);
    w.AddVideoTrack(96, 1280, 720, kSets);
    w.AddAudioTrack(0);
    for (size_t i = 0; i < frames.size(); ++i) {
      w.WriteFrame(1, frames[i].data(), static_cast<int>(frames[i].size()), static_cast<unsigned>(i * 3600));
      for (unsigned k = 0; k < 2; ++k) w.WriteFrame(0, packet.data(), 160, static_cast<unsigned>((i * 2 + k) * 160));
    }
    w.Close();
    writer += std::chrono::duration<double>(Clock::now() - w0).count();
    unlink(path.c_str());
    unlink(direct.c_str());
    state.ResumeTiming();
  }
  unlink(path.c_str());
  unlink(direct.c_str());
  state.counters["time_vs_writer"] = writer > 0 ? zando / writer : 0;
  state.counters["frames/s"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZandoWriteFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
