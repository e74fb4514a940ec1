/*
 * Plays a log server on a TCP port. Its single thread sends each client a challenge, checks the
 * MD5 that comes back and then sends the next scripted session. Clients are served one after
 * another, and a wrong answer does not use up a session. The destructor sets stop_ and joins,
 * which the 20 ms polls let the thread notice.
 */
#include "support/fake_log_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vumo_digest.h"

std::string Framed(const std::string& payload) {
  // The length counts its own four bytes: "chal-1" has 6, so the word is 10.
  uint32_t n = htonl(static_cast<uint32_t>(payload.size() + 4));
  return std::string(reinterpret_cast<const char*>(&n), 4) + payload;
}

std::string Md5Hex(const std::string& text) {
  char hex[VUMO_MD5_HEX_SIZE];
  vumo_md5_hex(text.data(), static_cast<int>(text.size()), hex);
  return hex;
}

FakeLogServer::FakeLogServer(std::vector<std::vector<std::string>> sessions, uint32_t addr)
    : sessions_(std::move(sessions)) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(addr);
  socklen_t len = sizeof a;
  int on = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  listen(fd_, 4);
  thread_ = std::thread([this] { Serve(); });
}

FakeLogServer::~FakeLogServer() {
  stop_ = true;
  thread_.join();
  close(fd_);
}

void FakeLogServer::Serve() {
  size_t session = 0;
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int c = accept(fd_, nullptr, nullptr);
    if (c < 0) continue;
    ++connections_;
    std::string challenge = "chal-" + std::to_string(connections_.load());
    std::string msg = Framed(challenge);
    send(c, msg.data(), msg.size(), MSG_NOSIGNAL);
    char answer[36] = {0};
    // The answer is a length word of 0x24, or 36, and 32 hex digits. The explicit size 4 keeps the
    // zero bytes in the comparison.
    if (recv(c, answer, sizeof answer, MSG_WAITALL) == 36 &&
        std::string(answer, 4) == std::string("\0\0\0\x24", 4) &&
        std::string(answer + 4, 32) == Md5Hex(challenge + kLogTailSecret)) {
      ++good_;
      // When the scripts run out, clients are still accepted and counted but get no lines.
      if (session < sessions_.size())
        for (const std::string& line : sessions_[session]) send(c, line.data(), line.size(), MSG_NOSIGNAL);
      ++session;
    } else {
      close(c);  // a device closes on a wrong answer
      continue;
    }
    // Keep the connection until the tail closes it or the next one comes.
    pollfd q[2] = {{c, POLLIN, 0}, {fd_, POLLIN, 0}};
    while (!stop_ && poll(q, 2, 20) >= 0) {
      if (q[1].revents & POLLIN) break;
      if (q[0].revents & (POLLIN | POLLHUP)) {
        char b[64];
        if (recv(c, b, sizeof b, 0) <= 0) break;
      }
    }
    close(c);
  }
}
