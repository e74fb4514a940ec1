#include "support/https_json_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "support/base64_oracle.h"

extern char** environ;

std::string Base64Encode(const std::string& data) { return vyrtest::OracleBase64Encode(data); }

std::string Base64Decode(const std::string& text) { return vyrtest::OracleBase64Decode(text); }

int UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);  // bound but never listening: refused until someone takes it
  return port;
}

HttpsJsonServer::HttpsJsonServer() {
  char tmpl[] = "/tmp/vyr-https-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  const char* src = getenv("VYR_SOURCE_DIR");
  std::string script = std::string(src != nullptr ? src : ".") + "/tests/peers/https_json_server.py";
  int in[2];
  int out[2];
  // A socket pair for the commands: a send to a server that died fails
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
  char* argv[] = {python.data(), script.data(), dir.data(), nullptr};
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  ok_ = pid_ > 0 && ReadLine() == "ready";
}

HttpsJsonServer::~HttpsJsonServer() {
  if (toServer_ >= 0) close(toServer_);
  if (pid_ > 0) waitpid(pid_, nullptr, 0);
  if (fromServer_ >= 0) close(fromServer_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string HttpsJsonServer::ReadLine() {
  for (;;) {
    const size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char buf[4096];
    const ssize_t n = read(fromServer_, buf, sizeof buf);
    if (n <= 0) return "";
    pending_.append(buf, static_cast<size_t>(n));
  }
}

std::string HttpsJsonServer::Command(const std::string& line) {
  if (!ok_) return "";
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(toServer_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return "";
    done += static_cast<size_t>(n);
  }
  return ReadLine();
}

int HttpsJsonServer::Listen(const char* mode) {
  const std::string answer = Command(std::string("listen ") + mode);
  return answer.rfind("port ", 0) == 0 ? std::atoi(answer.c_str() + 5) : 0;
}

void HttpsJsonServer::QueueReply(int port, const std::string& body) {
  Command("reply " + std::to_string(port) + " " + Base64Encode(body));
}

void HttpsJsonServer::SetDefaultReply(int port, const std::string& body) {
  Command("default " + std::to_string(port) + " " + Base64Encode(body));
}

void HttpsJsonServer::ClearRequests() { Command("clear"); }

std::vector<HttpsJsonServer::Request> HttpsJsonServer::Requests() {
  std::vector<Request> result;
  const std::string head = Command("requests");
  if (head.rfind("count ", 0) != 0) return result;
  const int count = std::atoi(head.c_str() + 6);
  auto field = [](const std::string& word) { return word == "-" ? std::string() : Base64Decode(word); };
  for (int i = 0; i < count; ++i) {
    std::istringstream words(ReadLine());
    std::string tag, port, method, target, headers, body;
    words >> tag >> port >> method >> target >> headers >> body;
    Request r;
    r.port = std::atoi(port.c_str());
    r.method = field(method);
    r.target = field(target);
    r.body = field(body);
    std::istringstream lines(field(headers));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t colon = line.find(": ");
      if (colon != std::string::npos) r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    result.push_back(std::move(r));
  }
  return result;
}

std::string HttpsJsonServer::Request::Header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}
