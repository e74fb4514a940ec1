#pragma once
// A device's log server on 127.0.0.1 (or the address given) at a port the
// system picks: per connection a challenge ("chal-<n>"), the answer checked
// against the shared text, then that connection's log messages; a wrong
// answer closes the connection at once.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

constexpr char kLogTailSecret[] = "vumologtail13";

// A framed message: the 4-byte big-endian total length, then the payload.
std::string Framed(const std::string& payload);
std::string Md5Hex(const std::string& text);

class FakeLogServer {
 public:
  // sessions[i]: the framed messages sent after the i-th good answer.
  explicit FakeLogServer(std::vector<std::vector<std::string>> sessions, uint32_t addr = 0x7F000001);
  ~FakeLogServer();
  FakeLogServer(const FakeLogServer&) = delete;
  FakeLogServer& operator=(const FakeLogServer&) = delete;
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  int good_answers() const { return good_.load(); }

 private:
  void Serve();

  std::vector<std::vector<std::string>> sessions_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0}, good_{0};
  std::thread thread_;
};
