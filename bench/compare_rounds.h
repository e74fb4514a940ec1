#pragma once
// What every bench that sets our live pictures beside the ffmpeg program
// holds to, so that a figure only counts when every side did the work:
//   - a side is measured once it has delivered its first pictures and then
//     settled for kSettleSeconds (ffmpeg works off what it buffered while
//     probing, the server's first burst drains), ffmpeg processes until they
//     deliver at the stream's rate (WaitForSteadyRate);
//   - every client's pictures (each pane of ours, each ffmpeg process) are
//     counted at the window's start and at each whole second of it; a round
//     is rejected when any client delivered outside 95-105 % of the stream's
//     rate over the window, or outside kSecondSlack pictures of it in any
//     one second (a side that stalls is rejected whatever it caught up
//     later), or ours drew at another size than the pane's, or any picture
//     of ours was the same as the one before it (kPictureHashRows rows spread
//     over the picture compared);
//   - the figure is the median of the per-round ratios over the rounds that
//     count; the sides alternate and their order rotates from round to round;
//     a run with a rejected round, or none that counts, exits non-zero;
//   - the exact ffmpeg command is printed.
// $VYR_BENCH_CPUS ("4-7" or "4,5,6,7") pins this process and all it starts
// afterwards (the devices' threads, ffmpeg, the program) to those cores, and
// the stream server off them. $VYR_BENCH_STARVE=ours or =ffmpeg takes that
// side's input (or CPU) away for kStarveSeconds in the middle of every window
// and then gives it back, to show that such a round is rejected even when the
// side catches up before the window ends.
#include <dirent.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/drawcounts.h"
#include "platform/winmsg.h"

namespace benchrounds {

constexpr double kSettleSeconds = 5.0;
constexpr double kLowestRate = 0.95;
constexpr double kHighestRate = 1.05;
// Pictures a one-second count may be off the stream's rate. A steady source
// puts fps pictures in every second give or take the one that falls on
// either side of the second's edge; one more allows for a picture handed
// over up to a picture's time late (a busy moment in the decoder or the
// scheduler). A side that stops for three picture times in a second, or
// bursts after a stall, is outside it.
constexpr long kSecondSlack = 2;
constexpr double kStarveSeconds = 2.0;
// ffmpeg's -stats_period: shorter than a picture's time, so that it reports
// after every picture and a count read at a second's edge is exact to one.
constexpr const char* kProgressPeriod = "0.02";

// Polls done until it holds (true) or seconds pass (false).
inline bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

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
// The cores the process was allowed before PinToBenchCpus narrowed them (a
// run under taskset keeps its servers within them too).
inline cpu_set_t& AllowedBeforePin() {
  static cpu_set_t allowed = [] {
    cpu_set_t s;
    CPU_ZERO(&s);
    if (sched_getaffinity(0, sizeof s, &s) != 0) {
      const long online = sysconf(_SC_NPROCESSORS_ONLN);
      for (int c = 0; c < online && c < CPU_SETSIZE; ++c) CPU_SET(c, &s);
    }
    return s;
  }();
  return allowed;
}

inline std::string PinToBenchCpus() {
  const std::vector<int> cpus = BenchCpus();
  if (cpus.empty()) return "";
  AllowedBeforePin();
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) return "could not pin to $VYR_BENCH_CPUS";
  return std::string("measured processes pinned to cores ") + std::getenv("VYR_BENCH_CPUS");
}

// Moves every thread of the children started so far (the stream servers)
// off the bench's cores onto the others the process was allowed, so that
// they do not compete with what is measured.
inline void KeepServersOffBenchCpus() {
  const std::vector<int> cpus = BenchCpus();
  if (cpus.empty()) return;
  cpu_set_t set = AllowedBeforePin();
  for (int c : cpus) CPU_CLR(c, &set);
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
              "delivered %.0f-%.0f %% of %d pictures a second over the window and %ld-%ld in each second, ours "
              "drew at the pane's size and each of its pictures differed from the one before; figure: median "
              "of per-round ratios; a rejected round fails the run\n",
              kSettleSeconds, 100 * kLowestRate, 100 * kHighestRate, fps, fps - kSecondSlack, fps + kSecondSlack);
  const std::string pin = PinToBenchCpus();
  if (!pin.empty()) std::printf("%s\n", pin.c_str());
  if (const char* starve = std::getenv("VYR_BENCH_STARVE"))
    std::printf("starving %s for %.0f s in the middle of every window\n", starve, kStarveSeconds);
  std::fflush(stdout);
}

// What the clients of one side delivered over a window: per client its
// pictures in each whole second, and in all.
struct Deliveries {
  double wall = 0;                        // seconds from the first count to the last
  std::vector<std::vector<long>> seconds;  // [client][second]
  std::vector<long> totals;               // [client]; -1: its count could not be read
  long fewest = 0, most = 0;              // the extreme one-second counts of any client
  double least = 0, highest = 0;          // the extreme window shares of the stream's rate

  // Empty when every client's total is within 95-105 % of fps x wall and
  // each of its seconds within kSecondSlack of fps; else why not.
  std::string Problem(int fps) const {
    char text[160] = "";
    if (totals.empty()) return "no client";
    for (size_t c = 0; c < totals.size(); ++c) {
      if (totals[c] < 0) {
        std::snprintf(text, sizeof text, "client %zu's count could not be read", c + 1);
        return text;
      }
    }
    if (least < kLowestRate || highest > kHighestRate) {
      std::snprintf(text, sizeof text, "delivered %.0f-%.0f %% of the stream's %d pictures a second", 100 * least,
                    100 * highest, fps);
      return text;
    }
    for (size_t c = 0; c < seconds.size(); ++c) {
      for (size_t s = 0; s < seconds[c].size(); ++s) {
        const long n = seconds[c][s];
        if (n >= fps - kSecondSlack && n <= fps + kSecondSlack) continue;
        std::snprintf(text, sizeof text, "client %zu of %zu delivered %ld pictures in second %zu of %zu (%ld-%ld)",
                      c + 1, seconds.size(), n, s + 1, seconds[c].size(), fps - kSecondSlack, fps + kSecondSlack);
        return text;
      }
    }
    return "";
  }
};

// The deliveries of a window from each client's count at its edges
// (edges[e][client]: at the start, then at each whole second; a negative
// count: it could not be read) and the wall time from the first to the last.
inline Deliveries CountDeliveries(const std::vector<std::vector<long>>& edges, double wall, int fps) {
  Deliveries d;
  d.wall = wall;
  const size_t clients = edges.empty() ? 0 : edges[0].size();
  d.seconds.assign(clients, {});
  d.totals.assign(clients, 0);
  d.fewest = 1L << 40;
  d.least = 1e9;
  for (size_t c = 0; c < clients; ++c) {
    bool read = true;
    for (const std::vector<long>& edge : edges) read = read && c < edge.size() && edge[c] >= 0;
    if (!read) {
      d.totals[c] = -1;
      continue;
    }
    for (size_t e = 1; e < edges.size(); ++e) {
      const long n = edges[e][c] - edges[e - 1][c];
      d.seconds[c].push_back(n);
      d.fewest = std::min(d.fewest, n);
      d.most = std::max(d.most, n);
    }
    d.totals[c] = edges.back()[c] - edges.front()[c];
    const double share = wall > 0 ? d.totals[c] / (fps * wall) : 0;
    d.least = std::min(d.least, share);
    d.highest = std::max(d.highest, share);
  }
  if (d.least > d.highest) d.least = d.highest = 0;
  if (d.fewest > d.most) d.fewest = d.most = 0;
  return d;
}

// Runs a window of `whole` seconds of a stream of fps pictures a second,
// reading counts() (each client's pictures so far; negative when it cannot be
// read) at its start and at each whole second. With `starved`, starve() runs
// at the start of the middle kStarveSeconds and feed() at their end, so the
// side may catch up before the window ends.
inline Deliveries MeasureWindow(int whole, int fps, const std::function<std::vector<long>()>& counts,
                                bool starved = false, const std::function<void()>& starve = {},
                                const std::function<void()>& feed = {}) {
  using Clock = std::chrono::steady_clock;
  const int starveAt = static_cast<int>((whole - kStarveSeconds) / 2);
  const int feedAt = starveAt + static_cast<int>(kStarveSeconds);
  std::vector<std::vector<long>> edges;
  const Clock::time_point t0 = Clock::now();
  edges.push_back(counts());
  Clock::time_point last = t0;
  for (int s = 1; s <= whole; ++s) {
    if (starved && s - 1 == starveAt && starve) starve();
    if (starved && s - 1 == feedAt && feed) feed();
    std::this_thread::sleep_until(t0 + std::chrono::seconds(s));
    edges.push_back(counts());
    last = Clock::now();
  }
  if (starved && feedAt >= whole && feed) feed();
  return CountDeliveries(edges, std::chrono::duration<double>(last - t0).count(), fps);
}

// An ffmpeg -progress file read as it grows: the frames of its newest
// complete report (a report ends with its "progress=" line).
class ProgressFile {
 public:
  explicit ProgressFile(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  // -1 before the first complete report.
  long Frames() {
    if (FILE* f = std::fopen(path_.c_str(), "rb")) {
      if (std::fseek(f, offset_, SEEK_SET) == 0) {
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
          offset_ += static_cast<long>(n);
          partial_.append(buf, n);
        }
      }
      std::fclose(f);
    }
    size_t from = 0;
    for (size_t nl; (nl = partial_.find('\n', from)) != std::string::npos; from = nl + 1) {
      const char* line = partial_.c_str() + from;
      if (std::strncmp(line, "frame=", 6) == 0) reported_ = std::atol(line + 6);
      if (std::strncmp(line, "progress=", 9) == 0) frames_ = reported_;
    }
    partial_.erase(0, from);
    return frames_;
  }

 private:
  std::string path_;
  long offset_ = 0;
  std::string partial_;  // the start of a line not yet whole
  long reported_ = -1;   // frame= of the report being read
  long frames_ = -1;
};

// The frames of each file's newest report.
inline std::vector<long> ProgressCounts(std::vector<ProgressFile>& files) {
  std::vector<long> out;
  for (ProgressFile& f : files) out.push_back(f.Frames());
  return out;
}

// The fewest frames any file reported; -1 while one has none (or there is none).
inline long FewestFrames(std::vector<ProgressFile>& files) {
  if (files.empty()) return -1;
  long fewest = files[0].Frames();
  for (size_t i = 1; i < files.size(); ++i) fewest = std::min(fewest, files[i].Frames());
  return fewest;
}

// After the settle time, ffmpeg processes may still work off a backlog (many
// of them probing at once): waits, two seconds at a time and at most 30 s,
// until every one of them delivers at the stream's rate in every second.
// False when they do not settle; the round is then measured and judged as it
// is.
inline bool WaitForSteadyRate(std::vector<ProgressFile>& files, int fps) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (MeasureWindow(2, fps, [&] { return ProgressCounts(files); }).Problem(fps).empty()) return true;
  }
  return false;
}

// Empty when a client drew pictures and none of them was the same as the one
// before it; else why the round does not count.
inline std::string MotionProblem(long pictures, long unchanged, const char* who = "ours") {
  char text[128] = "";
  if (pictures <= 0) {
    std::snprintf(text, sizeof text, "%s drew no picture", who);
  } else if (unchanged > 0) {
    std::snprintf(text, sizeof text, "%s: %ld of %ld pictures the same as the one before", who, unchanged, pictures);
  }
  return text;
}

// A window's sink: counts the pictures, those at another size than the
// pane's, and those the same as the picture before in PictureRowsHash.
class MotionSink : public platform::IFrameSink {
 public:
  MotionSink(int w, int h) : w_(w), h_(h) {}
  bool Present(const platform::FrameBGRA& f) override {
    const uint64_t hash = platform::PictureRowsHash(f.pixels, f.width, f.height, f.stride);
    std::lock_guard<std::mutex> lock(mu_);
    ++count_;
    if (f.width != w_ || f.height != h_) ++offSize_, lastW_ = f.width, lastH_ = f.height;
    if (count_ > 1 && hash == last_) ++unchanged_;
    last_ = hash;
    return true;
  }
  struct Counts {
    long pictures = 0, offSize = 0, unchanged = 0;
    int lastW = 0, lastH = 0;
  };
  Counts Take() {
    std::lock_guard<std::mutex> lock(mu_);
    return {count_, offSize_, unchanged_, lastW_, lastH_};
  }

 private:
  const int w_, h_;
  std::mutex mu_;
  long count_ = 0, offSize_ = 0, unchanged_ = 0;
  int lastW_ = 0, lastH_ = 0;
  uint64_t last_ = 0;
};

// Empty when ours drew every picture of the window at the pane's size and
// each differed from the one before; else why the round does not count.
inline std::string OursProblem(const MotionSink::Counts& before, const MotionSink::Counts& after, int w, int h) {
  if (after.offSize != before.offSize) {
    char text[128];
    std::snprintf(text, sizeof text, "ours drew at %dx%d, the pane is %dx%d", after.lastW, after.lastH, w, h);
    return text;
  }
  return MotionProblem(after.pictures - before.pictures, after.unchanged - before.unchanged);
}

}  // namespace benchrounds
