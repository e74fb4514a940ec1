#pragma once
// A scripted RTSP peer on loopback for the RTSP client's tests: it listens on
// 127.0.0.x at a port the system picks, serves one connection at a time,
// keeps every request it received byte for byte and answers each through a
// handler that returns the bytes to send (a reply, media, nothing). Push
// sends bytes of the test's choosing on the open connection.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRtsp {
 public:
  struct Request {
    std::string method;
    int cseq = -1;
    std::string text;  // head and body as received
  };
  using Handler = std::function<std::string(const Request&)>;

  explicit FakeRtsp(const char* address = "127.0.0.1");
  ~FakeRtsp();
  FakeRtsp(const FakeRtsp&) = delete;
  FakeRtsp& operator=(const FakeRtsp&) = delete;

  uint16_t port() const { return port_; }
  void SetHandler(Handler handler);
  // The usual answers: an SDP (H.264 on track1, G.711 on track2 when audio),
  // a session id with a time-out parameter, 200 OK for everything else.
  static std::string DefaultAnswer(const Request& r, bool audio);
  static std::string Reply(int cseq, const std::string& extra, const std::string& body = "",
                           const char* status = "200 OK");

  std::vector<Request> Requests() const;
  bool WaitForRequests(size_t n, int timeoutMs) const;
  bool Push(const std::string& bytes);

 private:
  void Serve();

  std::string address_;
  int listen_ = -1;
  std::atomic<int> conn_{-1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<Request> requests_;  // guarded by lock_
  Handler handler_;                // guarded by lock_
  std::thread thread_;
};
