#pragma once
// Test helper: drives a CRtspClientHandler over a plain loopback TCP socket on
// the test's thread. Every Output is sent at once; RunUntil pumps received
// blocks into InputData until a condition holds or the time is up.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rtsp_recording_cb.h"
#include "support/wait.h"

class RtspSocketLink : public RtspRecordingCB {
 public:
  explicit RtspSocketLink(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    handler.SetServer("127.0.0.1", port);
    handler.SetCallback(this);
    handler.SetStreamPath("test");
  }
  ~RtspSocketLink() override { close(fd_); }
  bool connected() const { return connected_; }

  // Pumps received bytes into the handler until done() or the time is up.
  bool RunUntil(const std::function<bool()>& done, int ms) {
    auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(ms));
    std::vector<char> buf(65536);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return done();
      handler.InputData(buf.data(), static_cast<int>(n));
    }
    return true;
  }

  int Output(IRtspClientHandler*, unsigned char* const data, int len) override {
    std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
    methods.push_back(text.substr(0, text.find(' ')));
    return send(fd_, data, static_cast<size_t>(len), MSG_NOSIGNAL) == len ? 0 : -1;
  }

  int Count(const std::string& method) const {
    int n = 0;
    for (const auto& m : methods) n += m == method ? 1 : 0;
    return n;
  }

  CRtspClientHandler handler;
  std::vector<std::string> methods;

 private:
  int fd_ = -1;
  bool connected_ = false;
};
