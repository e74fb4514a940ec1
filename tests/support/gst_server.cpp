/*
 * Runs a Python RTSP server as a child process and talks to it over two pipes, commands to its
 * standard input and one-line answers from its standard output. The constructor blocks until the
 * port line was read, the output ended or the time ran out; without a port, Command gives up at
 * once. The counting and listing methods send one word through Command and parse what comes back.
 * An answer is simply the next line of output, so calls on one object must not overlap.
 */
#include "support/gst_server.h"

#include "support/proc_usage.h"
#include "support/wait.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>

extern char** environ;

GstServer::GstServer(std::vector<std::string> extra) {
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/gst_rtsp_server.py";
  // The lifetime only ends a server its test left behind; a slow run's
  // tests take longer.
  const std::string lifetime = std::to_string(vyrtest::ScaledMs(60000) / 1000);
  std::vector<std::string> args = {"/usr/bin/python3", script, "--lifetime", lifetime};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must not change between here and the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec keeps the original pipe ends out of the child, while the copies made on 0 and 1
  // lose the flag. If the child inherited in[1], it would hold its own input open and never see it
  // end.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // With this write end still open here, reading stdout_ would not report end of file after the
  // server has gone.
  close(out[1]);
  stdin_ = in[1];
  stdout_ = out[0];
  if (pid_ > 0) ReadPort();
}

GstServer::~GstServer() { Kill(); }

void GstServer::Kill() {
  // Every field is reset after use, so the destructor may call this again after an explicit Kill.
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
  if (pid_ > 0) {
    procusage::KillAndReap(pid_);
    pid_ = -1;
  }
  if (stdout_ >= 0) close(stdout_);
  stdout_ = -1;
}

bool GstServer::ReadLine(std::string* line, int timeoutMs) {
  line->clear();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{stdout_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    // Reading single bytes leaves everything after the newline in the pipe for the next call, so
    // no buffer has to be carried over. End of output fails at once, without waiting for the
    // deadline.
    if (read(stdout_, &c, 1) != 1) return false;
    if (c == '\n') return true;
    *line += c;
  }
  return false;
}

void GstServer::ReadPort() {
  std::string line;
  // A prepared stream not yet in the build tree is encoded before the port
  // is printed (a few seconds of one core, once per build).
  auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // Each line gets only what is left of the one deadline, so other output before "PORT " cannot
    // extend it.
    if (!ReadLine(&line, static_cast<int>(std::max<int64_t>(left.count(), 1)))) return;
    if (line.rfind("PORT ", 0) == 0) {
      port_ = atoi(line.c_str() + 5);
      return;
    }
  }
}

std::string GstServer::Command(const std::string& line) {
  if (stdin_ < 0 || port_ == 0) return "";
  const std::string text = line + "\n";
  // A server that has ended must fail the write, not raise SIGPIPE: the
  // signal is held for this thread and a pending one taken back.
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  const bool written = write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const timespec none{0, 0};
  // This has to come before the old mask returns, because unblocking would deliver the pending
  // signal. The zero time-out keeps it from waiting when the write failed for another reason.
  if (!written) sigtimedwait(&pipe, nullptr, &none);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (!written) return "";
  std::string answer;
  return ReadLine(&answer, vyrtest::ScaledMs(10000)) ? answer : "";
}

std::vector<long> GstServer::PicturesSent() {
  const std::string answer = Command("count");
  if (answer.rfind("SENT", 0) != 0) return {};
  std::vector<long> counts;
  std::istringstream in(answer.substr(4));
  // "SENT 12 40" gives {12, 40}; reading stops at the first word that is no number.
  for (long n = 0; in >> n;) counts.push_back(n);
  return counts;
}

namespace {
// "<WORD> <method> <url> ..." as "METHOD url" lines; empty unless it begins with word.
std::vector<std::string> RequestList(const std::string& answer, const std::string& word) {
  if (answer.rfind(word, 0) != 0) return {};
  std::vector<std::string> requests;
  std::istringstream in(answer.substr(word.size()));
  // Words are taken in pairs, so a method without a URL at the end is dropped.
  for (std::string method, url; in >> method >> url;) requests.push_back(method + " " + url);
  return requests;
}
}  // namespace

std::vector<std::string> GstServer::Requests() { return RequestList(Command("urls"), "URLS"); }

std::vector<std::string> GstServer::Misaddressed() { return RequestList(Command("misaddressed"), "MISADDRESSED"); }

GstServer::Sessions GstServer::SessionCounts() {
  const std::string answer = Command("sessions");
  Sessions counts;
  if (answer.rfind("SESSIONS", 0) != 0) return counts;
  std::istringstream in(answer.substr(8));
  // A fresh value is returned so that an answer with only one number does not leave a half-filled
  // pair.
  if (!(in >> counts.held >> counts.tornDown)) return Sessions{};
  return counts;
}
