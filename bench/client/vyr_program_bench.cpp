// The built program started as a user starts it (offscreen, automatic login),
// its cameras on one loopback GStreamer RTSP server serving both of a
// camera's streams (stream1, stream2) from one shared encoder each (320x240
// for the start-up, else 720p25 on the moving colour bars):
//   - start-up to the main frame's first picture with 0 and with 256 cameras
//     in vyr.db, with 256 started a second time (the users and the login
//     then saved), and with 256 whose week of record times is set in vyr.ini
//     (wall time and the program's CPU seconds, medians of kStartRounds; the
//     wall time follows the machine's load), the time until every camera's
//     two device threads run (they start after the first picture), then its
//     threads and resident memory once settled;
//   - memory per shown camera: resident memory with 16 cameras less that with
//     none, over 16;
//   - the program's fixed cost: CPU seconds over the window with no camera,
//     the program in its first start's question (no device: search now?),
//     and its threads' wake-ups a second (context switches); also alone, as
//     "idle", where $VYR_REFERENCE_PROGRAM (another build) is measured in
//     alternate rounds beside it;
//   - 4 and 16 cameras: the program's CPU seconds over the window beside as
//     many `ffmpeg -threads 1` processes decoding the same stream, and as
//     many doing the same work (decode, bilinear scale to the pane, BGRA).
//     Rounds as ../compare_rounds.h tells: each side measured once it shows
//     pictures and has settled, the order rotating; the pictures each pane of
//     ours drew (the program counts them for us in $VYR_DRAW_COUNTS) and each
//     ffmpeg process put out are counted at each whole second of the window;
//     a round is rejected when a pane or an ffmpeg process delivered outside
//     95-105 % of the stream's rate over the window or outside the slack in
//     any one second, a pane drew a picture the same as the one before, a
//     camera's pane did not change between two pictures of the frame taken
//     after the window, or a camera's connection carried no bytes in it. The
//     ratio is the median of the per-round ratios; a run with a rejected
//     round, or a camera count without a round that counts, exits with 1.
// Figures only; nothing here is a test.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include "../compare_rounds.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "platform/drawcounts.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kStartRounds = 5;
constexpr double kSettleSeconds = benchrounds::kSettleSeconds;
constexpr int kFps = 25;
constexpr double kWindowSeconds = 10.0;

// A measure failed or a round was rejected: the run exits with 1.
bool g_failed = false;

// $VYR_PROGRAM: another build of the program to measure (a before/after pair).
std::string ProgramPath() {
  if (const char* program = std::getenv("VYR_PROGRAM")) return program;
  const char* bin = std::getenv("VYR_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/bin/Vyr";
}

using benchrounds::Median;

int Threads(pid_t pid) {
  int n = 0;
  if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

double RssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// vyr.ini's record-time masks of camera `id`, every half hour of the week
// set: 42 bytes of 0xFF in hex with their checksum.
std::string RecordTimes(int id) {
  std::string text = "[ipcam_" + std::to_string(id) + "]\n";
  for (const char* kind : {"schedule", "motionAlarm", "ioAlarm"})
    text += std::string("RecordTimeMask_") + kind + "=" + std::string(84, 'F') + "D6\n";
  return text;
}

// One program folder with `cameras` stored cameras, started and stopped.
class Program {
 public:
  Program(int cameras, int port, bool recordTimes = false) : files_(env_) {
    mkdir((env_.root() + "/run").c_str(), 0700);
    grab_ = env_.root() + "/grab.png";
    ok_ = files_.MakeDatabase();
    std::string sql = "BEGIN;";
    for (int i = 0; i < cameras; ++i) {
      char row[256];
      std::snprintf(row, sizeof row,
                    "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,devicePort,deviceUser,"
                    "devicePassword,subDeviceCount) VALUES(0,'ipcam','cam%d','127.0.0.1',%d,'user','secret',0);",
                    i, port);
      sql += row;
    }
    sql += "COMMIT;";
    ok_ = ok_ && DbFiles::Exec(files_.path(), sql).empty();
    std::string ini = "[LoginDlg]\nrememberMe=1\nautoLogin=1\n";
    for (int id = 1; recordTimes && id <= cameras; ++id) ini += RecordTimes(id);
    ClientEnv::WriteFile(env_.ini(), ini);
  }
  ~Program() { Stop(); }

  // The program started next counts the pictures its panes draw.
  bool CountDrawnPictures() {
    counts_ = std::make_unique<platform::DrawCounts>(env_.root() + "/drawcounts");
    return counts_->ok();
  }
  // Pictures panes 0 .. n-1 drew so far (all -1 without counts), and of those
  // the ones the same as the one before.
  std::vector<long> Drawn(int n) const { return Counts(n, &platform::DrawCountSlot::drawn); }
  std::vector<long> Unchanged(int n) const { return Counts(n, &platform::DrawCountSlot::unchanged); }

  // Seconds from the start to the frame's first picture; -1 on failure.
  double Start(std::string path = ProgramPath()) {
    if (!ok_) {
      std::printf("the program folder could not be made\n");
      return -1;
    }
    unlink(grab_.c_str());
    std::vector<std::string> vars = {"VYR_HOME=" + env_.home(), "XDG_CONFIG_HOME=" + env_.config(),
                                     "XDG_RUNTIME_DIR=" + env_.root() + "/run", "QT_QPA_PLATFORM=offscreen",
                                     "VYR_GRAB_FILE=" + grab_};
    if (counts_) vars.push_back("VYR_DRAW_COUNTS=" + env_.root() + "/drawcounts");
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "VYR_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
          name != "QT_QPA_PLATFORM" && name != "VYR_GRAB_FILE" && name != "VYR_RES_DIR" &&
          name != "VYR_DRAW_COUNTS")
        vars.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {path.data(), nullptr};
    const auto started = Clock::now();
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    while (access(grab_.c_str(), F_OK) != 0) {
      if (Clock::now() - started > std::chrono::seconds(60)) return -1;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        std::printf("the program ended before its frame showed\n");
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    cpuAtFrame_ = procusage::ProcessCpuSeconds(pid_);
    started_ = started;
    return std::chrono::duration<double>(Clock::now() - started).count();
  }

  // Seconds from the start until the program runs at least n threads; -1
  // when it does not within 30 s.
  double UntilThreads(int n) {
    while (Threads(pid_) < n) {
      if (Clock::now() - started_ > std::chrono::seconds(30)) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::chrono::duration<double>(Clock::now() - started_).count();
  }

  // The program's CPU seconds (user + system, all threads) when its frame showed.
  double cpuAtFrame() const { return cpuAtFrame_; }

  void Stop() {
    if (pid_ <= 0) return;
    procusage::Signal(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (Clock::now() > end) {
        procusage::KillAndReap(pid_);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }
  bool Signal(int sig) const { return procusage::Signal(pid_, sig); }
  const std::string& grab() const { return grab_; }

 private:
  std::vector<long> Counts(int n, std::atomic<uint64_t> platform::DrawCountSlot::*which) const {
    std::vector<long> out;
    for (int i = 0; i < n; ++i) {
      const platform::DrawCountSlot* slot = counts_ ? counts_->Slot(i) : nullptr;
      out.push_back(slot ? static_cast<long>((slot->*which).load()) : -1);
    }
    return out;
  }

  ClientEnv env_;
  DbFiles files_;
  std::unique_ptr<platform::DrawCounts> counts_;
  std::string grab_;
  bool ok_ = false;
  pid_t pid_ = -1;
  Clock::time_point started_;
  double cpuAtFrame_ = 0;
};

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// CPU seconds of pid over the window.
double CpuOver(pid_t pid) {
  const double before = procusage::ProcessCpuSeconds(pid);
  Sleep(kWindowSeconds);
  return procusage::ProcessCpuSeconds(pid) - before;
}

// The picture's size from the PNG header.
bool PngSize(const std::string& path, int& w, int& h) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[24] = {};
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return false;
  w = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  h = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  return w > 0 && h > 0;
}

void StartUp(int port) {
  const struct {
    int cameras;
    bool recordTimes;
    bool later;  // a second start of the same folder: its users and login already saved
  } kinds[] = {{0, false, false}, {256, false, false}, {256, false, true}, {256, true, false}};
  for (const auto& [cameras, recordTimes, later] : kinds) {
    std::vector<double> secs, cpu, devices, threads, rss;
    for (int r = 0; r < kStartRounds; ++r) {
      Program p(cameras, port, recordTimes);
      if (later) {
        if (p.Start() < 0) {
          std::printf("first start with %d cameras failed\n", cameras);
          g_failed = true;
          return;
        }
        p.Stop();
      }
      const double s = p.Start();
      if (s < 0) {
        std::printf("start-up with %d cameras failed\n", cameras);
        g_failed = true;
        return;
      }
      secs.push_back(s);
      cpu.push_back(p.cpuAtFrame());
      if (cameras) devices.push_back(p.UntilThreads(2 * cameras));
      Sleep(kSettleSeconds);
      threads.push_back(Threads(p.pid()));
      rss.push_back(RssMb(p.pid()));
    }
    std::printf(
        "start-up to the main frame, %3d cameras%s%s: %.3f s, CPU %.3f s (medians of %d), then %.0f threads, "
        "%.0f MB\n",
        cameras, later ? ", later start" : ", first start", recordTimes ? " with record times" : "", Median(secs),
        Median(cpu), kStartRounds,
        Median(threads), Median(rss));
    if (cameras) std::printf("  every camera's two device threads by %.3f s\n", Median(devices));
  }
}

void MemoryPerCamera(int port) {
  std::vector<double> none, sixteen;
  for (int r = 0; r < kRounds; ++r) {
    for (int cameras : {0, 16}) {
      Program p(cameras, port);
      if (p.Start() < 0) {
        std::printf("memory per shown camera: the program did not start\n");
        g_failed = true;
        return;
      }
      Sleep(kSettleSeconds + 2);
      (cameras ? sixteen : none).push_back(RssMb(p.pid()));
    }
  }
  std::printf("memory per shown camera (16 against none): %.2f MB (%.0f MB against %.0f MB)\n",
              (Median(sixteen) - Median(none)) / 16.0, Median(sixteen), Median(none));
}

std::vector<std::string> FfmpegArgs(const std::string& url, int paneW, int paneH, bool sameWork,
                                    const std::string& progress) {
  std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                   "-nostdin",
                                   "-loglevel",
                                   "error",
                                   "-progress",
                                   progress,
                                   "-stats_period",
                                   benchrounds::kProgressPeriod,
                                   "-threads",
                                   "1",
                                   "-rtsp_transport",
                                   "tcp",
                                   "-i",
                                   url};
  if (sameWork)
    args.insert(args.end(), {"-filter_threads", "1", "-vf",
                             "scale=" + std::to_string(paneW) + ":" + std::to_string(paneH) +
                                 ":flags=bilinear,format=bgra"});
  args.insert(args.end(), {"-threads", "1", "-fps_mode", "passthrough", "-f", "null", "-"});
  return args;
}

// One side's window; `why` is empty when it may count.
struct Side {
  double cpu = -1;
  std::string why;
  benchrounds::Deliveries delivered;
};

// The side's clients over the window, counted by counts().
benchrounds::Deliveries Window(const std::function<std::vector<long>()>& counts, bool starved,
                               const std::function<void()>& starve, const std::function<void()>& feed) {
  return benchrounds::MeasureWindow(static_cast<int>(kWindowSeconds), kFps, counts, starved, starve, feed);
}

Side FfmpegSide(int n, const std::string& url, int paneW, int paneH, bool sameWork, const std::string& dir) {
  Side side;
  std::vector<pid_t> pids;
  std::vector<std::string> files;
  for (int i = 0; i < n; ++i) {
    files.push_back(dir + "/progress" + std::to_string(i) + ".txt");
    unlink(files.back().c_str());
    pids.push_back(procusage::SpawnQuiet(FfmpegArgs(url, paneW, paneH, sameWork, files.back())));
  }
  std::vector<benchrounds::ProgressFile> progress(files.begin(), files.end());
  const auto limit = Clock::now() + std::chrono::seconds(40);
  while (benchrounds::FewestFrames(progress) < kFps && Clock::now() < limit) Sleep(0.05);
  if (benchrounds::FewestFrames(progress) < kFps) {
    side.why = "not every ffmpeg process decoded pictures";
  } else {
    Sleep(kSettleSeconds);
    benchrounds::WaitForSteadyRate(progress, kFps);
    double cpu0 = 0, cpu1 = 0;
    for (pid_t p : pids) cpu0 += procusage::ProcessCpuSeconds(p);
    side.delivered = Window([&] { return benchrounds::ProgressCounts(progress); }, benchrounds::Starved("ffmpeg"),
                            [&] {
                              for (pid_t p : pids) procusage::Signal(p, SIGSTOP);
                            },
                            [&] {
                              for (pid_t p : pids) procusage::Signal(p, SIGCONT);
                            });
    for (pid_t p : pids) cpu1 += procusage::ProcessCpuSeconds(p);
    side.cpu = (cpu1 - cpu0) * kWindowSeconds / side.delivered.wall;
    side.why = side.delivered.Problem(kFps);
    for (pid_t p : pids)
      if (side.why.empty() && waitpid(p, nullptr, WNOHANG) != 0) side.why = "an ffmpeg process ended";
  }
  for (pid_t p : pids) procusage::KillAndReap(p);
  for (const std::string& f : files) unlink(f.c_str());
  return side;
}

// Bytes received so far on each of the program's connections to the server
// (by local port), from ss.
std::map<int, long> BytesByConnection(pid_t pid, int port) {
  std::map<int, long> out;
  const std::string command = "ss -tinpH state established '( dport = :" + std::to_string(port) + " )'";
  FILE* ss = popen(command.c_str(), "r");
  if (ss == nullptr) return out;
  std::string line, text;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, ss)) > 0;) text.append(chunk, n);
  if (pclose(ss) != 0) return out;
  // One connection: its line with the ports and the owner, then its details.
  int local = -1;
  bool ours = false;
  std::istringstream lines(text);
  while (std::getline(lines, line)) {
    const size_t owner = line.find("users:((");
    if (owner != std::string::npos) {
      ours = line.find("pid=" + std::to_string(pid) + ",") != std::string::npos;
      // The local address is the first "a.b.c.d:port" field.
      std::istringstream fields(line);
      std::string f;
      local = -1;
      while (fields >> f) {
        const size_t colon = f.rfind(':');
        if (colon != std::string::npos && f.find('.') != std::string::npos) {
          local = std::atoi(f.c_str() + colon + 1);
          break;
        }
      }
    }
    const size_t at = line.find("bytes_received:");
    if (at != std::string::npos && ours && local > 0) out[local] = std::atol(line.c_str() + at + 15);
  }
  return out;
}

// A picture of the frame taken now; null on failure.
QImage GrabNow(Program& p) {
  unlink(p.grab().c_str());
  if (!p.Signal(SIGUSR1)) return {};
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (access(p.grab().c_str(), F_OK) != 0) {
    if (Clock::now() > end) return {};
    Sleep(0.01);
  }
  return QImage(QString::fromStdString(p.grab()));  // written aside, then renamed
}

// The frame's grid: 200-pixel tree column, 110-pixel bottom panel, 8 x 8
// panes; camera k in pane k.
QRect PaneRect(const QImage& shot, int k) {
  const int w = (shot.width() - 200) / 8, h = (shot.height() - 110) / 8;
  return QRect(200 + (k % 8) * w, (k / 8) * h, w, h).adjusted(3, 3, -3, -3);
}

// Panes among the first n whose picture is the same in both shots.
int StillPanes(const QImage& a, const QImage& b, int n) {
  int still = 0;
  for (int k = 0; k < n; ++k) still += a.copy(PaneRect(a, k)) == b.copy(PaneRect(b, k)) ? 1 : 0;
  return still;
}

Side OurSide(int cameras, int port) {
  Side side;
  Program p(cameras, port);
  if (!p.CountDrawnPictures()) {
    side.why = "the pane counts could not be made";
    return side;
  }
  if (p.Start() < 0) {
    side.why = "the program did not start";
    return side;
  }
  // Shown once every camera's pane has drawn a second of pictures.
  const auto limit = Clock::now() + std::chrono::seconds(40);
  for (;;) {
    const std::vector<long> drawn = p.Drawn(cameras);
    if (*std::min_element(drawn.begin(), drawn.end()) >= kFps) break;
    if (Clock::now() > limit) {
      side.why = "not every pane showed pictures";
      return side;
    }
    Sleep(0.05);
  }
  Sleep(kSettleSeconds);
  const std::map<int, long> bytes0 = BytesByConnection(p.pid(), port);
  const std::vector<long> unchanged0 = p.Unchanged(cameras);
  const double cpu0 = procusage::ProcessCpuSeconds(p.pid());
  side.delivered = Window([&] { return p.Drawn(cameras); }, benchrounds::Starved("ours"),
                          [&] { p.Signal(SIGSTOP); }, [&] { p.Signal(SIGCONT); });
  const double cpu = procusage::ProcessCpuSeconds(p.pid()) - cpu0;
  const std::vector<long> unchanged1 = p.Unchanged(cameras);
  const std::map<int, long> bytes1 = BytesByConnection(p.pid(), port);
  side.cpu = cpu * kWindowSeconds / side.delivered.wall;
  int carrying = 0;
  for (const auto& [local, n] : bytes1) {
    auto before = bytes0.find(local);
    if (before != bytes0.end() && n > before->second) ++carrying;
  }
  side.why = side.delivered.Problem(kFps);
  for (int k = 0; k < cameras && side.why.empty(); ++k) {
    const std::string pane = "pane " + std::to_string(k + 1);
    side.why = benchrounds::MotionProblem(side.delivered.totals[k], unchanged1[k] - unchanged0[k], pane.c_str());
  }
  if (!side.why.empty()) return side;
  const QImage a = GrabNow(p);
  Sleep(0.2);
  const QImage b = GrabNow(p);
  char text[128] = "";
  if (carrying < cameras) {
    std::snprintf(text, sizeof text, "%d of %d cameras' connections carried bytes", carrying, cameras);
  } else if (a.isNull() || b.isNull()) {
    std::snprintf(text, sizeof text, "no picture of the frame");
  } else if (const int still = StillPanes(a, b, cameras)) {
    std::snprintf(text, sizeof text, "%d of %d panes did not change", still, cameras);
  }
  side.why = text;
  return side;
}

// Voluntary and forced context switches of each thread of pid so far, by
// thread id.
std::map<long, long> ContextSwitches(pid_t pid) {
  std::map<long, long> n;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = opendir(tasks.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(tasks + "/" + e->d_name + "/status");
      std::string line;
      long& count = n[std::atol(e->d_name)];
      while (std::getline(in, line))
        if (line.find("ctxt_switches:") != std::string::npos) count += std::atol(line.c_str() + line.find(':') + 1);
    }
    closedir(d);
  }
  return n;
}

// The switches between two looks of the threads alive at the second (one
// that ended in between takes its own with it).
long SwitchesBetween(const std::map<long, long>& before, const std::map<long, long>& after) {
  long n = 0;
  for (const auto& [tid, count] : after) {
    auto was = before.find(tid);
    n += count - (was == before.end() ? 0 : was->second);
  }
  return n;
}

struct IdleFigure {
  double cpu = 0;      // CPU seconds over the window
  double wakeups = 0;  // context switches a second
};

// One round: a fresh program folder, no camera, the program left in its
// first start's question; false when it did not start.
bool IdleRound(int port, const std::string& program, IdleFigure* out) {
  Program p(0, port);
  if (p.Start(program) < 0) return false;
  Sleep(kSettleSeconds);
  const std::map<long, long> switches = ContextSwitches(p.pid());
  out->cpu = CpuOver(p.pid());
  out->wakeups = static_cast<double>(SwitchesBetween(switches, ContextSwitches(p.pid()))) / kWindowSeconds;
  return true;
}

// $VYR_REFERENCE_PROGRAM: a build to measure beside this one, round by round.
void FixedCost(int port, bool withReference) {
  const char* reference = withReference ? std::getenv("VYR_REFERENCE_PROGRAM") : nullptr;
  std::vector<std::string> programs = {ProgramPath()};
  if (reference) programs.emplace_back(reference);
  std::vector<double> cpu[2], wakeups[2];
  for (int r = 0; r < kRounds; ++r) {
    for (size_t k = 0; k < programs.size(); ++k) {
      const size_t which = (r + k) % programs.size();  // the order alternates
      IdleFigure f;
      if (!IdleRound(port, programs[which], &f)) {
        std::printf("fixed cost: %s did not start\n", programs[which].c_str());
        g_failed = true;
        return;
      }
      cpu[which].push_back(f.cpu);
      wakeups[which].push_back(f.wakeups);
      if (reference)
        std::printf("  round %d, %s: CPU %.3f s, %.0f wake-ups a second\n", r + 1, which ? "reference" : "ours",
                    f.cpu, f.wakeups);
    }
  }
  std::printf("fixed cost, no camera: CPU %.3f s over %.0f s, %.0f wake-ups a second (medians of %d)\n",
              Median(cpu[0]), kWindowSeconds, Median(wakeups[0]), kRounds);
  if (reference) {
    std::printf("  reference %s: CPU %.3f s, %.0f wake-ups a second\n", reference, Median(cpu[1]),
                Median(wakeups[1]));
  } else if (withReference) {
    // Measured on one machine, alternating with the build that tripled it.
    std::printf("  for reference: 0.02-0.05 s and about 24 wake-ups a second before the bottom panel was "
                "repainted every second (set VYR_REFERENCE_PROGRAM to measure a build beside this one)\n");
  }
}

void Cameras(int cameras, int port) {
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream1";
  int paneW = 0, paneH = 0;
  {
    Program p(0, port);
    if (p.Start() < 0) {
      std::printf("%d cameras: the program did not start\n", cameras);
      g_failed = true;
      return;
    }
    int w = 0, h = 0;
    if (PngSize(p.grab(), w, h)) paneW = (w - 200) / 8 & ~1, paneH = (h - 110) / 8 & ~1;
  }
  std::string dirTemplate = vyrtest::TempTemplate("vyr_program_bench");
  if (mkdtemp(dirTemplate.data()) == nullptr) {
    g_failed = true;
    return;
  }
  const std::string dir = dirTemplate;
  enum { kOurs, kDecode, kSame, kSides };
  const char* const names[kSides] = {"ours", "ffmpeg -threads 1, decoding only", "ffmpeg -threads 1, same work"};
  std::printf("%d cameras (panes %dx%d):\n", cameras, paneW, paneH);
  std::printf("  %s: %d x %s\n", names[kDecode], cameras,
              benchrounds::CommandLine(FfmpegArgs(url, paneW, paneH, false, "PROGRESS")).c_str());
  std::printf("  %s: %d x %s\n", names[kSame], cameras,
              benchrounds::CommandLine(FfmpegArgs(url, paneW, paneH, true, "PROGRESS")).c_str());
  std::vector<double> cpu[kSides], ratio[kSides];
  int rejected = 0;
  for (int r = 0; r < kRounds; ++r) {
    Side sides[kSides];
    for (int k = 0; k < kSides; ++k) {
      const int s = (r + k) % kSides;
      sides[s] = s == kOurs ? OurSide(cameras, port) : FfmpegSide(cameras, url, paneW, paneH, s == kSame, dir);
      const benchrounds::Deliveries& d = sides[s].delivered;
      std::printf("  round %d, %s: CPU %.3f s, delivered %.0f-%.0f %%, %ld-%ld a second%s%s\n", r + 1, names[s],
                  sides[s].cpu, 100 * d.least, 100 * d.highest, d.fewest, d.most,
                  sides[s].why.empty() ? "" : ", REJECTED: ", sides[s].why.c_str());
      std::fflush(stdout);
    }
    bool ok = true;
    for (const Side& s : sides) ok = ok && s.why.empty() && s.cpu > 0;
    if (!ok) {
      ++rejected;
      continue;
    }
    for (int s = 0; s < kSides; ++s) {
      cpu[s].push_back(sides[s].cpu);
      ratio[s].push_back(sides[kOurs].cpu / sides[s].cpu);
    }
  }
  rmdir(dir.c_str());
  const bool failed = rejected > 0 || cpu[kOurs].empty();
  g_failed = g_failed || failed;
  std::printf("%d cameras, %zu rounds of %.0f s that count (%d rejected%s): ours CPU %.3f s\n", cameras,
              cpu[kOurs].size(), kWindowSeconds, rejected, failed ? ", FAILED" : "", Median(cpu[kOurs]));
  for (int s = kDecode; s < kSides; ++s)
    std::printf("  %-34s CPU %.3f s   ours/peer %.2f (median of per-round ratios)\n", names[s], Median(cpu[s]),
                Median(ratio[s]));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const std::vector<std::string> parts = {"", "startup", "memory", "cpu", "idle", "cpu4", "cpu16"};
  if (std::find(parts.begin(), parts.end(), only) == parts.end()) {
    std::printf("no part named %s (startup, memory, cpu, idle, cpu4, cpu16)\n", only.c_str());
    return 1;
  }
  // The schema and the program of this build unless told otherwise.
  setenv("VYR_SOURCE_DIR", VYR_BENCH_SOURCE_DIR, 0);
  setenv("VYR_BINARY_DIR", VYR_BENCH_BINARY_DIR, 0);
  // 720p25 moving picture, both stream paths, alive for the whole run. The
  // colour bars: the server cannot draw the busy pinwheel at 25 pictures a
  // second on a loaded machine, and then no round counts (the camera device
  // bench decodes the busy picture).
  GstServer server({"--lifetime", "3600", "--path", "stream1", "--path", "stream2", "--width", "1280",
                    "--height", "720", "--moving", "4", "--pattern", "smpte"});
  if (server.port() <= 0) {
    std::printf("GStreamer RTSP server did not start\n");
    return 1;
  }
  // Start-up on a small picture: 64 of the 256 cameras are shown, and their
  // decoding after the frame is not what is measured.
  if (only.empty() || only == "startup") {
    GstServer small({"--lifetime", "3600", "--path", "stream1", "--path", "stream2", "--moving", "4"});
    if (small.port() <= 0) {
      std::printf("GStreamer RTSP server did not start\n");
      return 1;
    }
    StartUp(small.port());
  }
  if (only.empty() || only == "memory") MemoryPerCamera(server.port());
  // "cpu": the fixed cost and both camera counts; "idle": the fixed cost only;
  // "cpu4", "cpu16": one count.
  if (only == "idle") {
    benchrounds::KeepServersOffBenchCpus();
    FixedCost(server.port(), true);
  }
  if (only.empty() || only.rfind("cpu", 0) == 0) {
    benchrounds::PrintRules(kFps);
    benchrounds::KeepServersOffBenchCpus();
    if (only.empty() || only == "cpu") FixedCost(server.port(), false);
    if (only != "cpu16") Cameras(4, server.port());
    if (only != "cpu4") Cameras(16, server.port());
  }
  return g_failed ? 1 : 0;
}
