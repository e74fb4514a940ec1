/*
 * Starts a Python script as a child process and talks to it in lines: commands go over a socket
 * pair to its standard input, answers come back through a pipe from its standard output. The
 * constructor makes the folder, starts the child and waits for its first line; unless that line is
 * "ready", commands return an empty string. Bytes read beyond one line are kept for the next.
 */
#include "support/script_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"

extern char** environ;

ScriptPeer::ScriptPeer(const std::string& script, const std::string& tmp_prefix) {
  std::string tmpl = vyrtest::TempTemplate(tmp_prefix);
  if (mkdtemp(tmpl.data()) == nullptr) return;
  dir_ = tmpl;
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string path = std::string(src != nullptr ? src : ".") + "/tests/peers/" + script;
  int in[2];
  int out[2];
  // A socket pair for the commands: a send to a peer that died fails
  // instead of raising SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string python = "/usr/bin/python3";
  std::string dir = dir_;
  char* argv[] = {python.data(), path.data(), dir.data(), nullptr};
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here: while this process held out[1], a dead peer would give
  // ReadLine no end of file.
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  ok_ = pid_ > 0 && ReadLine() == "ready";
}

ScriptPeer::~ScriptPeer() {
  // Closing the command socket ends the peer's input, so it has to come before waitpid, which
  // would otherwise wait on a peer still reading.
  if (to_ >= 0) close(to_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (from_ >= 0) close(from_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string ScriptPeer::ReadLine() {
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    const ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string ScriptPeer::Command(const std::string& line) {
  if (!ok_) return "";
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(to_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  return ReadLine();
}
