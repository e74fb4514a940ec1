// VyrBase's pre-record buffer holding 10 s of 1080p25 at 4 Mbit/s (a key
// picture every 50, 320-byte audio packets every 40 ms), against a
// std::deque<std::vector<char>> keeping the same frames: microseconds per
// push once full, memory held (ratio), and the flush of a full buffer into a
// record file of the player library (ms).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "PreRecordMgn.h"
#include "support/media_fixtures.h"
#include "vyrbase/RealPlayer.h"

namespace {

constexpr int kFps = 25;
constexpr int kGop = 50;
constexpr int kSeconds = 10;
// Bytes in one group of pictures: 500,000 a second for two seconds, 4000000 / 8 * 50 / 25 =
// 1,000,000. The division by kFps comes last so that a group that is no whole number of seconds is
// not cut short by integer division.
constexpr size_t kGopBytes = 4000000 / 8 * kGop / kFps;  // 4 Mbit/s
constexpr size_t kKeyBytes = 120000;
// What the key picture leaves of the group, spread over the other 49 pictures: 880,000 / 49 =
// 17,959 bytes, rounded down.
constexpr size_t kPBytes = (kGopBytes - kKeyBytes) / (kGop - 1);
constexpr size_t kAudioBytes = 320;

// Makes a stand-alone H.264 picture in outline: the start code 00 00 00 01, then a NAL header,
// 0x65 for a key (IDR) slice or 0x41 for another one, then filler no decoder could use. The size
// must be at least 5, since the header bytes are written without a check.
std::vector<uint8_t> Frame(bool key, size_t size) {
  std::vector<uint8_t> f(size, 0x5a);
  f[0] = 0;
  f[1] = 0;
  f[2] = 0;
  f[3] = 1;
  f[4] = key ? 0x65 : 0x41;
  return f;
}

const std::vector<uint8_t>& Key() {
  static const std::vector<uint8_t> f = Frame(true, kKeyBytes);
  return f;
}
const std::vector<uint8_t>& P() {
  static const std::vector<uint8_t> f = Frame(false, kPBytes);
  return f;
}
const std::vector<uint8_t>& Audio() {
  static const std::vector<uint8_t> f(kAudioBytes, 0x7f);
  return f;
}

// The reference: the same keeping (at least the frame limit, a whole group
// dropped from the front once one and a half groups are over it) on a deque
// of vectors.
class DequeBuffer {
 public:
  explicit DequeBuffer(int maxVideo) : max_(maxVideo) {}
  // With max_ at 250, the push that finds 250 pictures held first drops the oldest 50 with their
  // audio, then adds its own. The count therefore moves between 201 and 250 once the buffer is
  // full. Audio neither counts towards the limit nor starts a drop.
  void Push(bool video, bool key, const std::vector<uint8_t>& data) {
    if (video && videos_ >= max_ && videos_ >= kGop * 3 / 2) {
      bool nonKey = false;
      while (!frames_.empty()) {
        const Entry& e = frames_.front();
        // The front is normally a key picture itself, so a key ends the loop only after a non-key
        // picture has gone. What stays then begins with a key picture; if there is no later key,
        // the whole queue is emptied.
        if (e.video && e.key && nonKey) break;
        if (e.video && !e.key) nonKey = true;
        if (e.video) --videos_;
        frames_.pop_front();
      }
    }
    frames_.push_back(Entry{video, key, std::vector<char>(data.begin(), data.end())});
    if (video) ++videos_;
  }

 private:
  struct Entry {
    bool video;
    bool key;
    std::vector<char> bytes;
  };
  int max_;
  int videos_ = 0;
  std::deque<Entry> frames_;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

// Each step pushes one picture and one audio packet, and the result is the mean time of such a
// pair. n is the caller's running picture number, so the key picture rhythm carries on from one
// call to the next: a fill of 250 ends on a group boundary and the timed run starts with a key.
template <typename PushFn>
double MicrosPerPush(int pushes, int& n, PushFn push) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < pushes; ++i, ++n) {
    const bool key = n % kGop == 0;
    push(true, key, key ? Key() : P());
    push(false, false, Audio());
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / pushes;
}

void BM_PreRecordPushAgainstDeque(benchmark::State& state) {
  const int kFrames = kFps * kSeconds;
  double us = 0;
  double dequeUs = 0;
  double heldMb = 0;
  double dequeHeldMb = 0;
  for (auto _ : state) {
    {
      // This block ends the buffer's life before the deque's first heap reading, so neither
      // measurement includes the other's memory.
      const size_t before = HeapInUse();
      CPreRecordMgn buf(kFrames, 1, 1920 * 1080 / 8);
      int n = 0;
      // The fill: its time is thrown away, and the heap is read right after it. The lambda leaves
      // out the key flag, as PushAVData is given just the kind, the bytes and a last argument of
      // 0.
      MicrosPerPush(kFrames, n, [&](bool video, bool, const std::vector<uint8_t>& f) {
        buf.PushAVData(video ? 1 : 0, f.data(), static_cast<unsigned>(f.size()), 0);
      });
      heldMb = static_cast<double>(HeapInUse() - before) / 1e6;
      // 1,000 further pictures into a buffer already filled, so the cost of discarding old groups
      // is in the mean.
      us = MicrosPerPush(kFrames * 4, n, [&](bool video, bool, const std::vector<uint8_t>& f) {
        buf.PushAVData(video ? 1 : 0, f.data(), static_cast<unsigned>(f.size()), 0);
      });
    }
    {
      const size_t before = HeapInUse();
      DequeBuffer ref(kFrames);
      int n = 0;
      MicrosPerPush(kFrames, n, [&](bool video, bool key, const std::vector<uint8_t>& f) { ref.Push(video, key, f); });
      dequeHeldMb = static_cast<double>(HeapInUse() - before) / 1e6;
      dequeUs = MicrosPerPush(kFrames * 4, n,
                              [&](bool video, bool key, const std::vector<uint8_t>& f) { ref.Push(video, key, f); });
    }
  }
  // Each iteration overwrites these figures, so the counters show the last one. That also keeps
  // the shared test frames, allocated during the first fill, out of the reported memory. A ratio
  // below 1 is in favour of the pre-record buffer.
  state.counters["us_per_frame"] = us;
  state.counters["deque_us_per_frame"] = dequeUs;
  state.counters["time_ratio"] = us / dequeUs;
  state.counters["MB_held"] = heldMb;
  state.counters["deque_MB_held"] = dequeHeldMb;
  state.counters["memory_ratio"] = heldMb / dequeHeldMb;
}
// The time the library itself prints covers the fills and both buffers together; the comparison is
// in the counters.
BENCHMARK(BM_PreRecordPushAgainstDeque)->Unit(benchmark::kMillisecond)->Iterations(5);

// A live player whose stream state a device login would set.
class BenchPlayer : public CRealPlayer {
 public:
  BenchPlayer() {
    m_streamInfo.videoCodec = 4;  // H.264
    m_streamInfo.videoWidth = 1920;
    m_streamInfo.videoHeight = 1080;
    m_streamInfo.frameRate = kFps;
    m_playing.store(true);
  }
  // Runs before the base class destructor, which therefore finds the player already stopped.
  ~BenchPlayer() override { m_playing.store(false); }
};

// 10 s of real 1080p pictures (encoded once), a key picture every 50.
const std::vector<media_fixtures::Bytes>& Clip() {
  // A failed encoding leaves the list empty, and that result is kept too: later calls do not try
  // again.
  static const std::vector<media_fixtures::Bytes> clip = [] {
    std::vector<media_fixtures::Bytes> frames;
    const std::string dir = media_fixtures::MakeTempDir("vyrbase-bench");
    if (media_fixtures::MakeClip({"libx264", 1920, 1080, kFps * kSeconds, kGop}, dir + "/clip.h264")) {
      frames = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(dir + "/clip.h264"), false);
    }
    media_fixtures::RemoveTree(dir);
    return frames;
  }();
  return clip;
}

void BM_PreRecordFlushOfAFullBuffer(benchmark::State& state) {
  const auto& clip = Clip();
  if (clip.empty()) {
    state.SkipWithError("no clip (ffmpeg)");
    return;
  }
  const std::string dir = media_fixtures::MakeTempDir("vyrbase-bench");
  size_t bytes = 0;
  // Pictures alone are summed, so MB_flushed leaves out the audio packets.
  for (const auto& f : clip) bytes += f.size();
  int file = 0;
  for (auto _ : state) {
    // Filling the buffer and opening the record file are kept out of the timing.
    state.PauseTiming();
    BenchPlayer player;
    player.SetPreRecord(1, kSeconds);
    for (size_t i = 0; i < clip.size(); ++i) {
      // Picture and audio packet of one step share a time stamp. Steps of 3600 at 25 pictures a
      // second make 90,000 units a second.
      player.PushPreRecordFrame(1, clip[i].data(), static_cast<int>(clip[i].size()), i * 3600);
      player.PushPreRecordFrame(0, Audio().data(), static_cast<int>(kAudioBytes), i * 3600);
    }
    // A new name for each iteration, so that no recording is written over an earlier one.
    player.StartRecord(dir + "/flush" + std::to_string(file++) + ".mp4");
    state.ResumeTiming();
    player.PopPreRecordFrameToFile();
    state.PauseTiming();
    player.StopRecord();
    // The timer must be running again when the iteration ends, because the next one begins by
    // pausing it.
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(clip.size());
  state.counters["MB_flushed"] = static_cast<double>(bytes) / 1e6;
  media_fixtures::RemoveTree(dir);
}
BENCHMARK(BM_PreRecordFlushOfAFullBuffer)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
