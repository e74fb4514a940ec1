// Talk-audio encode throughput of each codec on one core, as a real-time
// factor at 8 kHz (seconds of audio coded per CPU second), against the ffmpeg
// program (-benchmark) coding the same PCM with pcm_alaw and g726.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vumocms/audiocodec.h"

// Two kinds of benchmark leave their real-time factors in one map, g_rtf, which main reads after
// the runs to print a line per codec and the ratios. Both code the same synthetic signal: the
// library benchmark calls the encoder block by block and times it with the thread's CPU clock,
// while the ffmpeg benchmark writes the signal to a temporary file, spawns the program and parses
// the CPU times from its stderr. The map keys are plain strings that must match between the
// registrations and the tables in main.
extern char** environ;

namespace {

constexpr int kRate = 8000;
constexpr int kSeconds = 600;  // ten minutes of talk
constexpr int kBlockSamples = 320;

std::map<std::string, double> g_rtf;

// Built on the first call and shared afterwards, so the signal is generated once and lies outside
// the timed sections. It holds 8000 * 600 = 4,800,000 samples. The terms peak at 7000 + 3000 + 300
// = 10300, well inside int16_t, so the cast does not overflow.
std::vector<int16_t>& Pcm() {
  static std::vector<int16_t> pcm = [] {
    std::vector<int16_t> p(static_cast<size_t>(kRate) * kSeconds);
    for (size_t i = 0; i < p.size(); ++i)
      p[i] = static_cast<int16_t>(7000 * std::sin(i * 0.071) + 3000 * std::sin(i * 0.37) + (i * 7919 % 601) - 300);
    return p;
  }();
  return pcm;
}

// CPU time of the calling thread, so time spent preempted or waiting does not lower the measured
// factor. Only differences between two calls on the same thread are meaningful.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Each iteration starts from a fresh codec handle, with setup and teardown left outside the CPU
// measurement. The factor is total audio over total CPU time, so it averages the iterations; a
// later run under the same name overwrites the map entry.
void BM_Encode(benchmark::State& state, int id, const char* name) {
  const std::vector<int16_t>& pcm = Pcm();
  std::vector<unsigned char> out(kBlockSamples * 2);
  double cpu = 0;
  double audio = 0;
  for (auto _ : state) {
    AudioCodecHandle h{};
    initAudioEncode(&h, id);
    const double c0 = ThreadCpuSeconds();
    // Whole blocks only: 4,800,000 / 320 gives exactly 15000 with no tail. The audio total below
    // counts the full signal, so a length or block size that leaves a remainder would overstate
    // the factor.
    for (size_t i = 0; i + kBlockSamples <= pcm.size(); i += kBlockSamples)
      benchmark::DoNotOptimize(audioEncode(&h, pcm.data() + i, kBlockSamples * 2, out.data()));
    cpu += ThreadCpuSeconds() - c0;
    audio += static_cast<double>(pcm.size()) / kRate;
    unInitAudioCodec(&h);
  }
  const double rtf = cpu > 0 ? audio / cpu : 0;
  state.counters["rtf"] = rtf;
  g_rtf[name] = rtf;
}

// Runs a program found through PATH and returns what it wrote to stderr; stdout is inherited.
// status receives the raw wait status, or -1 if the spawn failed. If no pipe can be made, status
// is left untouched and the text is empty, which the caller detects by the absent timing fields.
std::string RunCapture(const std::vector<std::string>& args, int* status) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // argv needs writable char pointers, so they point into this copy, which must stay unchanged
  // until the spawn call returns.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end before reading; otherwise the read loop would never see
  // end of file.
  close(fds[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  *status = -1;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit. After a failed spawn there is no valid pid to wait for.
  if (rc == 0) waitpid(pid, status, 0);
  return text;
}

void BM_Ffmpeg(benchmark::State& state, const char* name, std::vector<std::string> codec) {
  const std::string raw = std::filesystem::temp_directory_path() / "vyr-bench-talk.s16";
  {
    const std::vector<int16_t>& pcm = Pcm();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // ffmpeg opens the file.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  }
  double rtf = 0;
  for (auto _ : state) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-benchmark", "-threads", "1",
                                     "-f", "s16le", "-ar", "8000", "-ac", "1", "-i", raw};
    args.insert(args.end(), codec.begin(), codec.end());
    args.insert(args.end(), {"-f", "null", "-"});
    int st = 0;
    const std::string err = RunCapture(args, &st);
    const size_t u = err.find("utime=");
    const size_t s = err.find("stime=");
    if (st != 0 || u == std::string::npos || s == std::string::npos) {
      state.SkipWithError("ffmpeg -benchmark failed");
      break;
    }
    // The offset 6 skips the label, and atof stops at the unit letter. For example, utime=0.250s
    // and stime=0.050s give 0.30 s of CPU, and 600 / 0.30 is a factor of 2000.
    const double cpu = std::atof(err.c_str() + u + 6) + std::atof(err.c_str() + s + 6);
    rtf = cpu > 0 ? kSeconds / cpu : 0;
  }
  // Reached after a failed run too, because the loop breaks rather than returns. The factor is
  // then still 0, which main treats as no result.
  std::filesystem::remove(raw);
  state.counters["rtf"] = rtf;
  g_rtf[name] = rtf;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Encode, g711a, AUDIO_CODEC_G711A, "g711a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, g711u, AUDIO_CODEC_G711U, "g711u")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, pcm, AUDIO_CODEC_PCM, "pcm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, ima_adpcm, AUDIO_CODEC_IMA_ADPCM, "ima")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, g726_16, AUDIO_CODEC_G726_16, "g726_16")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, g726_24, AUDIO_CODEC_G726_24, "g726_24")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, g726_32, AUDIO_CODEC_G726_32, "g726_32")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, g726_40, AUDIO_CODEC_G726_40, "g726_40")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffmpeg, pcm_alaw, "ffmpeg pcm_alaw", std::vector<std::string>{"-c:a", "pcm_alaw"})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffmpeg, g726_32, "ffmpeg g726_32", std::vector<std::string>{"-c:a", "g726", "-b:a", "32k"})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ffmpeg, g726_16, "ffmpeg g726_16", std::vector<std::string>{"-c:a", "g726", "-b:a", "16k"})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Indexing the map inserts 0 for a benchmark that was filtered out, so the test below skips it.
  for (const char* name : {"g711a", "g711u", "pcm", "ima", "g726_16", "g726_24", "g726_32", "g726_40"})
    if (g_rtf[name] > 0) std::printf("%-8s encode: %.0fx real time at 8 kHz\n", name, g_rtf[name]);
  // Just the codecs measured on both sides are paired; a ratio above 1 means the library used less
  // CPU than ffmpeg.
  const std::pair<const char*, const char*> pairs[] = {
      {"g711a", "ffmpeg pcm_alaw"}, {"g726_32", "ffmpeg g726_32"}, {"g726_16", "ffmpeg g726_16"}};
  for (auto [ours, ref] : pairs) {
    if (g_rtf[ours] > 0 && g_rtf[ref] > 0)
      std::printf("%s: %.0fx, %s -benchmark %.0fx (ratio %.2f)\n", ours, g_rtf[ours], ref, g_rtf[ref],
                  g_rtf[ours] / g_rtf[ref]);
  }
  return 0;
}
