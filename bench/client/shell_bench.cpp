// Language lookups served from the cache against first reads from the pack,
// and vyr.ini reads, which go to the file at every call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "IniConfig.h"
#include "LangMan.h"
#include "support/temp_dir.h"

namespace {

// The program's packs as the build stages them (platform::ResourcePath).
CLangMan& Lang() {
  // Built on first use and shared by both language benchmarks, so the packs load once. It is never
  // deleted, which leaves no destructor to run at exit.
  static CLangMan* lang = [] {
    auto* l = new CLangMan;
    l->LoadLanguages(1033);
    return l;
  }();
  return *lang;
}

constexpr int kIds[] = {101, 4029, 4035, 184, 240, 4012, 122, 4081};

void BM_LangGetStringCached(benchmark::State& state) {
  CLangMan& lang = Lang();
  if (lang.GetLanguageCount() == 0) state.SkipWithError("no language packs found");
  size_t i = 0;
  // The eight ids take turns, 12,500 reads each over 100,000 iterations, so at most the first
  // eight reads can miss the cache.
  for (auto _ : state) benchmark::DoNotOptimize(lang.GetString(kIds[i++ % std::size(kIds)]));
}
BENCHMARK(BM_LangGetStringCached)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_LangGetStringFirstRead(benchmark::State& state) {
  CLangMan& lang = Lang();
  size_t i = 0;
  for (auto _ : state) {
    // Clearing happens inside the timed loop, so its cost is part of the figure.
    CLangMan::ClearCache();
    benchmark::DoNotOptimize(lang.GetString(kIds[i++ % std::size(kIds)]));
  }
}
BENCHMARK(BM_LangGetStringFirstRead)->Iterations(100000)->Unit(benchmark::kMicrosecond);

void BM_IniGetBool500Keys(benchmark::State& state) {
  std::string tmpl = vyrtest::TempTemplate("vyr-ini-bench");
  std::string dir = mkdtemp(tmpl.data());
  std::string path = dir + "/vyr.ini";
  {
    // The block closes the stream, and so flushes the file, before the first read.
    std::ofstream out(path);
    for (int s = 0; s < 10; ++s) {
      out << "[Section" << s << "]\n";
      for (int k = 0; k < 50; ++k) out << "key" << k << "=" << (k % 2) << "\n";
    }
  }
  CIniConfig ini(path);
  int k = 0;
  for (auto _ : state) {
    // Section9 is the last of ten, with 450 keys before it. Key numbers wrap at 50: k = 57 asks
    // for key7, stored as 1. Building the key string is timed too.
    benchmark::DoNotOptimize(ini.GetBool("Section9", "key" + std::to_string(k++ % 50), false));
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_IniGetBool500Keys)->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
