#pragma once
#include <string>

#include <sys/types.h>

// tests/peers/http_test_server.py serving `root` on a loopback port it picks
// (also /stall, a body that stops after 1,000 bytes, and /agent, which echoes
// the User-Agent). Stopped by the destructor.
class HttpServer {
 public:
  explicit HttpServer(const std::string& root);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // 0 when the server did not start.
  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};
