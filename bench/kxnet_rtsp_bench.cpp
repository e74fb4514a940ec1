// The RTSP client's receive path on a synthetic 1080p interleaved H.264
// stream (FU-A fragments of 1,400 bytes, 120 KiB frames, a reply now and
// then): the demultiplexer with frame assembly fed in 256 KiB blocks, against
// memcpy of the same blocks; and FU-A assembly alone, against memcpy of the
// same packets. Compare the bytes_per_second figures for the ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "preview.h"

namespace {

// Synthetic packets are built once per benchmark, outside the timed loop, and feed two pairs of
// measurements. One pair pushes a framed byte stream through the session's demultiplexer or
// through memcpy, block by block; the other hands single packets to the assembler or to memcpy.
// Within a pair both sides count the same bytes, so their rates can be divided.
constexpr size_t kBlock = 256 * 1024;
constexpr int kFrameBytes = 120 * 1024;
constexpr int kFragment = 1400;

int64_t g_delivered = 0;
void OnFrame(KX_HANDLE, int, const unsigned char*, int length, int64_t, const KX_STREAM_INFO*, void*) {
  g_delivered += length;
}

std::vector<std::vector<uint8_t>> FuAPackets(int frames) {
  std::vector<std::vector<uint8_t>> out;
  uint16_t seq = 0;
  for (int f = 0; f < frames; ++f) {
    for (int at = 0; at < kFrameBytes; at += kFragment) {
      // A frame of 122,880 bytes takes 88 fragments, the last starting at 121,800. That one is
      // padded to 1,400 bytes too, so a frame really carries 123,200.
      bool start = at == 0, end = at + kFragment >= kFrameBytes;
      // Twelve bytes of RTP header, with the marker bit on a frame's last packet, the sequence
      // number high byte first and the frame index as timestamp. Then come the FU-A indicator
      // (type 28) and the FU header, whose top bits flag the first and last fragment of a type 1
      // unit.
      std::vector<uint8_t> p = {0x80, uint8_t((end ? 0x80 : 0) | 96), uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0,
                                uint8_t(f), 0, 0, 0, 1, 0x7C, uint8_t((start ? 0x80 : 0) | (end ? 0x40 : 0) | 1)};
      p.resize(p.size() + kFragment, uint8_t(at));
      out.push_back(std::move(p));
      ++seq;
    }
  }
  return out;
}

std::string InterleavedStream() {
  std::string s;
  int n = 0;
  for (const auto& p : FuAPackets(64)) {
    s += '$';
    s += char(0);
    // The length goes high byte first: a packet of 14 + 1,400 = 1,414 bytes is written as 05 86.
    s += char(p.size() >> 8);
    s += char(p.size() & 0xFF);
    s.append(reinterpret_cast<const char*>(p.data()), p.size());
    // 64 frames make 5,632 packets, so 11 replies end up between them.
    if (++n % 500 == 0) s += "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(n) + "\r\n\r\n";
  }
  return s;
}

void BM_DemuxAndAssemble(benchmark::State& state) {
  std::string stream = InterleavedStream();
  kxnet::CPreview session;
  session.SetCodecForTest(2, 1920, 1080);
  session.SetStreamCallbacks(1, &OnFrame, nullptr, nullptr);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBlock) {
      // Blocks are cut without regard to packet borders, so a packet can be split across two
      // calls, and the last block is shorter.
      size_t n = std::min(kBlock, stream.size() - at);
      session._ThreadRTSP(stream.data() + at, static_cast<int>(n));
    }
    while (session.QueuedReplies() > 0) session.DeliverQueuedReply();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_DemuxAndAssemble)->Unit(benchmark::kMillisecond);

void BM_MemcpyBlocks(benchmark::State& state) {
  std::string stream = InterleavedStream();
  std::vector<char> to(kBlock);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += kBlock) {
      size_t n = std::min(kBlock, stream.size() - at);
      memcpy(to.data(), stream.data() + at, n);
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond);

void BM_FuAAssembly(benchmark::State& state) {
  auto packets = FuAPackets(16);
  auto work = packets;
  kxnet::CPreview session;
  session.SetCodecForTest(2, 1920, 1080);
  session.SetStreamCallbacks(1, &OnFrame, nullptr, nullptr);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < packets.size(); ++i) {
      // Restores the first 16 bytes, which cover the 14 header bytes, from the untouched copy; the
      // next pass would otherwise start from rewritten packets.
      memcpy(work[i].data(), packets[i].data(), 16);  // the header the assembler rewrites
      session.OnRecvData(work[i].data(), static_cast<int>(work[i].size()), 1);
      bytes += int64_t(work[i].size());
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}
BENCHMARK(BM_FuAAssembly)->Unit(benchmark::kMicrosecond);

void BM_MemcpyPackets(benchmark::State& state) {
  auto packets = FuAPackets(16);
  std::vector<uint8_t> frame(kFrameBytes * 2);
  int64_t bytes = 0;
  for (auto _ : state) {
    size_t fill = 0;
    for (const auto& p : packets) {
      // 173 packets of 1,414 bytes fit into the 245,760-byte target; the next one starts again at
      // the front.
      if (fill + p.size() > frame.size()) fill = 0;
      memcpy(frame.data() + fill, p.data(), p.size());
      fill += p.size();
      bytes += int64_t(p.size());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(packets.size()));
}
BENCHMARK(BM_MemcpyPackets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
