// The built program's exit with many cameras: 64 stored cameras, 56 on one
// loopback GStreamer RTSP server (stream1, stream2) and 8 silent ones: 4 on a
// camera that takes the connection and never answers, 4 on one that answers
// until its stream plays and then answers nothing (no TEARDOWN either). The
// program starts as a user starts it (offscreen, automatic login) and shows
// them; once every camera has been asked, the streams play and the UI thread
// answers, SIGTERM closes it the normal way. Printed: the time from the
// signal to the process's end (median, lowest and highest of kRounds), and
// how many of the server's sessions the exit ended with TEARDOWN and how many
// it left held (a camera with a session limit refuses the next start for as
// long as they stay).
// Figures only; nothing here is a test.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../compare_rounds.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "support/fake_camera.h"
#include "support/gst_server.h"
#include "support/proc_usage.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kCameras = 64;
constexpr int kSilentEvery = 8;  // every 8th camera is the silent one
constexpr double kSettleSeconds = 3.0;

// $VYR_PROGRAM: another build of the program to measure (a before/after pair).
std::string ProgramPath() {
  if (const char* program = std::getenv("VYR_PROGRAM")) return program;
  return std::string(VYR_BENCH_BINARY_DIR) + "/bin/Vyr";
}

void Sleep(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int Count(const std::vector<std::string>& requests, const std::string& method) {
  return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                        [&](const std::string& r) { return r.rfind(method + " ", 0) == 0; }));
}

struct Round {
  double exitSeconds = -1;
  int plays = 0;        // PLAYs the server answered before the close
  int tornDown = 0;     // TEARDOWNs the exit sent that the server answered
  int heldAfter = -1;   // sessions the server still holds after the exit
  double settleSeconds = 0;  // until the UI thread answered once the streams played
  std::string why;      // empty when the round counts
};

Round OneRound(GstServer& server, fakecam::FakeCamera& silent, fakecam::FakeCamera& quiet) {
  Round round;
  ClientEnv env;
  DbFiles files(env);
  mkdir((env.root() + "/run").c_str(), 0700);
  const std::string grab = env.root() + "/grab.png";
  if (!files.MakeDatabase()) {
    round.why = "the program folder could not be made";
    return round;
  }
  std::string sql = "BEGIN;";
  for (int i = 0; i < kCameras; ++i) {
    int port = server.port();
    if (i % kSilentEvery == kSilentEvery - 1) port = (i / kSilentEvery) % 2 ? quiet.port() : silent.port();
    char row[256];
    std::snprintf(row, sizeof row,
                  "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,devicePort,deviceUser,"
                  "devicePassword,subDeviceCount) VALUES(0,'ipcam','cam%d','127.0.0.1',%d,'user','secret',0);",
                  i, port);
    sql += row;
  }
  sql += "COMMIT;";
  if (!DbFiles::Exec(files.path(), sql).empty()) {
    round.why = "the cameras could not be stored";
    return round;
  }
  ClientEnv::WriteFile(env.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n");

  std::vector<std::string> vars = {"VYR_HOME=" + env.home(), "XDG_CONFIG_HOME=" + env.config(),
                                   "XDG_RUNTIME_DIR=" + env.root() + "/run", "QT_QPA_PLATFORM=offscreen",
                                   "VYR_GRAB_FILE=" + grab};
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name != "VYR_HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_RUNTIME_DIR" && name != "QT_QPA_PLATFORM" &&
        name != "VYR_GRAB_FILE" && name != "VYR_RES_DIR" && name != "VYR_DRAW_COUNTS")
      vars.push_back(var);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  const int playsBefore = Count(server.Requests(), "PLAY");
  const int tornBefore = server.SessionCounts().tornDown;
  const int silentBefore = silent.Connections() + quiet.Connections();
  std::string path = ProgramPath();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
    round.why = "the program did not start";
    return round;
  }
  // Shown and asked: the frame's picture, every silent camera's two
  // connections, and the server's PLAYs steady for a while.
  const auto started = Clock::now();
  int plays = -1;
  auto steadySince = Clock::now();
  while (Since(started) < 60) {
    const int now = Count(server.Requests(), "PLAY") - playsBefore;
    if (now != plays) {
      plays = now;
      steadySince = Clock::now();
    }
    const bool asked = silent.Connections() + quiet.Connections() - silentBefore >= 2 * (kCameras / kSilentEvery);
    if (access(grab.c_str(), F_OK) == 0 && asked && plays > 0 && Since(steadySince) > kSettleSeconds) break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      round.why = "the program ended by itself";
      return round;
    }
    Sleep(0.1);
  }
  round.plays = plays;
  if (plays <= 0) round.why = "no stream played";
  // The UI thread has caught up with the start (it answers a picture request
  // through the same loop that takes the close), so what follows is the exit.
  unlink(grab.c_str());
  procusage::Signal(pid, SIGUSR1);
  const auto asked = Clock::now();
  while (access(grab.c_str(), F_OK) != 0 && Since(asked) < 60) Sleep(0.01);
  round.settleSeconds = Since(asked);

  const auto signalled = Clock::now();
  procusage::Signal(pid, SIGTERM);
  bool ended = false;
  while (Since(signalled) < 60) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) {
    procusage::KillAndReap(pid);
    round.why = "the program did not end within 60 s";
    return round;
  }
  round.exitSeconds = Since(signalled);
  // The server answers what reached it before the end; a moment for the last.
  Sleep(0.5);
  const GstServer::Sessions after = server.SessionCounts();
  round.tornDown = after.tornDown - tornBefore;
  round.heldAfter = after.held;
  return round;
}

}  // namespace

int main() {
  // The schema of this build unless told otherwise.
  setenv("VYR_SOURCE_DIR", VYR_BENCH_SOURCE_DIR, 0);
  // Sessions a round leaves held would count against the next round: the
  // server's sessions time out after 60 s, so each round gets its own server.
  std::vector<double> secs;
  bool failed = false;
  for (int r = 0; r < kRounds; ++r) {
    GstServer server({"--lifetime", "3600", "--path", "stream1", "--path", "stream2", "--moving", "4"});
    fakecam::FakeCamera silent, quiet;
    if (server.port() <= 0 || !silent.ok() || !quiet.ok()) {
      std::printf("the cameras did not start\n");
      return 1;
    }
    silent.SetSilent(true);
    quiet.SetHandler("TEARDOWN", [](const fakecam::Request&) { return fakecam::Reply::Silent(); });
    const Round round = OneRound(server, silent, quiet);
    if (!round.why.empty()) {
      std::printf("round %d: %s\n", r + 1, round.why.c_str());
      failed = true;
      if (round.exitSeconds < 0) continue;
    }
    std::printf(
        "round %d: exit %.3f s; %d streams played, %d TEARDOWNs answered, %d sessions left held (the UI answered "
        "%.3f s after the streams played)\n",
        r + 1, round.exitSeconds, round.plays, round.tornDown, round.heldAfter, round.settleSeconds);
    std::fflush(stdout);
    secs.push_back(round.exitSeconds);
  }
  if (secs.empty()) return 1;
  std::sort(secs.begin(), secs.end());
  std::printf("exit with %d cameras, %d of them silent: %.3f s (median of %zu; %.3f to %.3f s)\n", kCameras,
              kCameras / kSilentEvery, benchrounds::Median(secs), secs.size(), secs.front(), secs.back());
  return failed ? 1 : 0;
}
