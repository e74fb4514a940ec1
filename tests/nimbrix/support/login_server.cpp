/*
 * Runs a Python script as a child process and deals with it through its stdin, its stdout and a
 * folder of files. The constructor makes the folder, spawns the script and reads the port from its
 * stdout; after that, replies go in and recorded requests come out as files. The destructor closes
 * stdin, waits for the child and only then deletes the folder the child was using.
 */
#include "nimbrix/support/login_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "support/wait.h"
#include "support/temp_dir.h"

extern char** environ;

LoginServer::LoginServer() {
  std::string tmpl = vyrtest::TempTemplate("vyr-login-server");
  if (mkdtemp(tmpl.data()) == nullptr) return;
  folder_ = tmpl;
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/nimbrix_login_server.py";
  int in[2], out[2];
  // Close-on-exec leaves the child just the copies duplicated onto 0 and 1. Were it to inherit
  // in[1], it would hold its own stdin open and never see it close.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                             const_cast<char*>(folder_.c_str()), nullptr};
  int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (rc != 0) {
    pid_ = -1;
    close(out[0]);
    return;
  }
  // The port line comes once the certificates are made and the socket listens.
  std::string line;
  auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(20));
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p = {out[0], POLLIN, 0};
    // Each wait is at most 200 ms, so the deadline is looked at again even when the child stays
    // silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, size_t(n));
  }
  close(out[0]);
  // An empty line gives 0, the value that means the server did not start.
  port_ = atoi(line.c_str());
}

LoginServer::~LoginServer() {
  if (stdin_ >= 0) close(stdin_);  // the server exits when its stdin closes
  if (pid_ > 0) {
    int status;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

void LoginServer::SetReply(const std::string& json) {
  // The reply is written under another name, closed at the end of the inner block, then renamed,
  // so the script never reads half a reply.
  std::string tmp = folder_ + "/reply.json.tmp";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << json;
  }
  std::filesystem::rename(tmp, folder_ + "/reply.json");
}

std::string LoginServer::Request(int n, int timeoutMs) const {
  std::string path = folder_ + "/request-" + std::to_string(n) + ".raw";
  if (!vyrtest::WaitUntil([&] { return std::filesystem::exists(path); }, timeoutMs)) return "";
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

int LoginServer::RequestCount() const {
  // Counts upwards from request-1 and stops at the first number that has no file.
  int n = 0;
  while (std::filesystem::exists(folder_ + "/request-" + std::to_string(n + 1) + ".raw")) ++n;
  return n;
}
