// Lists a folder of 10,000 files with CFileFindEx (read, stat, sort) and,
// for scale, with a bare readdir pass over the same folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "filefindex.h"
#include "support/temp_dir.h"

namespace {

// Both benchmarks list one temporary folder, which is filled on first use, before the timed loop,
// and deleted at process exit.
struct Folder {
  Folder() {
    std::string tmpl = vyrtest::TempTemplate("filefind_bench");
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
    for (int i = 0; i < 10000; ++i) {
      // 7919 shares no factor with 10000, so the product modulo 10000 hits each number once, in
      // scattered order: i = 1 gives Rec_7919, i = 2 gives rec_5838. The names stay unique, and
      // sorting has real work with mixed case.
      std::string name = path + "/" + (i % 2 ? "Rec_" : "rec_") + std::to_string((i * 7919) % 10000) + ".mp4";
      int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd >= 0) close(fd);
    }
  }
  ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

void BM_FindFile10000(benchmark::State& state) {
  const std::string& path = TheFolder().path;
  for (auto _ : state) {
    CFileFindEx finder;
    int found = finder.FindFile(path.c_str());
    int more = 1;
    // A zero from FindNextFile still leaves an entry to read, so the length is taken before the
    // flag is tested.
    while (found && more) {
      more = finder.FindNextFile();
      benchmark::DoNotOptimize(finder.GetLength());
    }
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FindFile10000)->Unit(benchmark::kMillisecond);

void BM_ReaddirOnly10000(benchmark::State& state) {
  const std::string& path = TheFolder().path;
  for (auto _ : state) {
    DIR* dir = opendir(path.c_str());
    int n = 0;
    while (readdir(dir)) ++n;
    closedir(dir);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReaddirOnly10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
