#pragma once
// A loopback ONVIF device for the request manager's tests: an HTTP server on
// 127.0.0.1 (a port the system picks) that reads each SOAP request, keeps it,
// and answers with the body its handler gives, one thread per connection.
// Answers can be held back until the test releases them. Stopped (every
// thread joined) by the destructor.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SoapRequest {
  std::string path;       // of the request line
  std::string operation;  // local name of the first element in the Body
  std::string body;       // the whole envelope as sent
};

class SoapPeer {
 public:
  // What goes into the answer's Body; an empty text answers
  // "<prefix:OperationResponse/>"; kFault answers a SOAP fault (HTTP 500).
  using Handler = std::function<std::string(const SoapRequest&)>;
  static constexpr const char* kFault = "FAULT";

  explicit SoapPeer(Handler handler = nullptr);
  ~SoapPeer();
  SoapPeer(const SoapPeer&) = delete;
  SoapPeer& operator=(const SoapPeer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/onvif/device_service") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // While held, requests are read and kept but not answered.
  void Hold();
  void Release();
  // Requests read so far, in arrival order.
  std::vector<SoapRequest> Requests() const;
  // Requests read and not answered yet.
  int Waiting() const;
  // The most requests to one path that were open at the same time.
  int MaxOpenOnPath(const std::string& path) const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  Handler handler_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;   // guarded by mu_
  bool stop_ = false;   // guarded by mu_
  int waiting_ = 0;     // guarded by mu_
  std::vector<SoapRequest> requests_;    // guarded by mu_
  std::map<std::string, int> open_, maxOpen_;  // guarded by mu_
  std::vector<int> clients_;             // guarded by mu_
  std::vector<std::thread> servers_;     // guarded by mu_
};
