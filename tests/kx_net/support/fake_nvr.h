#pragma once
// A scripted NVR on loopback for the control-channel tests: it listens on
// 127.0.0.x at a port the system picks, serves one connection at a time,
// answers the login frame as told and every later request through a handler
// that returns the bytes to send (whole frames, parts of frames, foreign
// frames, nothing). Every frame it received is kept for the test to check.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kx_net/nvr_frame.h"

class FakeNvr {
 public:
  enum class Login { kGood, kRefuse, kSilent, kClose };

  struct Request {
    ncp::FrameHeader header;
    std::string body;
  };
  // One step of an answer: bytes to send (may be empty), then optionally a
  // short pause so that the next step arrives in a read of its own, or a
  // close of the connection.
  struct Step {
    std::string bytes;
    bool pauseAfter = false;
    bool closeAfter = false;
  };
  using Handler = std::function<std::vector<Step>(const Request&)>;

  explicit FakeNvr(const char* address = "127.0.0.1");
  ~FakeNvr();
  FakeNvr(const FakeNvr&) = delete;
  FakeNvr& operator=(const FakeNvr&) = delete;

  bool ok() const { return listen_ >= 0; }
  uint16_t port() const { return port_; }
  const std::string& address() const { return address_; }

  void SetLogin(Login mode, uint32_t sessionId = 0x5A5A1234);
  // Keep-alive seconds in the login reply (0: none, the default).
  void SetKeepAlive(uint32_t seconds);
  void SetHandler(Handler handler);
  // Serves every connection at once on a thread of its own (a program keeps
  // its control channel open while a search logs in beside it). Before the
  // first connection.
  void ServeTogether() { together_ = true; }

  std::vector<Request> Requests() const;
  bool WaitForRequests(size_t n, int timeoutMs) const;
  int connections() const { return connections_.load(); }
  // Waits until n answers (the login's included) were sent whole.
  bool WaitForAnswers(size_t n, int timeoutMs) const;

  // A frame as an NVR sends it; bodyLength overrides the header's length.
  static std::string Frame(uint16_t command, uint16_t result, const std::string& body,
                           int64_t bodyLength = -1, uint32_t sessionId = 0);
  // The default answer: a frame with command + 1, result 0 and `size` bytes
  // counting up from 1.
  static std::string Reply(const Request& r, size_t size, uint16_t result = 0);

 private:
  void Run();
  void Serve(int fd);
  bool ReadExact(int fd, void* out, size_t n);
  bool SendSteps(int fd, const std::vector<Step>& steps);

  std::string address_;
  uint16_t port_ = 0;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  std::atomic<bool> together_{false};
  std::vector<std::thread> servers_;  // the accept thread's, joined at the end
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  Login login_ = Login::kGood;       // guarded by lock_
  uint32_t sessionId_ = 0x5A5A1234;  // guarded by lock_
  uint32_t keepAlive_ = 0;           // guarded by lock_
  Handler handler_;                  // guarded by lock_
  std::vector<Request> requests_;    // guarded by lock_
  size_t answers_ = 0;               // guarded by lock_
};
