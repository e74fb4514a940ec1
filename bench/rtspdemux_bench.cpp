// Demultiplexer throughput on an 8 Mbit/s interleaved stream fed in 4,095-byte
// pieces (as the channel reads them), against a plain memcpy of the same
// pieces; and the round trip of one acknowledged pack through the worker loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "msgthread.h"
#include "rtspdemux.h"

namespace {

using Bytes = std::vector<uint8_t>;

void AddRtp(Bytes& out, int channel, int pt, bool marker, uint32_t ts, const uint8_t* payload, size_t n,
            const uint8_t* prefix, size_t prefixLen) {
  const size_t len = 12 + prefixLen + n;
  const uint8_t head[16] = {'$', static_cast<uint8_t>(channel), static_cast<uint8_t>(len >> 8),
                            static_cast<uint8_t>(len), 0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | pt), 0, 1,
                            static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
                            static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 1, 2, 3, 4};
  out.insert(out.end(), head, head + 16);
  out.insert(out.end(), prefix, prefix + prefixLen);
  out.insert(out.end(), payload, payload + n);
}

// Ten seconds at 8 Mbit/s, 25 frames a second: a 40 KB slice per frame sent
// as FU-A fragments of 1,400 bytes, an SPS and PPS before every 25th frame,
// and 40 ms of G.711 audio per frame.
const Bytes& Stream() {
  static const Bytes stream = [] {
    Bytes s;
    Bytes slice(40000);
    for (size_t i = 0; i < slice.size(); ++i) slice[i] = static_cast<uint8_t>(i * 31 + 7);
    const Bytes audio(320, 0xD5);
    for (int f = 0; f < 250; ++f) {
      const uint32_t ts = static_cast<uint32_t>(f) * 3600;
      if (f % 25 == 0) {
        const uint8_t sps[] = {0x67, 0x42, 0x00, 0x1E, 0x95, 0xA0, 0x50, 0x7E};
        const uint8_t pps[] = {0x68, 0xCE, 0x38, 0x80};
        AddRtp(s, 0, 96, false, ts, sps, sizeof sps, nullptr, 0);
        AddRtp(s, 0, 96, false, ts, pps, sizeof pps, nullptr, 0);
      }
      for (size_t off = 1; off < slice.size(); off += 1400) {
        const size_t n = std::min<size_t>(1400, slice.size() - off);
        const bool first = off == 1, last = off + n == slice.size();
        const uint8_t fu[2] = {0x7C, static_cast<uint8_t>((first ? 0x80 : 0) | (last ? 0x40 : 0) | 0x05)};
        AddRtp(s, 0, 96, last, ts, slice.data() + off, n, fu, 2);
      }
      AddRtp(s, 2, 8, true, ts, audio.data(), audio.size(), nullptr, 0);
    }
    return s;
  }();
  return stream;
}

class CountingSink : public IRtspDemuxCB {
 public:
  int OnDemuxError(const char*) override { return 0; }
  int OnRtspText(const char*) override { return 0; }
  int OnVideoFrame(int, unsigned char*, int length, unsigned long, tagRTPExtension*) override {
    ++frames;
    bytes += length;
    return 0;
  }
  int OnAudioFrame(int, unsigned char*, int, unsigned long) override { return 0; }
  int OnDownloadData(unsigned char*, int, bool, bool) override { return 0; }
  int OnAlarmText(CStringEx) override { return 0; }
  int64_t frames = 0, bytes = 0;
};

constexpr size_t kPiece = 4095;

void BM_DemuxInput(benchmark::State& state) {
  const Bytes& s = Stream();
  CountingSink sink;
  CRtspDemux demux;
  demux.Init();
  demux.SetCB(&sink);
  for (auto _ : state) {
    for (size_t at = 0; at < s.size(); at += kPiece) {
      demux.Input(const_cast<uint8_t*>(&s[at]), static_cast<int>(std::min(kPiece, s.size() - at)));
    }
  }
  if (sink.frames != 250 * static_cast<int64_t>(state.iterations()) * 1 + 20 * static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("unexpected frame count");
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.size()) * state.iterations());
}
BENCHMARK(BM_DemuxInput)->Unit(benchmark::kMillisecond);

void BM_MemcpyReference(benchmark::State& state) {
  const Bytes& s = Stream();
  Bytes dst(s.size());
  for (auto _ : state) {
    for (size_t at = 0; at < s.size(); at += kPiece) {
      memcpy(&dst[at], &s[at], std::min(kPiece, s.size() - at));
    }
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(s.size()) * state.iterations());
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond);

class EchoLoop : public CMsgThread {
 public:
  ~EchoLoop() override { Stop(); }
  int ProcessPack(tagMsgPack* pack) override {
    reinterpret_cast<uint32_t*>(pack)[1] += 1;
    return 0;
  }
};

void BM_AcknowledgedPackRoundTrip(benchmark::State& state) {
  EchoLoop loop;
  if (loop.Start() != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  uint32_t pack[2] = {0x4000, 0};
  for (auto _ : state) {
    if (loop.SendPack(pack, sizeof pack) != 0) {
      state.SkipWithError("SendPack failed");
      break;
    }
  }
  benchmark::DoNotOptimize(pack[1]);
  loop.Stop();
}
BENCHMARK(BM_AcknowledgedPackRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
