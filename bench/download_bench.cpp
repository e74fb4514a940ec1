// File downloads: HTTP download into a local file from Python's http.server on
// loopback, against `curl -o` of the same file (ratio printed), and the local
// side of an RTSP download writing 1,400-byte pieces.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "downloadfile.h"
#include "httpdownloader.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

constexpr size_t kFileBytes = 64u << 20;

// The file to fetch, served by the tests' loopback HTTP server.
struct Server {
  std::string dir;
  std::unique_ptr<HttpServer> http;
  // The order matters: directory, then the file, then the server over it. The temporary ofstream
  // closes at the end of its statement, so the file is complete before the server starts.
  Server() {
    std::string tmpl = vyrtest::TempTemplate("vyr-dlbench");
    // mkdtemp fills in the template in place, hence the writable data(), and returns a pointer
    // into tmpl, which dir copies.
    dir = mkdtemp(tmpl.data());
    fs::create_directories(dir + "/www");
    std::string data(kFileBytes, '\0');
    // The first term repeats every 256 bytes; the second adds one per 2 KiB block, so neighbouring
    // blocks differ: byte 0 is 0, byte 2048 is 1.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 11));
    std::ofstream(dir + "/www/big.bin", std::ios::binary) << data;
    http = std::make_unique<HttpServer>(dir + "/www");
  }
  ~Server() {
    // Stopped by hand because members are destroyed only after this body, when the directory would
    // already be gone.
    http.reset();
    fs::remove_all(dir);
  }
  std::string Url() const { return http->Url("big.bin"); }
};

// Made on the first call and shared by both download benchmarks, which call it before their loops
// so the set-up is not timed. Its destructor at exit also removes their output files, which lie in
// the same directory.
Server& TheServer() {
  static Server server;
  return server;
}

// Totals left by BM_HttpDownload for BM_CurlTool, which divides them into a mean. The comparison
// therefore needs the former to run first, as it does in registration order.
double g_ourSeconds = 0;
int g_ourRuns = 0;

void BM_HttpDownload(benchmark::State& state) {
  Server& server = TheServer();
  std::string out = server.dir + "/ours.bin";
  for (auto _ : state) {
    CHttpDownloader dl;
    auto t0 = std::chrono::steady_clock::now();
    if (dl.Download(server.Url().c_str(), out.c_str()) != CHttpDownloader::kOk) state.SkipWithError("download failed");
    g_ourSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++g_ourRuns;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_HttpDownload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The reference tool on the same file; prints our time against its time.
void BM_CurlTool(benchmark::State& state) {
  Server& server = TheServer();
  std::string out = server.dir + "/curl.bin";
  double seconds = 0;
  for (auto _ : state) {
    // argv needs writable char pointers, so each argument lives in a named string that outlasts
    // the spawn.
    std::string curl = "/usr/bin/curl", s = "-s", o = "-o", url = server.Url();
    char* argv[] = {curl.data(), s.data(), o.data(), out.data(), url.data(), nullptr};
    // Started before the spawn and read after waitpid, so curl's figure includes its process
    // start-up and exit.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("no curl");
      break;
    }
    waitpid(pid, nullptr, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
  // Without a run of our own, as when a filter leaves it out, there is no mean to compare and the
  // counters are omitted. With 0.05 s for ours and 0.06 s for curl the ratio is 1.2.
  if (g_ourRuns > 0 && seconds > 0) {
    double ours = g_ourSeconds / g_ourRuns, theirs = seconds / static_cast<double>(state.iterations());
    state.counters["ours_MBps"] = kFileBytes / 1e6 / ours;
    state.counters["curl_MBps"] = kFileBytes / 1e6 / theirs;
    state.counters["ratio"] = theirs / ours;  // above 1: faster than curl
  }
}
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The RTSP download's local side: 1,400-byte pieces into a file.
void BM_DownloadFileWrite(benchmark::State& state) {
  std::string tmpl = vyrtest::TempTemplate("vyr-dlfile-bench");
  std::string dir = mkdtemp(tmpl.data());
  std::vector<unsigned char> piece(1400, 0x5a);
  // 16,384 pieces of 1,400 bytes make 22,937,600 bytes per pass, the total announced to OnStarted.
  constexpr int kPieces = 16 * 1024;
  for (auto _ : state) {
    // A new object per pass, so opening the file and destroying the object are timed along with
    // the writes.
    CDownloadFile dl;
    std::string path = dir + "/f.bin";
    dl.Adopt(CDownloadFile::OpenLocal(path.c_str()), path.c_str());
    dl.OnStarted(kPieces * 1400u);
    // The third argument is true for the last piece alone, number 16,383.
    for (int i = 0; i < kPieces; ++i) dl.OnData(piece.data(), 1400, i == kPieces - 1, false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPieces * 1400);
  fs::remove_all(dir);
}
BENCHMARK(BM_DownloadFileWrite)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
