#include "support/tls_peer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace {

std::string FromBase64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = std::strchr(kAlphabet, c);
    if (c == '=' || c == '\0' || p == nullptr) continue;
    v = (v << 6) | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  return out;
}

}  // namespace

TlsPeer::TlsPeer() {
  char tmpl[] = "/tmp/vyr-tlspeer-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/https_json_server.py";
  int in[2], out[2];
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
  char* argv[] = {python.data(), script.data(), dir.data(), nullptr};
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  to_ = in[1];
  from_ = out[0];
  ok_ = pid_ > 0 && ReadLine() == "ready";
}

TlsPeer::~TlsPeer() {
  if (to_ >= 0) close(to_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (from_ >= 0) close(from_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string TlsPeer::ReadLine() {
  for (;;) {
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    ssize_t n = read(from_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string TlsPeer::Command(const std::string& line) {
  if (!ok_) return "";
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(to_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  return ReadLine();
}

int TlsPeer::ListenRaw() {
  std::string answer = Command("listen raw");
  return answer.rfind("port ", 0) == 0 ? std::atoi(answer.c_str() + 5) : 0;
}

bool TlsPeer::SetFile(int port, const std::string& path) {
  return Command("file " + std::to_string(port) + " " + path) == "ok";
}

std::vector<std::pair<int, std::string>> TlsPeer::Raw() {
  std::vector<std::pair<int, std::string>> out;
  std::string head = Command("raw");
  if (head.rfind("count ", 0) != 0) return out;
  int n = std::atoi(head.c_str() + 6);
  for (int i = 0; i < n; ++i) {
    std::istringstream line(ReadLine());
    std::string word, b64;
    int port = 0;
    line >> word >> port >> b64;
    out.emplace_back(port, b64 == "-" ? std::string() : FromBase64(b64));
  }
  return out;
}
