#pragma once
// A loopback ONVIF device for the ONVIF tests: an HTTP server on
// 127.0.0.1 (a port the system picks) that reads each SOAP request, keeps it,
// and answers with the body its handler gives, one thread per connection.
// Answers can be held back until the test releases them. Stopped (every
// thread joined) by the destructor.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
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
  // An HTTP 401 with a Digest challenge and no body.
  static constexpr const char* kUnauthorized = "HTTP401";
  // A handler's answer that is a SOAP fault of its own (HTTP 500): Sender,
  // with the subcode and its own subcode, e.g. ("ter:InvalidArgVal",
  // "ter:NoProfile").
  static std::string Fault(const std::string& subcode, const std::string& detail, const std::string& reason);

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

// An ONVIF camera on the peer: answers the operations the program sends from
// a script the test sets (under the camera's lock, any time). The
// authenticated operations need a UsernameToken whose PasswordDigest matches
// user and password, and get a NotAuthorized fault without it.
struct OnvifCameraScript {
  std::string user = "admin", password = "pw";
  bool http401 = false;  // refusals as HTTP 401 instead of a fault
  int profiles = 2;  // 1920 x 1080 "main" and 640 x 360 "sub"; 1: only main
  bool ptzLimits = true;
  float panMax = 0.8f, tiltMax = 0.6f, zoomMax = 0.4f;
  std::string mainUri = "rtsp://127.0.0.1/stream1", subUri = "rtsp://127.0.0.1/stream2";
  std::string tz = "CST-8";  // empty: the reply has no time zone
  int utc[6] = {2026, 12, 17, 4, 0, 0};  // year, month, day, hour, minute, second
  std::string model = "VC-200", firmware = "V5.1.7", serial = "SN0001", hardware = "HW2";
  float brightness = 50, contrast = 40, saturation = 30, imagingMax = 100;
  std::string osds;  // the GetOSDs reply's OSDs elements, as XML
  std::string activeCells = "zwA=";
  int sensitivity = 50;
  // PullMessages: each scripted reply is used once: "true"/"false" (an
  // IsMotion notification) or "" (no message); with none left, an empty
  // reply after pullDelayMs.
  std::vector<std::string> pulls;
  int pullDelayMs = 200;

  // ---- Checks and shapes of a camera that keeps to the standard.
  // ContinuousMove and Stop must name a profile (not the PTZ configuration):
  // any other token is refused with ter:InvalidArgVal / ter:NoProfile.
  // Stream URIs go out as XML text (a query's '&' escaped).
  // The imaging options' ranges of brightness, contrast and saturation
  // when set (else 0 to imagingMax for all three, read back with 6 digits):
  // the settings are read back with every digit, and a SetImagingSettings
  // value outside its range is refused with ter:InvalidArgVal /
  // ter:SettingsInvalid and changes nothing.
  struct ImagingRange {
    float min, max;
  };
  std::vector<ImagingRange> imagingRanges;  // brightness, contrast, saturation
};

class OnvifCamera {
 public:
  OnvifCamera();
  ~OnvifCamera();
  SoapPeer& peer() { return *peer_; }
  int port() const { return peer_->port(); }
  // Changes the script under the lock.
  void Edit(const std::function<void(OnvifCameraScript&)>& edit);
  // Requests of one operation, in arrival order.
  std::vector<SoapRequest> Of(const std::string& operation) const;
  // Authenticated requests refused for a missing or wrong digest.
  int Refused() const;

 private:
  std::string Answer(const SoapRequest& r);
  // The standard's checks and the scripted shapes above; "" when the
  // request is left to Answer.
  std::string AnswerStrict(const SoapRequest& r);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  int refused_ = 0;
  OnvifCameraScript script_;
  std::unique_ptr<SoapPeer> peer_;
};

// The text of the first element whose local name is name (any prefix), or
// of its attribute attr when given; "" when absent.
std::string SoapValue(const std::string& body, const std::string& name, const std::string& attr = "");
