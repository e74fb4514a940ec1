/*
 * Starts a Python HTTP server as a child process, takes its port from the first line the child
 * prints, and on destruction sends it SIGTERM and reaps it.
 */
#include "support/http_server.h"

#include "support/proc_usage.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

HttpServer::HttpServer(const std::string& root) {
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/http_test_server.py";
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string python = "/usr/bin/python3";
  std::string dir = root;
  char* argv[] = {python.data(), script.data(), dir.data(), nullptr};
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before the read loop: otherwise a child that exits
  // without printing would leave read blocked instead of giving end of file.
  close(fds[1]);
  std::string line;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  port_ = line.empty() ? 0 : atoi(line.c_str());
}

HttpServer::~HttpServer() {
  if (procusage::Signal(pid_, SIGTERM)) {
    waitpid(pid_, nullptr, 0);
  }
}
