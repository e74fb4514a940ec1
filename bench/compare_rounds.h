#pragma once
// What every bench that sets our live pictures beside the ffmpeg program
// holds to, so that a figure only counts when both sides did the work:
//   - a side is measured once it has delivered its first pictures and then
//     settled for kSettleSeconds (ffmpeg works off what it buffered while
//     probing, the server's first burst drains), ffmpeg processes until they
//     deliver at the stream's rate (WaitForSteadyRate);
//   - a round is rejected when any client delivered outside 95-105 % of the
//     stream's rate over the window, or ours drew at another size than the
//     pane's, or its picture did not move;
//   - the figure is the median of the per-round ratios; the sides alternate
//     and their order rotates from round to round;
//   - the exact ffmpeg command is printed.
// $VYR_BENCH_CPUS ("4-7" or "4,5,6,7") pins this process and all it starts
// afterwards (the devices' threads, ffmpeg, the program) to those cores, and
// the stream server off them. $VYR_BENCH_STARVE=ours or =ffmpeg takes that
// side's input (or CPU) away for the last kStarveSeconds of every window, to
// show that such a round is rejected.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winmsg.h"
#include "support/proc_usage.h"

namespace benchrounds {

constexpr double kSettleSeconds = 5.0;
constexpr double kLowestRate = 0.95;
constexpr double kHighestRate = 1.05;
constexpr double kStarveSeconds = 2.0;

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The command as a shell would take it back.
inline std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) {
    const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789-_=:,./@+") == std::string::npos;
    line += (line.empty() ? "" : " ") + (plain ? a : "'" + a + "'");
  }
  return line;
}

// Empty when every client delivered within 95-105 % of fps x wall pictures;
// else why the round does not count. *least and *most: the extreme shares.
inline std::string RateProblem(const std::vector<long>& pictures, double wall, int fps, double* least = nullptr,
                               double* most = nullptr) {
  const double expected = fps * wall;
  double lo = 1e9, hi = 0;
  for (long n : pictures) {
    lo = std::min(lo, static_cast<double>(n) / expected);
    hi = std::max(hi, static_cast<double>(n) / expected);
  }
  if (pictures.empty()) lo = hi = 0;
  if (least) *least = lo;
  if (most) *most = hi;
  if (lo >= kLowestRate && hi <= kHighestRate) return "";
  char text[128];
  std::snprintf(text, sizeof text, "delivered %.0f-%.0f %% of the stream's %d pictures a second", 100 * lo,
                100 * hi, fps);
  return text;
}

// The cores of $VYR_BENCH_CPUS; empty when unset or unreadable.
inline std::vector<int> BenchCpus() {
  std::vector<int> cpus;
  const char* text = std::getenv("VYR_BENCH_CPUS");
  if (text == nullptr) return cpus;
  std::string s = text;
  size_t at = 0;
  while (at < s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    const std::string part = s.substr(at, comma - at);
    int a = -1, b = -1;
    if (std::sscanf(part.c_str(), "%d-%d", &a, &b) == 2) {
      for (int c = a; c <= b && c < CPU_SETSIZE; ++c) cpus.push_back(c);
    } else if (std::sscanf(part.c_str(), "%d", &a) == 1 && a >= 0 && a < CPU_SETSIZE) {
      cpus.push_back(a);
    }
    at = comma + 1;
  }
  return cpus;
}

// Pins the calling thread, and so everything it starts from now on, to
// $VYR_BENCH_CPUS; returns what to print ("" when unset).
inline std::string PinToBenchCpus() {
  const std::vector<int> cpus = BenchCpus();
  if (cpus.empty()) return "";
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return "could not pin to $VYR_BENCH_CPUS";
  return std::string("measured processes pinned to cores ") + std::getenv("VYR_BENCH_CPUS");
}

// Moves every thread of the children started so far (the stream servers)
// off the bench's cores, so that they do not compete with what is measured.
inline void KeepServersOffBenchCpus() {
  const std::vector<int> cpus = BenchCpus();
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  for (int c = 0; c < online && c < CPU_SETSIZE; ++c)
    if (std::find(cpus.begin(), cpus.end(), c) == cpus.end()) CPU_SET(c, &set);
  if (CPU_COUNT(&set) == 0) return;
  auto moveTasks = [&](const std::string& pid) {
    if (DIR* d = opendir(("/proc/" + pid + "/task").c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') sched_setaffinity(std::atoi(e->d_name), sizeof set, &set);
      closedir(d);
    }
  };
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t close = text.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close == std::string::npos || std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == getpid() && text.find("(ffmpeg)") == std::string::npos) moveTasks(e->d_name);
  }
  closedir(proc);
}

// True when $VYR_BENCH_STARVE names this side ("ours" or "ffmpeg").
inline bool Starved(const char* side) {
  const char* which = std::getenv("VYR_BENCH_STARVE");
  return which != nullptr && std::strcmp(which, side) == 0;
}

// One line on the rules above, for the bench's heading.
inline void PrintRules(int fps) {
  std::printf("rounds: measured %.0f s after every side's first pictures; a round counts when every client "
              "delivered %.0f-%.0f %% of %d pictures a second, ours drew at the pane's size and its picture "
              "moved; figure: median of per-round ratios\n",
              kSettleSeconds, 100 * kLowestRate, 100 * kHighestRate, fps);
  const std::string pin = PinToBenchCpus();
  if (!pin.empty()) std::printf("%s\n", pin.c_str());
  if (const char* starve = std::getenv("VYR_BENCH_STARVE"))
    std::printf("starving %s for the last %.0f s of every window\n", starve, kStarveSeconds);
  std::fflush(stdout);
}

// For each ffmpeg -progress file: the frames put out at its next report, and
// when that report came, so that a window between two reports counts whole
// pictures; -1 for a file that got none within 3 s.
inline std::vector<long> NextProgressFrames(const std::vector<std::string>& paths,
                                            std::vector<std::chrono::steady_clock::time_point>* when) {
  auto size = [](const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1L;
  };
  auto complete = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.size() > 9 && text.compare(text.size() - 9, 9, "continue\n") == 0;
  };
  std::vector<long> from, frames(paths.size(), -1);
  for (const std::string& p : paths) from.push_back(size(p));
  when->assign(paths.size(), {});
  size_t left = paths.size();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (left > 0 && std::chrono::steady_clock::now() < end) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (frames[i] >= 0 || size(paths[i]) == from[i] || !complete(paths[i])) continue;
      (*when)[i] = std::chrono::steady_clock::now();
      frames[i] = procusage::FfmpegProgressFrames(paths[i]);
      --left;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return frames;
}

// After the settle time, ffmpeg processes may still work off a backlog (many
// of them probing at once): waits, two seconds at a time and at most 30 s,
// until every one of them delivers at the stream's rate. False when they do
// not settle; the round is then measured and judged as it is.
inline bool WaitForSteadyRate(const std::vector<std::string>& paths, int fps) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<std::chrono::steady_clock::time_point> t0, t1;
    const std::vector<long> a = NextProgressFrames(paths, &t0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::vector<long> b = NextProgressFrames(paths, &t1);
    bool steady = true;
    for (size_t i = 0; i < paths.size() && steady; ++i) {
      const double wall = std::chrono::duration<double>(t1[i] - t0[i]).count();
      steady = a[i] >= 0 && b[i] >= 0 && wall > 0 && RateProblem({b[i] - a[i]}, wall, fps).empty();
    }
    if (steady) return true;
  }
  return false;
}

// A window's sink: counts the pictures, those at another size than the
// pane's, and those whose middle row differs from the picture before.
class MotionSink : public platform::IFrameSink {
 public:
  MotionSink(int w, int h) : w_(w), h_(h) {}
  bool Present(const platform::FrameBGRA& f) override {
    uint64_t hash = 1469598103934665603ull;
    if (f.pixels != nullptr && f.height > 0) {
      const uint8_t* row = f.pixels + static_cast<size_t>(f.height / 2) * f.stride;
      for (int i = 0; i < f.width * 4; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    std::lock_guard<std::mutex> lock(mu_);
    ++count_;
    if (f.width != w_ || f.height != h_) ++offSize_, lastW_ = f.width, lastH_ = f.height;
    if (count_ > 1 && hash != last_) ++moved_;
    last_ = hash;
    return true;
  }
  struct Counts {
    long pictures = 0, offSize = 0, moved = 0;
    int lastW = 0, lastH = 0;
  };
  Counts Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return {count_, offSize_, moved_, lastW_, lastH_};
  }

 private:
  const int w_, h_;
  std::mutex mu_;
  long count_ = 0, offSize_ = 0, moved_ = 0;
  int lastW_ = 0, lastH_ = 0;
  uint64_t last_ = 0;
};

// Empty when ours drew every picture of the window at the pane's size and
// most of them moved; else why the round does not count.
inline std::string OursProblem(const MotionSink::Counts& before, const MotionSink::Counts& after, int w, int h) {
  const long pictures = after.pictures - before.pictures;
  char text[128] = "";
  if (after.offSize != before.offSize) {
    std::snprintf(text, sizeof text, "ours drew at %dx%d, the pane is %dx%d", after.lastW, after.lastH, w, h);
  } else if (pictures == 0 || after.moved - before.moved < pictures / 2) {
    std::snprintf(text, sizeof text, "ours: the picture moved in %ld of %ld pictures", after.moved - before.moved,
                  pictures);
  }
  return text;
}

}  // namespace benchrounds
