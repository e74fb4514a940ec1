// MP4 reader on a 10-minute recording (160x120, 25 fps, 15,000 samples) made by
// ffmpeg in a temporary folder: open time, and every video sample read in
// order, against plain fseek/fread of the same byte ranges (from ffprobe).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mp4read.h"

extern char** environ;

namespace {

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

struct Range {
  long pos;
  long size;
};

struct Fixture {
  std::string dir, path;
  std::vector<Range> ranges;
  bool ok = false;

  Fixture() {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/mp4read-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir = tmpl;
    path = dir + "/long.mp4";
    const std::string csv = dir + "/packets.csv";
    if (Run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "600",
             "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", path}) != 0) {
      return;
    }
    if (Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_packets", "-show_entries",
             "packet=size,pos", "-of", "csv=p=0", "-o", csv, path}) != 0) {
      return;
    }
    std::ifstream in(csv);
    for (std::string line; std::getline(in, line);) {
      Range r{};
      if (sscanf(line.c_str(), "%ld,%ld", &r.size, &r.pos) == 2) ranges.push_back(r);
    }
    ok = !ranges.empty();
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

Fixture& Clip() {
  static Fixture fixture;
  return fixture;
}

void BM_Open(benchmark::State& state) {
  Fixture& f = Clip();
  if (!f.ok) return state.SkipWithError("ffmpeg could not make the clip");
  for (auto _ : state) {
    MP4::CMP4Read reader;
    if (reader.Open(f.path.c_str()) != 0) return state.SkipWithError("open failed");
    benchmark::DoNotOptimize(reader.IsOpen());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_ReadAllVideo(benchmark::State& state) {
  Fixture& f = Clip();
  if (!f.ok) return state.SkipWithError("ffmpeg could not make the clip");
  MP4::CMP4Read reader;
  if (reader.Open(f.path.c_str()) != 0) return state.SkipWithError("open failed");
  std::vector<char> buf(1 << 20);
  int64_t samples = 0;
  for (auto _ : state) {
    reader.SeekFrame(0);
    int length = 0, duration = 0;
    while (reader.ReadVideoFrame(buf.data(), static_cast<int>(buf.size()), &length, &duration) == 0 && length > 0) {
      ++samples;
    }
  }
  if (samples != static_cast<int64_t>(f.ranges.size()) * state.iterations()) state.SkipWithError("short read");
  state.SetItemsProcessed(samples);
}
BENCHMARK(BM_ReadAllVideo)->Unit(benchmark::kMillisecond);

void BM_FreadSameRanges(benchmark::State& state) {
  Fixture& f = Clip();
  if (!f.ok) return state.SkipWithError("ffmpeg could not make the clip");
  FILE* file = fopen(f.path.c_str(), "rb");
  if (file == nullptr) return state.SkipWithError("fopen failed");
  std::vector<char> buf(1 << 20);
  int64_t samples = 0;
  for (auto _ : state) {
    for (const Range& r : f.ranges) {
      fseek(file, r.pos, SEEK_SET);
      benchmark::DoNotOptimize(fread(buf.data(), 1, static_cast<size_t>(r.size), file));
      ++samples;
    }
  }
  fclose(file);
  state.SetItemsProcessed(samples);
}
BENCHMARK(BM_FreadSameRanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
