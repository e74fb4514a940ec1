// Loading a 10,000-line INI file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "inifile.h"
#include "support/temp_dir.h"

namespace {

// Both benchmarks write the same generated file to a temporary path, work on it through CIniFile
// and unlink it afterwards; one times the whole load, the other a single lookup after an untimed
// load.
std::string MakeFile() {
  std::string path = vyrtest::TempTemplate("vyr-ini-bench");
  const int fd = mkstemp(path.data());
  FILE* f = fdopen(fd, "w");
  for (int line = 0, section = 0; line < 10000; ++section) {
    std::fprintf(f, "[camera%d]\n", section);
    ++line;
    // A section takes 20 lines, its header and 19 more, so 10,000 lines give camera0 to camera499.
    // Line k = 5 is a comment, so key5 never exists, while camera250 does hold the key18 that the
    // lookup asks for.
    for (int k = 0; k < 19 && line < 10000; ++k, ++line) {
      if (k == 5)
        std::fprintf(f, "; comment line %d\n", k);
      else
        std::fprintf(f, "key%d=value %d of section %d with some text\n", k, k, section);
    }
  }
  std::fclose(f);
  return path;
}

void BM_IniLoad10000Lines(benchmark::State& state) {
  const std::string path = MakeFile();
  CIniFile ini;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ini.Load(path.c_str()));
  }
  state.counters["lines"] = 10000;
  unlink(path.c_str());
}
BENCHMARK(BM_IniLoad10000Lines)->Unit(benchmark::kMillisecond);

void BM_IniGetString(benchmark::State& state) {
  const std::string path = MakeFile();
  CIniFile ini;
  ini.Load(path.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(ini.GetString("camera250", "key18", ""));
  unlink(path.c_str());
}
BENCHMARK(BM_IniGetString)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
