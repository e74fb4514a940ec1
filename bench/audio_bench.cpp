// Audio figures: write-to-device latency of the PCM output against its
// 125 ms device buffer, CPU per playing output, and the codec/resampler cost.
// Runs on SDL's dummy driver (real-time paced, no sound card needed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "g711codec.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "dxaudioout.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"

namespace {

using procusage::CpuSeconds;

struct Dummy {
  Dummy() {
    if (!getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
} g_dummy;

// A camera-like producer: 640 bytes every 40 ms. The latency of a block is the
// time from its Write until the output's refill has taken its last byte.
void BM_WriteToDeviceLatency(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  std::vector<double> lat;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    CAudioOut out;
    out.Open(1, 16, 8000);
    if (out.Start("") != 0) {
      state.SkipWithError("no audio device");
      return;
    }
    CDxAudioOut* dx = out.GetOutput();
    std::vector<uint8_t> block(640, 0x11);
    const int blocks = seconds * 25;
    std::vector<uint64_t> writeUs(blocks), endOffset(blocks);
    uint64_t written = 0;
    int next = 0;    // next block to write
    int waiting = 0; // oldest block not yet consumed
    const uint64_t t0 = platform::NowUs();
    const double c0 = CpuSeconds();
    while (waiting < blocks) {
      const uint64_t now = platform::NowUs();
      if (next < blocks && now >= t0 + static_cast<uint64_t>(next) * 40000) {
        dx->Write(block.data(), 640);
        written += 640;
        writeUs[next] = now;
        endOffset[next] = written;
        ++next;
      }
      const uint64_t consumed = written - dx->GetPendingBytes();
      while (waiting < next && consumed >= endOffset[waiting]) {
        lat.push_back((now - writeUs[waiting]) / 1000.0);
        ++waiting;
      }
      // The last partial unit stays queued below the minimum: stop there.
      if (next == blocks && dx->GetPendingBytes() < dx->MinimumPending()) break;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    wall = (platform::NowUs() - t0) / 1e6;
    cpu = CpuSeconds() - c0;
  }
  std::sort(lat.begin(), lat.end());
  if (!lat.empty()) {
    state.counters["p50_ms"] = lat[lat.size() / 2];
    state.counters["p99_ms"] = lat[lat.size() * 99 / 100];
    state.counters["max_ms"] = lat.back();
  }
  state.counters["device_buffer_ms"] = 125;
  state.counters["cpu_pct_incl_poller"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_WriteToDeviceLatency)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU of N outputs playing continuously (fed in 40 ms blocks by one thread).
void BM_CpuPerPlayingOutput(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<CAudioOut>> outs;
    for (int i = 0; i < outputs; ++i) {
      outs.emplace_back(new CAudioOut);
      outs.back()->Open(1, 16, 8000);
      if (outs.back()->Start("") != 0) {
        state.SkipWithError("no audio device");
        return;
      }
    }
    std::vector<uint8_t> block(640, 0x22);
    const double c0 = CpuSeconds();
    const uint64_t t0 = platform::NowUs();
    for (int b = 0; b < 75; ++b) {  // 3 s
      for (auto& o : outs) o->Write(block.data(), 640);
      std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(40));
    }
    cpu = CpuSeconds() - c0;
    wall = (platform::NowUs() - t0) / 1e6;
  }
  state.counters["cpu_pct_total"] = 100.0 * cpu / wall;
  state.counters["cpu_pct_per_output"] = 100.0 * cpu / wall / outputs;
}
BENCHMARK(BM_CpuPerPlayingOutput)->Arg(1)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cost of producing one 1000-byte half at the own rate (copy) and raised
// (interpolated) rate.
void BM_PlaybackRender(benchmark::State& state) {
  platform::PlaybackStream s;
  s.Prepare(platform::AudioFormat{8000, 1, 16}, 1000, [](void*, uint8_t* u, int n) { memset(u, 7, n); }, nullptr);
  s.SetFrequency(static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(1000);
  for (auto _ : state) {
    s.Render(out.data(), 1000);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PlaybackRender)->Arg(8000)->Arg(8500);

// G.711 A-law decoding of 160-byte frames (20 ms), against ffmpeg decoding
// the same bytes (whole-process time of one run, printed once).
void BM_G711Decode(benchmark::State& state) {
  G711Codec codec;
  codec.SetLawType(1);
  std::vector<unsigned char> in(160);
  for (int i = 0; i < 160; ++i) in[i] = static_cast<unsigned char>(i * 37);
  std::vector<unsigned char> out(320);
  unsigned char* p = out.data();
  int len = 0;
  for (auto _ : state) {
    codec.Decode(in.data(), 160, p, len);
    benchmark::DoNotOptimize(p);
  }
  state.SetBytesProcessed(state.iterations() * 160);
}
BENCHMARK(BM_G711Decode);

void BM_G711DecodeFfmpegReference(benchmark::State& state) {
  // 60 s of A-law (480000 bytes) decoded by ffmpeg and by the codec.
  std::string tmpl = vyrtest::TempTemplate("vyr-audio-bench");
  const std::string dir = mkdtemp(tmpl.data());
  std::vector<unsigned char> alaw(480000);
  for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<unsigned char>(i * 37);
  FILE* f = fopen((dir + "/in.alaw").c_str(), "wb");
  fwrite(alaw.data(), 1, alaw.size(), f);
  fclose(f);
  double ffmpegMs = 0, oursMs = 0;
  for (auto _ : state) {
    const uint64_t a = platform::NowUs();
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f alaw -ar 8000 -ac 1 -i " + dir +
                            "/in.alaw -f s16le " + dir + "/out.raw";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    ffmpegMs = (platform::NowUs() - a) / 1000.0;
    G711Codec codec;
    codec.SetLawType(1);
    std::vector<unsigned char> out(4096);
    unsigned char* p = out.data();
    int len = 0;
    const uint64_t b = platform::NowUs();
    for (size_t off = 0; off < alaw.size(); off += 2000) codec.Decode(alaw.data() + off, 2000, p, len);
    oursMs = (platform::NowUs() - b) / 1000.0;
  }
  state.counters["ffmpeg_process_ms"] = ffmpegMs;
  state.counters["codec_ms"] = oursMs;
  state.counters["ratio_ffmpeg_over_codec"] = oursMs > 0 ? ffmpegMs / oursMs : 0;
  std::system(("rm -rf " + dir).c_str());
}
BENCHMARK(BM_G711DecodeFfmpegReference)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
