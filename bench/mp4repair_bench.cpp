// MP4 repair of a cut-off one-hour recording (25 fps H.264 from ffmpeg, 160x120,
// and 20 ms mu-law packets: 270,000 samples), against the reader opening and
// reading the finished file and against "ffmpeg -c copy -f null" of it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mp4read.h"
#include "mp4repair.h"
#include "mp4write.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"

// Times the repair of a recording that lost its index, beside three references taken on the intact
// file while the benchmark clock is paused. A fixture built once writes the recording, copies it,
// walks the finished file for box positions and uses them to damage the copy. Each iteration
// damages the copy again before repairing it, and the last repaired copy is read back to compare
// its sample count with what was written.
extern char** environ;

namespace {

constexpr uint32_t kPictures = 25 * 3600;

// Returns the exit code, or -1 when the program could not be started or did not exit normally. The
// argv pointers refer into `args`, which is held by value and so outlives the child's start.
int Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Fixture {
  std::string dir, finished, cut;
  int64_t mediaEnd = 0, mdatPos = 0, markerPos = 0;
  int64_t samples = 0;
  bool ok = false;

  // An early return leaves `ok` false, which the benchmark checks before using any position or
  // path.
  Fixture() {
    dir = media_fixtures::MakeTempDir("mp4repair-bench");
    finished = dir + "/hour.mp4";
    cut = dir + "/cut.mp4";
    auto pictures = mp4box::EncodePictures(dir, false, 160, 120, 250, 50);
    if (pictures.empty()) return;
    MP4::CMP4Write w;
    if (w.Open(finished.c_str(), 1) != 0) return;
    w.AddVideoTrack(96, 160, 120, mp4box::ParameterSetText(pictures[0], false).c_str());
    w.AddAudioTrack(0);
    uint8_t packet[160];
    memset(packet, 0x90, sizeof packet);
    for (uint32_t p = 0; p < kPictures; ++p) {
      // Slices only: one video sample a picture.
      std::vector<mp4box::Bytes>& units = pictures[p % pictures.size()];
      mp4box::Bytes& slice = units.back();
      // The short clip is looped, but the time comes from `p` and keeps rising: 3600 ticks a
      // picture is 90,000 / 25.
      w.WriteFrame(1, slice.data(), static_cast<int>(slice.size()), p * 3600);
      // Two packets of 160 samples fill the 40 ms of a picture at 8000 Hz; picture 1 gets times
      // 320 and 480.
      for (uint32_t k = 0; k < 2; ++k) w.WriteFrame(0, packet, sizeof packet, (p * 2 + k) * 160);
      samples += 3;
    }
    w.Close();
    if (Run({"cp", finished, cut}) != 0) return;
    // Locate must come first, as CutOff writes at the positions it finds.
    ok = Locate() && CutOff();
  }
  ~Fixture() { media_fixtures::RemoveTree(dir); }

  // Positions of the marker, "mdat" and "moov" in the finished file.
  bool Locate() {
    FILE* f = fopen(finished.c_str(), "rb");
    if (f == nullptr) return false;
    int64_t pos = 0;
    uint8_t h[8];
    while (fseeko(f, pos, SEEK_SET) == 0 && fread(h, 1, 8, f) == 8) {
      // A box header is a big-endian 32-bit size, counting the header itself, then a
      // four-character type.
      uint32_t size = uint32_t{h[0]} << 24 | uint32_t{h[1]} << 16 | uint32_t{h[2]} << 8 | h[3];
      if (memcmp(h + 4, "QIVK", 4) == 0) markerPos = pos;
      if (memcmp(h + 4, "mdat", 4) == 0) mdatPos = pos;
      if (memcmp(h + 4, "moov", 4) == 0) mediaEnd = pos;
      // A size below 8 would not step past the header, and 0 would loop for ever. The test follows
      // the type checks, so such a box is still recorded.
      if (size < 8) break;
      pos += size;
    }
    fclose(f);
    // Zero doubles as "not found", so none of the three may be the first box of the file.
    return markerPos != 0 && mdatPos != 0 && mediaEnd != 0;
  }

  // Makes the copy what a writer killed before Close leaves behind.
  bool CutOff() {
    int fd = open(cut.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const uint8_t zero[4] = {0, 0, 0, 0};
    // Cutting at "moov" drops the index and all that follows. The marker's type field, 4 bytes
    // into its box, and the "mdat" size are then overwritten, which also undoes a repair of those
    // fields on the next iteration.
    bool done = ftruncate(fd, mediaEnd) == 0 && pwrite(fd, "QIVX", 4, markerPos + 4) == 4 &&
                pwrite(fd, zero, 4, mdatPos) == 4;
    close(fd);
    return done;
  }
};

Fixture& Hour() {
  static Fixture fixture;
  return fixture;
}

// Returns -1 if the file does not open. A read error ends a track just as its end does, so it
// shows only as a count that is too low.
int64_t ReadAll(const std::string& path) {
  MP4::CMP4Read reader;
  if (reader.Open(path.c_str()) != 0) return -1;
  static std::vector<char> buf(1 << 20);
  int64_t n = 0;
  int length = 0, duration = 0;
  while (reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 &&
         length > 0)
    ++n;
  while (reader.ReadAudioFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 &&
         length > 0)
    ++n;
  return n;
}

void BM_RepairCutOffHour(benchmark::State& state) {
  Fixture& f = Hour();
  if (!f.ok) return state.SkipWithError("could not make the recording");
  double repair = 0, open = 0, readAll = 0, copy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!f.CutOff()) return state.SkipWithError("could not cut the copy");
    // The references, on the finished file, timed apart for the ratios.
    auto t = std::chrono::steady_clock::now();
    {
      // The inner scope puts the reader's destruction into the open time as well.
      MP4::CMP4Read reader;
      if (reader.Open(f.finished.c_str()) != 0) return state.SkipWithError("reader refused the file");
    }
    open += Seconds(t);
    t = std::chrono::steady_clock::now();
    if (ReadAll(f.finished) != f.samples) return state.SkipWithError("reader read a wrong count");
    readAll += Seconds(t);
    t = std::chrono::steady_clock::now();
    if (Run({"ffmpeg", "-v", "error", "-nostdin", "-i", f.finished, "-c", "copy", "-f", "null", "-"}) != 0) {
      return state.SkipWithError("ffmpeg failed");
    }
    copy += Seconds(t);
    state.ResumeTiming();

    // Timed by hand besides the benchmark's own clock, because the ratios below need the sum in
    // seconds.
    t = std::chrono::steady_clock::now();
    MP4::CMP4Repair r;
    if (r.Open(f.cut.c_str()) != 0 || r.Repair() != 0) return state.SkipWithError("repair failed");
    r.Close();
    repair += Seconds(t);
  }
  // Runs after the loop, so it checks the result of the last repair and stays out of the timing.
  if (ReadAll(f.cut) != f.samples) return state.SkipWithError("repaired file lacks samples");
  state.counters["samples"] = static_cast<double>(f.samples);
  state.counters["vs_reader_open"] = open > 0 ? repair / open : 0;
  state.counters["vs_reader_read_all"] = readAll > 0 ? repair / readAll : 0;
  state.counters["vs_ffmpeg_copy"] = copy > 0 ? repair / copy : 0;
  // `copy` is a sum over all iterations: 10 s over 5 of them gives 2000 ms.
  state.counters["ffmpeg_copy_ms"] = copy * 1000 / static_cast<double>(state.iterations());
  state.counters["reader_open_ms"] = open * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RepairCutOffHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
