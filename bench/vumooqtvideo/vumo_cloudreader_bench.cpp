// The cloud-recording reader on a minute of a 4 Mbit/s recording (25 video
// frames/s with a key frame every 2 s, 50 audio frames/s, every frame's head
// encrypted) written in 64 KiB blocks as a download would and read on a
// second thread: the real-time factor, and libgcrypt decrypting the same
// heads plus a copy of the recording as the reference.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/cloud_recording.h"
#include "vumooqtvideo.h"

namespace {

// A synthetic recording is built once per container form, then played through the reader by a
// writer thread and a polling loop on the benchmark thread. PlayOnce returns the elapsed time, or
// a negative value if the number of frames read differs from the number generated. After each
// playback the same iteration times the reference work on the same data, so both totals cover
// equal amounts of recording.
constexpr double kSeconds = 60;
constexpr size_t kBlock = 64 * 1024;

struct Recording {
  cloudrec::Bytes bytes;
  std::vector<cloudrec::Bytes> heads;  // the encrypted parts, for the reference
  int frames = 0;
};

// Cached per form, with the form value used directly as the array index, so it must be 0 or 1. The
// fixed seed makes the payloads repeatable between runs.
const Recording& Minute(int form) {
  static Recording rec[2];
  Recording& r = rec[form];
  if (!r.bytes.empty()) return r;
  std::mt19937 rng(4);
  const bool stream = form == VUMOCLOUD_FORM_STREAM;
  // Steps of 20 ms: 3000 steps give 3000 audio frames, and the even steps add 1500 video frames,
  // 4500 in all.
  for (int i = 0; i < int(kSeconds * 50); ++i) {
    std::vector<cloudrec::Frame> frames;
    if (i % 2 == 0) {
      int v = i / 2;
      // Sizes chosen to meet the bit rate: one frame of 60000 bytes and 49 of 19184 average about
      // 20000, and 25 of those per second make 4 Mbit/s.
      size_t size = v % 50 == 0 ? 60000 : 19184;
      uint8_t type = stream ? (v % 50 == 0 ? 3 : 1) : 2;
      frames.push_back({type, uint32_t(v * 40), cloudrec::Payload(rng, size), stream ? 0 : 127});
    }
    frames.push_back({uint8_t(stream ? 2 : 1), uint32_t(i * 20), cloudrec::Payload(rng, 160), stream ? 0 : 15});
    for (const auto& f : frames) {
      cloudrec::Bytes b;
      if (stream) {
        cloudrec::Le32(b, uint32_t(f.payload.size()));
        b.push_back(f.type);
        cloudrec::Le32(b, f.value32);
        b.insert(b.end(), f.payload.begin(), f.payload.end());
      } else {
        b = cloudrec::DgramFrame(f);
        // Keeps the encrypted blocks that follow the first 14 bytes, rounded to whole 16-byte
        // blocks: a value of 127 gives 128 bytes and 15 gives 16. The stream form adds no heads,
        // so its reference is the copy alone.
        r.heads.emplace_back(b.begin() + 14, b.begin() + 14 + (f.encrypt_head / 16 + 1) * 16);
      }
      r.bytes.insert(r.bytes.end(), b.begin(), b.end());
      ++r.frames;
    }
  }
  return r;
}

// Writes the recording and reads every frame back; the elapsed seconds.
double PlayOnce(int form, const Recording& rec) {
  auto start = std::chrono::steady_clock::now();
  vumocloud_reader r = vumocloudinit(form, nullptr, nullptr);
  std::thread writer([&] {
    for (size_t at = 0; at < rec.bytes.size();) {
      size_t n = std::min(kBlock, rec.bytes.size() - at);
      // Zero means the block was accepted. Otherwise the offset stays put and the same block is
      // offered again after a short sleep, which lets the reading side make room.
      if (vumocloudwritestream(r, rec.bytes.data() + at, int32_t(n), nullptr, 1, 2, 0, 0) == 0)
        at += n;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // An empty write with the last argument set marks the end of the recording, and it too is
    // retried until accepted.
    while (vumocloudwritestream(r, nullptr, 0, nullptr, 0, 0, 0, 1) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int frames = 0, ends = 0;
  // A frame with negative length is an end marker. The loop runs until two have been seen, as
  // video and audio are read separately.
  while (ends < 2) {
    bool got = false;
    for (auto* read : {vumocloudreadvideo, vumocloudreadaudio}) {
      if (vumocloud_frame* f = read(r)) {
        got = true;
        if (f->length < 0)
          ++ends;
        else
          ++frames;
        vumoclouddestroyavdata(f);
      }
    }
    if (!got) std::this_thread::yield();
  }
  // The writer uses the reader handle, so it must have finished before the handle is released.
  writer.join();
  vumoclouduninit(r);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (frames != rec.frames) return -1;
  return s;
}

void BM_ReaderMinuteOf4Mbit(benchmark::State& state) {
  const int form = int(state.range(0));
  const Recording& rec = Minute(form);
  // libgcrypt expects this call before its other functions, as it initialises the library.
  gcry_check_version(nullptr);
  std::string key = cloudrec::ReaderKey();
  gcry_cipher_hd_t h;
  gcry_cipher_open(&h, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0);
  gcry_cipher_setkey(h, key.data(), 32);
  cloudrec::Bytes out(rec.bytes.size());
  double vumo = 0, ref = 0;
  for (auto _ : state) {
    double s = PlayOnce(form, rec);
    if (s < 0) {
      state.SkipWithError("frames lost");
      break;
    }
    vumo += s;
    auto start = std::chrono::steady_clock::now();
    // Large enough for the longest head, 128 bytes. ECB keeps no state between calls, so one
    // cipher handle serves all heads without a reset.
    cloudrec::Bytes plain(128);
    for (const auto& head : rec.heads) gcry_cipher_decrypt(h, plain.data(), head.size(), head.data(), head.size());
    memcpy(out.data(), rec.bytes.data(), rec.bytes.size());
    benchmark::DoNotOptimize(out.data());
    ref += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  gcry_cipher_close(h);
  const double n = double(state.iterations());
  // Seconds of recording per second of work: three iterations taking 0.9 s in total give 180 / 0.9
  // = 200.
  state.counters["realtime_factor"] = kSeconds * n / vumo;
  state.counters["reference_realtime_factor"] = kSeconds * n / ref;
  state.counters["ratio_vumo_to_reference"] = ref / vumo;
  state.counters["MB_per_s"] = double(rec.bytes.size()) * n / 1e6 / vumo;
}
BENCHMARK(BM_ReaderMinuteOf4Mbit)
    ->Arg(VUMOCLOUD_FORM_DGRAM)
    ->Arg(VUMOCLOUD_FORM_STREAM)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
