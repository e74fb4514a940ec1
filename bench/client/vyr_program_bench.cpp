// The built program started as a user starts it (offscreen, automatic login),
// its cameras on one loopback GStreamer RTSP server serving both of a
// camera's streams (stream1, stream2) from one shared encoder each (320x240
// for the start-up, else 720p25 on the busy moving pinwheel):
//   - start-up to the main frame's first picture with 0 and with 256 cameras
//     in vyr.db, and with 256 whose week of record times is set in vyr.ini
//     (wall time and the program's CPU seconds, medians of kStartRounds; the
//     wall time follows the machine's load), the time until every camera's
//     two device threads run (they start after the first picture), then its
//     threads and resident memory once settled;
//   - memory per shown camera: resident memory with 16 cameras less that with
//     none, over 16;
//   - the program's fixed cost: CPU seconds over the window with no camera;
//   - 4 cameras: the program's CPU seconds over the window beside 4
//     `ffmpeg -threads 1` processes decoding the same main stream, and 4
//     doing the same work (decode, bilinear scale to the pane, BGRA); rounds
//     alternate ours and ffmpeg, medians printed with ours/peer.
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
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kStartRounds = 5;
constexpr double kSettleSeconds = 3.0;
constexpr double kWindowSeconds = 10.0;

// $VYR_PROGRAM: another build of the program to measure (a before/after pair).
std::string ProgramPath() {
  if (const char* program = std::getenv("VYR_PROGRAM")) return program;
  const char* bin = std::getenv("VYR_BINARY_DIR");
  return std::string(bin ? bin : ".") + "/bin/Vyr";
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

  // Seconds from the start to the frame's first picture; -1 on failure.
  double Start() {
    if (!ok_) {
      std::printf("the program folder could not be made\n");
      return -1;
    }
    unlink(grab_.c_str());
    std::vector<std::string> vars = {"VYR_HOME=" + env_.home(), "XDG_CONFIG_HOME=" + env_.config(),
                                     "XDG_RUNTIME_DIR=" + env_.root() + "/run", "QT_QPA_PLATFORM=offscreen",
                                     "VYR_GRAB_FILE=" + grab_};
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "VYR_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" &&
          name != "QT_QPA_PLATFORM" && name != "VYR_GRAB_FILE" && name != "VYR_RES_DIR")
        vars.push_back(var);
    }
    std::vector<char*> envp;
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string path = ProgramPath();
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
    kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (Clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }

  pid_t pid() const { return pid_; }
  const std::string& grab() const { return grab_; }

 private:
  ClientEnv env_;
  DbFiles files_;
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
  } kinds[] = {{0, false}, {256, false}, {256, true}};
  for (const auto& [cameras, recordTimes] : kinds) {
    std::vector<double> secs, cpu, devices, threads, rss;
    for (int r = 0; r < kStartRounds; ++r) {
      Program p(cameras, port, recordTimes);
      const double s = p.Start();
      if (s < 0) {
        std::printf("start-up with %d cameras failed\n", cameras);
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
        "start-up to the main frame, %3d cameras%s: %.3f s, CPU %.3f s (medians of %d), then %.0f threads, "
        "%.0f MB\n",
        cameras, recordTimes ? " with record times" : "", Median(secs), Median(cpu), kStartRounds,
        Median(threads), Median(rss));
    if (cameras) std::printf("  every camera's two device threads by %.3f s\n", Median(devices));
  }
}

void MemoryPerCamera(int port) {
  std::vector<double> none, sixteen;
  for (int r = 0; r < kRounds; ++r) {
    for (int cameras : {0, 16}) {
      Program p(cameras, port);
      if (p.Start() < 0) return;
      Sleep(kSettleSeconds + 2);
      (cameras ? sixteen : none).push_back(RssMb(p.pid()));
    }
  }
  std::printf("memory per shown camera (16 against none): %.2f MB (%.0f MB against %.0f MB)\n",
              (Median(sixteen) - Median(none)) / 16.0, Median(sixteen), Median(none));
}

std::vector<pid_t> StartFfmpeg(int n, const std::string& url, int paneW, int paneH, bool sameWork) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1",
                                     "-rtsp_transport", "tcp",      "-i",        url};
    if (sameWork)
      args.insert(args.end(), {"-filter_threads", "1", "-vf",
                               "scale=" + std::to_string(paneW) + ":" + std::to_string(paneH) +
                                   ":flags=bilinear,format=bgra"});
    args.insert(args.end(), {"-threads", "1", "-fps_mode", "passthrough", "-f", "null", "-"});
    pids.push_back(procusage::SpawnQuiet(args));
  }
  return pids;
}

double FfmpegCpu(const std::vector<pid_t>& pids) {
  Sleep(kSettleSeconds);
  double before = 0, after = 0;
  for (pid_t p : pids) before += procusage::ProcessCpuSeconds(p);
  Sleep(kWindowSeconds);
  for (pid_t p : pids) after += procusage::ProcessCpuSeconds(p);
  for (pid_t p : pids) {
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
  return after - before;
}

void FixedAndFourCameras(int port) {
  std::vector<double> idle, ours, decode, same;
  int paneW = 0, paneH = 0;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/stream1";
  for (int r = 0; r < kRounds; ++r) {
    {
      Program p(0, port);
      if (p.Start() < 0) return;
      Sleep(kSettleSeconds);
      idle.push_back(CpuOver(p.pid()));
    }
    {
      Program p(4, port);
      if (p.Start() < 0) return;
      int w = 0, h = 0;
      // The frame's grid: 200-pixel tree column, 110-pixel bottom panel, 8 x 8 panes.
      if (PngSize(p.grab(), w, h)) paneW = (w - 200) / 8 & ~1, paneH = (h - 110) / 8 & ~1;
      Sleep(kSettleSeconds);
      ours.push_back(CpuOver(p.pid()));
    }
    decode.push_back(FfmpegCpu(StartFfmpeg(4, url, paneW, paneH, false)));
    same.push_back(FfmpegCpu(StartFfmpeg(4, url, paneW, paneH, true)));
  }
  std::printf("fixed cost, no camera: CPU %.3f s over %.0f s (median of %d)\n", Median(idle), kWindowSeconds,
              kRounds);
  const double o = Median(ours), d = Median(decode), s = Median(same);
  std::printf("4 cameras (panes %dx%d): ours CPU %.3f s\n", paneW, paneH, o);
  std::printf("  ffmpeg -threads 1, decoding only   CPU %.3f s   ours/peer %.2f\n", d, d > 0 ? o / d : 0);
  std::printf("  ffmpeg -threads 1, same work       CPU %.3f s   ours/peer %.2f\n", s, s > 0 ? o / s : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  // The schema and the program of this build unless told otherwise.
  setenv("VYR_SOURCE_DIR", VYR_BENCH_SOURCE_DIR, 0);
  setenv("VYR_BINARY_DIR", VYR_BENCH_BINARY_DIR, 0);
  // 720p25 moving busy picture, both stream paths, alive for the whole run.
  GstServer server({"--lifetime", "3600", "--path", "stream1", "--path", "stream2", "--width", "1280",
                    "--height", "720", "--moving", "4", "--pattern", "pinwheel"});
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
  if (only.empty() || only == "cpu") FixedAndFourCameras(server.port());
  return 0;
}
