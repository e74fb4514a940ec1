// Batch firmware upload: 64 MiB to three upgrade sinks at once (127.0.0.2-4,
// one port the system picked) through the upgrade dialog's threads with
// their own piece size and would-block wait, against a plain blocking send
// loop of the same bytes to the same sinks, one thread per sink. Also the
// blocking loop in the dialog's piece size, to tell the piece from the wait.
// Wall time ends when the last sink saw the end; CPU is this process's (the
// sinks run in a child process). Median of 3 runs each.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AddDevExtDlg.h"
#include "LangMan.h"
#include "client/support/client_env.h"
#include "support/proc_usage.h"

namespace {

constexpr size_t kImageBytes = 64u << 20;
constexpr int kSinks = 3;
constexpr int kRuns = 3;
const char* const kAddresses[kSinks] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int Listen(const char* address, int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 8) != 0) {
    close(s);
    return -1;
  }
  return s;
}

struct Report {
  uint64_t bytes;
  int64_t endNs;
};

// Three sinks in a child process forked before Qt starts: each connection is
// read to its end, then its byte count and end time go up the report pipe.
// The child leaves when this side closes the control pipe.
class Sinks {
 public:
  Sinks() {
    int listeners[kSinks] = {-1, -1, -1};
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      listeners[0] = Listen(kAddresses[0], 0);
      sockaddr_in a{};
      socklen_t len = sizeof a;
      getsockname(listeners[0], reinterpret_cast<sockaddr*>(&a), &len);
      const int port = ntohs(a.sin_port);
      listeners[1] = Listen(kAddresses[1], port);
      listeners[2] = Listen(kAddresses[2], port);
      if (listeners[1] >= 0 && listeners[2] >= 0) {
        port_ = port;
      } else {
        for (int& l : listeners) {
          if (l >= 0) close(l);
          l = -1;
        }
      }
    }
    int control[2], report[2];
    if (port_ == 0 || pipe2(control, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(report[0]);
      Serve(listeners, control[0], report[1]);
      _exit(0);
    }
    close(control[0]);
    close(report[1]);
    for (int l : listeners) close(l);
    control_ = control[1];
    report_ = report[0];
  }
  ~Sinks() {
    if (control_ >= 0) close(control_);
    if (report_ >= 0) close(report_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }

  // The three reports of one upload; idle runs between looks (the dialog's
  // queued statuses). False when the sinks went away or a minute passed.
  bool Await(Report out[kSinks], const std::function<void()>& idle) {
    const int64_t deadline = MonotonicNs() + 60 * int64_t{1000000000};
    for (int got = 0; got < kSinks;) {
      if (MonotonicNs() > deadline) return false;
      pollfd p{report_, POLLIN, 0};
      if (poll(&p, 1, 5) > 0) {
        if (read(report_, &out[got], sizeof out[got]) != static_cast<ssize_t>(sizeof out[got])) return false;
        ++got;
      }
      if (idle) idle();
    }
    return true;
  }

 private:
  static void Serve(const int listeners[kSinks], int control, int report) {
    std::vector<char> buf(256 * 1024);
    std::vector<int> conns;
    std::vector<uint64_t> counts;
    for (;;) {
      std::vector<pollfd> fds{{control, POLLIN, 0}};
      for (int i = 0; i < kSinks; ++i) fds.push_back({listeners[i], POLLIN, 0});
      for (int c : conns) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;  // the bench is done
      for (int i = 0; i < kSinks; ++i) {
        if (fds[1 + i].revents & POLLIN) {
          const int c = accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) {
            conns.push_back(c);
            counts.push_back(0);
          }
        }
      }
      for (size_t k = 0; k < fds.size() - 1 - kSinks; ++k) {
        if (fds[1 + kSinks + k].revents == 0) continue;
        const int c = fds[1 + kSinks + k].fd;
        const auto at = std::find(conns.begin(), conns.end(), c) - conns.begin();
        const ssize_t n = recv(c, buf.data(), buf.size(), 0);
        if (n > 0) {
          counts[static_cast<size_t>(at)] += static_cast<uint64_t>(n);
          continue;
        }
        const Report r{counts[static_cast<size_t>(at)], MonotonicNs()};
        close(c);
        conns.erase(conns.begin() + at);
        counts.erase(counts.begin() + at);
        if (write(report, &r, sizeof r) != static_cast<ssize_t>(sizeof r)) return;
      }
    }
  }

  int port_ = 0;
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

Sinks& TheSinks() {
  static Sinks sinks;
  return sinks;
}

QApplication* App() {
  static int argc = 1;
  static char name[] = "firmwareupload_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

struct Run {
  double wallS = 0, cpuS = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Starts one upload, waits for the three reports and checks their counts.
bool Measure(const std::function<void()>& start, const std::function<void()>& idle,
             const std::function<void()>& end, Run* run) {
  const double cpu = procusage::CpuSeconds();
  const int64_t t0 = MonotonicNs();
  start();
  Report reports[kSinks];
  const bool got = TheSinks().Await(reports, idle);
  run->cpuS = procusage::CpuSeconds() - cpu;
  end();
  if (!got) return false;
  int64_t last = t0;
  for (const Report& r : reports) {
    if (r.bytes != kImageBytes) return false;
    last = std::max(last, r.endNs);
  }
  run->wallS = static_cast<double>(last - t0) / 1e9;
  return true;
}

void Publish(benchmark::State& state, const char* what, const std::vector<Run>& runs) {
  std::vector<double> wall, cpu;
  for (const Run& r : runs) {
    wall.push_back(r.wallS);
    cpu.push_back(r.cpuS);
  }
  state.counters[std::string(what) + "_wall_s"] = Median(wall);
  state.counters[std::string(what) + "_cpu_s"] = Median(cpu);
}

void BlockingUpload(const std::vector<char>& image, size_t piece) {
  std::vector<std::thread> threads;
  for (const char* address : kAddresses) {
    threads.emplace_back([&image, piece, address] {
      int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(TheSinks().port()));
      inet_pton(AF_INET, address, &to.sin_addr);
      if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        for (size_t sent = 0; sent < image.size();) {
          const ssize_t n = send(s, image.data() + sent, std::min(piece, image.size() - sent), MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
      }
      close(s);
    });
  }
  for (std::thread& t : threads) t.join();
}

void BM_UploadToThreeSinks(benchmark::State& state) {
  Sinks& sinks = TheSinks();  // forked before Qt starts any thread
  if (!sinks.ok()) {
    state.SkipWithError("no sinks");
    return;
  }
  App();
  ClientEnv env;
  CLangMan lang;
  const std::string path = env.root() + "/fw.tgz";
  std::vector<char> image(kImageBytes);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 131 + (i >> 11));
  std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));

  UpgradeTiming timing;  // the dialog's piece size and would-block wait
  timing.port = sinks.port();
  timing.downPollMs = 3600 * 1000;  // the reboot watch waits until the dialog closes

  std::vector<Run> dialogRuns, plainRuns, pieceRuns;
  for (auto _ : state) {
    for (int run = 0; run < kRuns; ++run) {
      Run r;
      // Timed from the click: loading the file, the threads, the sends.
      auto dlg = std::make_unique<CAddDevExtDlg>(nullptr, lang, FactoryLogin(), timing);
      for (int i = 0; i < kSinks; ++i) dlg->AddDevice("cam", kAddresses[i], "ID-" + std::to_string(i));
      dlg->show();
      dlg->findChild<QLineEdit*>("1101")->setText(QString::fromStdString(path));
      const bool ok = Measure([&] { dlg->findChild<QPushButton*>("1134")->click(); },
                              [] { QApplication::processEvents(); }, [&] { dlg.reset(); }, &r);
      if (!ok) {
        state.SkipWithError("dialog upload incomplete");
        return;
      }
      dialogRuns.push_back(r);
      if (!Measure([&] { BlockingUpload(image, image.size()); }, {}, [] {}, &r)) {
        state.SkipWithError("blocking upload incomplete");
        return;
      }
      plainRuns.push_back(r);
      if (!Measure([&] { BlockingUpload(image, static_cast<size_t>(timing.pieceBytes)); }, {}, [] {}, &r)) {
        state.SkipWithError("piecewise upload incomplete");
        return;
      }
      pieceRuns.push_back(r);
    }
  }
  Publish(state, "dialog", dialogRuns);
  Publish(state, "blocking", plainRuns);
  Publish(state, "blocking_2048", pieceRuns);
  const double wallRatio = state.counters["dialog_wall_s"] / state.counters["blocking_wall_s"];
  const double cpuRatio = state.counters["dialog_cpu_s"] / state.counters["blocking_cpu_s"];
  state.counters["ratio_wall"] = wallRatio;
  state.counters["ratio_cpu"] = cpuRatio;
  const double mib = 3.0 * kImageBytes / (1 << 20);
  printf(
      "upload of 3 x 64 MiB (pieces %d B, would-block wait %d ms): dialog %.3f s wall %.3f s CPU (%.0f "
      "MiB/s); "
      "blocking loop %.3f s wall %.3f s CPU (%.0f MiB/s); blocking in %d-byte pieces %.3f s wall %.3f s CPU; "
      "dialog/blocking wall %.2f, CPU %.2f\n",
      timing.pieceBytes, timing.wouldBlockMs, state.counters["dialog_wall_s"].value,
      state.counters["dialog_cpu_s"].value, mib / state.counters["dialog_wall_s"],
      state.counters["blocking_wall_s"].value, state.counters["blocking_cpu_s"].value,
      mib / state.counters["blocking_wall_s"], timing.pieceBytes,
      state.counters["blocking_2048_wall_s"].value, state.counters["blocking_2048_cpu_s"].value, wallRatio,
      cpuRatio);
}
BENCHMARK(BM_UploadToThreeSinks)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
