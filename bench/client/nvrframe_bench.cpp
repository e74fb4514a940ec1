// The NVR control channel's receive path: 1,000,000 heartbeat replies (20
// bytes each) through QivNvrProtocol::OnRecvData in the 16,384-byte pieces
// the connection reads, each matched to its pending request, against a
// memcpy of the same bytes in the same pieces. Median of 3 runs each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "QivNvrProtocol.h"
#include "kx_net/nvr_frame.h"

namespace {

// Compares parsing a prebuilt byte stream with merely copying it. HeartbeatReplies builds the
// stream once; each run then gives a new QivNvrProtocol its requests, feeds it the replies under
// the clock, checks that all were matched, and times the copy. Sink stands in for both the
// connection and the listener, so no network is involved. The medians of the runs become the
// counters and the printed line.
constexpr int kFrames = 1000000;
constexpr size_t kPiece = 16384;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

class Sink : public QivNvrProtocolCB {
 public:
  // Returning the full length reports each request as sent completely.
  int SendData(QivNvrProtocol*, const uint8_t*, int length) override { return length; }
  int OnRecvPack(QivNvrProtocol*, uint16_t, uint16_t, const uint8_t*, int) override {
    ++packs;
    return 0;
  }
  long packs = 0;
};

std::vector<uint8_t> HeartbeatReplies() {
  std::vector<uint8_t> stream(ncp::kHeaderSize * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    // The frames are bare headers, and the 16-bit cast wraps: frame 65536 carries 0 again, so
    // numbers repeat over the 1,000,000 frames.
    ncp::BuildFrame(stream.data() + i * ncp::kHeaderSize, ncp::kHeaderSize, 0x1234, static_cast<uint16_t>(i),
                    ncp::NVR_CMD_HEARTBEAT_REQ + 1, nullptr, 0);
  }
  return stream;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_HeartbeatRepliesAgainstMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> stream = HeartbeatReplies();
  // Creating the vector zero-fills it, so its memory has been written before the first timed copy.
  std::vector<uint8_t> copy(stream.size());
  double parseS = 0, copyS = 0;
  for (auto _ : state) {
    std::vector<double> parse, memcpyS;
    for (int run = 0; run < kRuns; ++run) {
      Sink sink;
      QivNvrProtocol protocol;
      protocol.SetCallback(&sink);
      protocol.Reset();
      // The requests must be outstanding before the replies arrive; sending them ahead of the
      // clock keeps their cost out of the parse time.
      for (int i = 0; i < kFrames; ++i) protocol.SendCmd(ncp::NVR_CMD_HEARTBEAT_REQ, nullptr, 0);
      const auto start = Clock::now();
      // 16,384 is not a multiple of 20, so pieces cut through frames: the first holds 819 whole
      // frames and 4 bytes of the next, which the parser must carry over to the following call.
      // The last of the 1,221 pieces has 11,520 bytes.
      for (size_t at = 0; at < stream.size(); at += kPiece) {
        const size_t n = std::min(kPiece, stream.size() - at);
        if (protocol.OnRecvData(stream.data() + at, static_cast<int>(n)) != 0) {
          state.SkipWithError("parse failed");
          return;
        }
      }
      parse.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      // Every reply consumed its request; none reached the listener.
      if (protocol.PendingCount() != 0 || sink.packs != 0) {
        state.SkipWithError("replies not matched");
        return;
      }

      const auto copyStart = Clock::now();
      for (size_t at = 0; at < stream.size(); at += kPiece) {
        memcpy(copy.data() + at, stream.data() + at, std::min(kPiece, stream.size() - at));
      }
      // These two calls keep the compiler from dropping the copy, whose result is never read.
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
      memcpyS.push_back(std::chrono::duration<double>(Clock::now() - copyStart).count());
    }
    parseS = Median(parse);
    copyS = Median(memcpyS);
  }
  const double mb = static_cast<double>(stream.size()) / 1e6;
  state.counters["frames_per_s"] = kFrames / parseS;
  state.counters["parse_MB_per_s"] = mb / parseS;
  state.counters["memcpy_MB_per_s"] = mb / copyS;
  // This is a ratio of times, so a value above 1 means parsing took longer than copying.
  state.counters["ratio_vs_memcpy"] = parseS / copyS;
  printf(
      "heartbeat replies: %d frames, %.1f MB: parse %.2f ms (%.3g frames/s, %.0f MB/s), memcpy %.2f ms "
      "(%.0f MB/s), parse/memcpy time %.1f\n",
      kFrames, mb, parseS * 1e3, kFrames / parseS, mb / parseS, copyS * 1e3, mb / copyS, parseS / copyS);
}
BENCHMARK(BM_HeartbeatRepliesAgainstMemcpy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
