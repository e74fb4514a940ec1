// Cost of a trace call with the switch off, and with it on but no viewer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "debugtrace.h"
#include "support/temp_dir.h"

namespace {

// A private, empty runtime directory: no viewer listens there.
class NoViewer {
 public:
  NoViewer() {
    std::string tmpl = vyrtest::TempTemplate("vyr-bench-rt");
    root_ = mkdtemp(tmpl.data());
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    std::filesystem::create_directory(root_ + "/vyr");
    std::filesystem::permissions(root_ + "/vyr", std::filesystem::perms::owner_all);
  }
  ~NoViewer() { std::filesystem::remove_all(root_); }

 private:
  std::string root_;
};

void BM_Trace_SwitchOff(benchmark::State& state) {
  _CDT::enableDT(false);
  for (auto _ : state) benchmark::DoNotOptimize(CDT_TRACE(5)("value=%d,name=%s", 42, "abc"));
  _CDT::enableDT(true);
}
BENCHMARK(BM_Trace_SwitchOff);

void BM_Trace_OnNoViewer(benchmark::State& state) {
  NoViewer rt;
  _CDT::enableDT(true);
  for (auto _ : state) benchmark::DoNotOptimize(CDT_TRACE(5)("value=%d,name=%s", 42, "abc"));
}
BENCHMARK(BM_Trace_OnNoViewer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
