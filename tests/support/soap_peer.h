#pragma once
// A loopback ONVIF device for the ONVIF tests: an HTTP server on
// 127.0.0.1, or another address of this host (a test namespace's), on a port
// the system picks that reads each SOAP request, keeps it,
// and answers with the body its handler gives, one thread per connection.
// Answers can be held back until the test releases them. Stopped (every
// thread joined) by the destructor.
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_ca.h"

struct ssl_ctx_st;
namespace vyrtest {
class DeadPort;
}

struct SoapRequest {
  std::string path;       // of the request line, query included
  std::string operation;  // local name of the first element in the Body
  std::string body;       // the whole envelope as sent
  std::string authorization;  // the Authorization header's value, "" none
};

class SoapPeer {
 public:
  // What goes into the answer's Body; an empty text answers
  // "<prefix:OperationResponse/>"; kFault answers a SOAP fault (HTTP 500).
  using Handler = std::function<std::string(const SoapRequest&)>;
  static constexpr const char* kFault = "FAULT";
  // kFaultWith + "prefix:Subcode": a SOAP fault (HTTP 500) with that subcode.
  static constexpr const char* kFaultWith = "FAULT:";
  // An HTTP 401 with a Digest challenge and no body.
  static constexpr const char* kUnauthorized = "HTTP401";
  // kUnauthorizedWith + a WWW-Authenticate value: an HTTP 401 with that one.
  static constexpr const char* kUnauthorizedWith = "HTTP401:";
  // The connection is closed without an answer.
  static constexpr const char* kNoAnswer = "NOANSWER";
  // An HTTP 404 with no body: nothing is served at the path.
  static constexpr const char* kNotFound = "HTTP404";
  // A handler's answer that is a SOAP fault of its own (HTTP 500): Sender,
  // with the subcode and, when given, its own subcode, e.g.
  // ("ter:InvalidArgVal", "ter:NoProfile").
  static std::string Fault(const std::string& subcode, const std::string& detail, const std::string& reason);

  explicit SoapPeer(Handler handler = nullptr, std::string address = "127.0.0.1");
  ~SoapPeer();
  SoapPeer(const SoapPeer&) = delete;
  // Ends the connections and joins every thread, so that the handler is not
  // called any more; the destructor does it too.
  void Stop();
  SoapPeer& operator=(const SoapPeer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path = "/onvif/device_service") const {
    return std::string(https_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) + path;
  }
  const std::string& address() const { return address_; }
  // Called by a handler on its thread once the request has taken effect
  // (before it holds its answer back): requests of later connections may go
  // on. Otherwise they go on once its answer is sent, so that answers go out
  // in the order the requests came, as from a camera that works on one
  // request at a time.
  static void Applied();
  // Before any client comes: every connection is TLS from then on, with this
  // certificate (PEM) and key; Url names https. False when they cannot be
  // read.
  bool UseTls(const std::string& certFile, const std::string& keyFile);
  // While held, requests are read and kept but not answered.
  void Hold();
  void Release();
  // While down (a camera off or still starting), every connection is reset
  // as soon as it is taken: nothing is read or answered.
  void SetDown(bool down);
  // Connections reset while down.
  int TurnedAway() const;
  // Answers in HTTP chunks, head and each half of the envelope written
  // apart, as some cameras' servers do.
  void SetChunked(bool chunked);
  // Requests read so far, in arrival order.
  std::vector<SoapRequest> Requests() const;
  // Requests read and not answered yet.
  int Waiting() const;
  // TLS connections that resumed an earlier session, and all TLS ones.
  int Resumed() const;
  int TlsConnections() const;
  // The most requests to one path that were open at the same time.
  int MaxOpenOnPath(const std::string& path) const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  // Whether a connection that came before seq has its request under way
  // (being read, bytes waiting, or in its handler before it took effect).
  // Under mu_.
  bool EarlierInFlight(uint64_t seq) const;
  struct Unhanded {
    uint64_t seq = 0;
    bool reading = false;
  };
  struct Serving {
    SoapPeer* peer = nullptr;
    int fd = -1;
  };
  static thread_local Serving tServing;  // the request this thread's handler runs
  static void Applied(SoapPeer* peer, int fd);

  Handler handler_;
  const std::string address_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;   // guarded by mu_
  bool down_ = false;   // guarded by mu_
  bool chunked_ = false;  // guarded by mu_
  int turnedAway_ = 0;  // guarded by mu_
  int resumed_ = 0, tlsConnections_ = 0;  // guarded by mu_
  bool stop_ = false;   // guarded by mu_
  int waiting_ = 0;     // guarded by mu_
  std::vector<SoapRequest> requests_;    // guarded by mu_
  std::map<std::string, int> open_, maxOpen_;  // guarded by mu_
  std::vector<int> clients_;             // guarded by mu_
  ssl_ctx_st* tls_ = nullptr;            // guarded by mu_
  std::atomic<bool> https_{false};
  uint64_t accepted_ = 0;                // guarded by mu_
  std::map<int, Unhanded> unhanded_;     // fd -> its request not handed yet; guarded by mu_
  std::vector<std::thread> servers_;     // guarded by mu_
};

// How closely the camera follows ONVIF Core. Strict: each service only at its
// own address (another service's address answers ter:ActionNotSupported, an
// unknown one HTTP 404), a pull point at its own address that wants its
// WS-Addressing header and is gone after a restart (wsrf-rw:ResourceUnknown
// Fault), every request outside pre-authentication refused without a token
// whose Created is within 5 minutes of the camera's clock, an empty pull held
// for its whole time-out (an Unsubscribe meanwhile does not end it; a restart
// does), the clock (offset and zone) that
// SetSystemDateAndTime gave it, and a SetImagingSettings value outside its
// range refused with ter:InvalidArgVal / ter:SettingsInvalid, and PTZ
// requests that name a profile without a PTZ configuration refused with
// ter:InvalidArgVal / ter:NoPTZProfile. Forgiving:
// everything at any address, a token needed only on the requests that always
// carried one and its time not checked, the scripted clock, empty pulls
// answered after pullDelayMs, any imaging value taken. In both, ContinuousMove
// and Stop must name a profile (any other token is refused with
// ter:InvalidArgVal / ter:NoProfile) and stream URIs go out as XML text.
struct OnvifPeerMode {
  struct ImagingRange {
    float min, max;
  };
  const char* name = "forgiving";
  // The address the camera serves at (dotted IPv4 of this host).
  const char* address = "127.0.0.1";
  bool strict = false;
  bool getServices = true;  // false: GetServices is not supported (GetCapabilities is)
  bool events = true;       // false: no event service at all
  int clockOffsetSec = 0;   // strict: the camera's clock minus the PC's at start
  // A profile's PTZ configuration token is the profile's own with this in
  // front; a camera may name both alike.
  const char* ptzTokenPrefix = "";
  // The stream URIs' paths (after "rtsp://<address>/") of the main and the
  // sub profile.
  const char* mainPath = "stream1";
  const char* subPath = "stream2";
  // The main profile's video encoding.
  const char* mainEncoding = "H264";
  // Strict: the service ("ptz", "imaging" ...) served only over TLS, on a
  // port of its own, under a throw-away CA (OnvifCamera::CaFile); "" none.
  const char* httpsService = "";
  // The https service's certificate: "" one of the CA for the camera's
  // address; "expired", "self-signed" (by its own key) or "other-name" (for
  // another address).
  const char* httpsCertificate = "";
  // Strict: the service ("ptz" ...) advertised at an address of this host
  // where nothing listens (every connect refused); "" none.
  const char* unreachableService = "";
  // The imaging options' ranges of brightness, contrast and saturation; the
  // settings are then read back with every digit, so that a value read and
  // written back is the value held. Empty: 0 to the script's imagingMax for
  // all three, read back with 6 digits.
  std::vector<ImagingRange> imagingRanges;

  static OnvifPeerMode Forgiving() { return {}; }
  static OnvifPeerMode Strict() {
    OnvifPeerMode m;
    m.name = "strict";
    m.strict = true;
    m.clockOffsetSec = -4 * 3600 - 7 * 60;
    m.ptzTokenPrefix = "ptz_";
    m.mainPath = "Streaming/Channels/101?transportmode=unicast&profile=Profile_1";
    m.subPath = "Streaming/Channels/102?transportmode=unicast&profile=Profile_2";
    m.imagingRanges = {{-100, 100}, {0, 200}, {0, 100}};
    m.mainEncoding = "H265";
    return m;
  }
};

// Test names show the mode's name rather than its bytes.
inline void PrintTo(const OnvifPeerMode& mode, std::ostream* os) { *os << mode.name; }

// An ONVIF camera on the peer: answers the operations the program sends from
// a script the test sets (under the camera's lock, any time). The
// authenticated operations need a UsernameToken whose PasswordDigest matches
// user and password, and get a NotAuthorized fault without it.
struct OnvifCameraScript {
  OnvifPeerMode mode;
  std::string user = "admin", password = "pw";
  bool http401 = false;  // refusals as HTTP 401 instead of a fault
  int profiles = 2;  // 1920 x 1080 "main" and 640 x 360 "sub"; 1: only main
  // The encodings of the profiles' encoder configurations, as the camera
  // names them (the schema knows JPEG, MPEG4 and H264; cameras also say
  // H265 and values of their own); the audio one "" : no audio encoder.
  std::string mainEncoding, subEncoding = "H264", audioEncoding;  // main: the mode's
  bool ptzLimits = true;
  float panMax = 0.8f, tiltMax = 0.6f, zoomMax = 0.4f;
  std::string mainUri, subUri;  // from the mode's paths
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
  // Requests of this operation are read and kept, and answered only once
  // the script names another.
  std::string holdOperation;
  // Requests of this operation take effect at once (a move moves the head)
  // and their answers go out only once the script names another, as a
  // camera that answers in seconds.
  std::string slowOperation;
  // The profiles that carry a PTZ configuration ("main", "sub"); none: the
  // camera has no PTZ service at all.
  std::vector<std::string> ptzProfiles = {"main", "sub"};
  // The PTZ presets (token, name) in the camera's order; a new one gets the
  // token "preset_<n>". At most maxPresets (ter:TooManyPresets beyond).
  std::vector<std::pair<std::string, std::string>> presets;
  int maxPresets = 8;
  // Continuous focus: offered with speeds -focusSpeedMax to focusSpeedMax;
  // not offered: empty move options and every Move refused.
  bool focusMove = true;
  float focusSpeedMax = 1.0f;
  // The iris of a manual exposure: offered within irisMin to irisMax.
  bool irisOffered = true;
  float irisMin = -22.0f, irisMax = 0.0f, iris = -11.0f;
  // Requests of this operation fail with a receiver fault (a service busy or
  // still starting) while the script names it.
  std::string failOperation;
  // Every answer goes out this long after its request came, as from a
  // camera that answers in seconds (0: at once).
  int answerDelayMs = 0;
  // "MD5" or "SHA-256": the camera's login is HTTP Digest with that
  // algorithm and qop=auth (a UsernameToken alone is refused with a 401
  // challenge); "" the UsernameToken.
  std::string httpDigest;
  // The camera's login is HTTP Basic: a request without the user and
  // password in its Authorization header is refused with a 401 Basic
  // challenge.
  bool httpBasic = false;
  // Requests of this operation are read and never answered (their
  // connection stays open until the client gives up).
  std::string silentOperation;
  // The next this many requests, of any operation, are read and never
  // answered, as silentOperation's; each taken counts it down.
  int silentRequests = 0;
};

// What the camera's head and lens are doing, as its moves and stops left it.
struct OnvifMotion {
  bool panTilt = false, zoom = false, focus = false;
  std::string profile;  // the profile of the last ContinuousMove
  std::string timeout;  // the Timeout the last ContinuousMove carried, "" none
  std::string lastGoto;  // the preset token of the last GotoPreset
};

class OnvifCamera {
 public:
  explicit OnvifCamera(OnvifPeerMode mode = {});
  ~OnvifCamera();
  // The address of a service the camera would advertise ("device", "media",
  // "ptz", "imaging", "analytics", "events"); every one is the device
  // service's in the forgiving mode.
  std::string ServiceUrl(const std::string& service) const;
  // Strict: the camera starts again: its subscriptions are gone. With a
  // clock, it comes back with that one (its clock minus the PC's, seconds),
  // as a camera without a clock battery or whose time server moved it.
  void Restart();
  void Restart(int clockOffsetSec);
  // A motion event at the camera (IsMotion true or false): each live
  // subscription gets its own notification of it (strict; the forgiving
  // camera's one pull point gets one), handed out by the next pulls.
  void RaiseMotion(bool motion);
  // Notifications of raised events that pulls handed out.
  int MotionDelivered() const;
  // The camera's clock now (UTC) and its zone.
  time_t Now() const;
  std::string Zone() const;
  // Live subscriptions.
  int Subscriptions() const;
  // Pulls the camera holds now, waiting for a message or their time-out.
  int HeldPulls() const;
  // Requests of the script's slowOperation done and not answered yet.
  int SlowHeld() const;
  SoapPeer& peer() { return *peer_; }
  // The https service's peer; null without one.
  SoapPeer* tlsPeer() { return tlsPeer_.get(); }
  // The CA that signed the https service's certificate; "" without one.
  std::string CaFile() const;
  int port() const { return peer_->port(); }
  // Changes the script under the lock.
  void Edit(const std::function<void(OnvifCameraScript&)>& edit);
  // Requests of one operation, in arrival order (the https service's after
  // the others').
  std::vector<SoapRequest> Of(const std::string& operation) const;
  // Authenticated requests refused for a missing or wrong digest.
  int Refused() const;
  // Requests that carried an HTTP Digest the camera took.
  int DigestTaken() const;
  // Strict: requests sent to an address that does not serve them.
  int Misaddressed() const;
  OnvifMotion Motion() const;

 private:
  std::string Answer(const SoapRequest& r, bool viaTls);
  // Where the service at path is served: the TLS peer's for the https one.
  std::string AddressOf(const std::string& path) const;
  bool IsHttpsPath(const std::string& path) const;
  std::string AnswerNow(const SoapRequest& r, std::unique_lock<std::mutex>& lock);
  // Strict checks of the request's address, token and subscription; the
  // refusal's answer, or "" when it may go on.
  std::string Refusal(const SoapRequest& r, std::unique_lock<std::mutex>& lock);
  std::string Pull(const SoapRequest& r, std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  int refused_ = 0;
  int digestTaken_ = 0;
  int misaddressed_ = 0;
  int nextSubscription_ = 1;
  int heldPulls_ = 0;
  int slowHeld_ = 0;
  int restarts_ = 0;
  std::map<std::string, int> subscriptions_;  // path -> id, strict
  std::map<std::string, std::vector<bool>> events_;  // path -> raised events not pulled yet
  int delivered_ = 0;
  int nextPreset_ = 1;
  OnvifMotion motion_;
  OnvifCameraScript script_;
  std::unique_ptr<SoapPeer> peer_;
  std::unique_ptr<vyrtest::TempDir> tlsDir_;
  std::unique_ptr<TestCa> ca_;
  std::unique_ptr<SoapPeer> tlsPeer_;
  std::unique_ptr<vyrtest::DeadPort> deadPort_;
};

// The text of the first element whose local name is name (any prefix), or
// of its attribute attr when given; "" when absent.
std::string SoapValue(const std::string& body, const std::string& name, const std::string& attr = "");
// The UTC time a SetSystemDateAndTime body names (Year … Second), as seconds
// since 1970.
time_t SoapUtc(const std::string& body);
