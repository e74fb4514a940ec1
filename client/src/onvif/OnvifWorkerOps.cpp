// The ONVIF operations a job can run: one table of name -> operation. Every
// job sets up its own client contexts and tears them down at its end; what
// is kept from one request to the next travels in the bag (the session's
// time-out and HTTP Digest challenge) or is the camera's TLS context
// (OnvifTls).
#include <fcntl.h>
#include <strings.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>

#include "KeyValueEx.h"
#include "OnvifNotifications.h"
#include "OnvifSession.h"
#include "OnvifTls.h"
#include "OnvifWorker.h"
#include "soapDeviceBindingProxy.h"
#include "soapImagingBindingProxy.h"
#include "soapMediaBindingProxy.h"
#include "soapPTZBindingProxy.h"
#include "soapPullPointSubscriptionBindingProxy.h"
#include "soapRuleEngineBindingProxy.h"
#include "httpda.h"
#include "wsaapi.h"
#include "wsseapi.h"

namespace {

// The Digest plugin counts its client nonces in a static shared by every
// context: its Authorization header is made by one thread at a time.
std::mutex gDigestHeaderLock;
std::atomic<int (*)(soap*, const char*, const char*)> gDigestPostHeader{nullptr};
int DigestPostHeaderLocked(soap* s, const char* key, const char* val) {
  auto* next = gDigestPostHeader.load();
  if (key != nullptr && (strcasecmp(key, "Authorization") == 0 || strcasecmp(key, "Proxy-Authorization") == 0)) {
    std::lock_guard<std::mutex> lock(gDigestHeaderLock);
    return next(s, key, val);
  }
  return next(s, key, val);
}

// What a context's socket hooks reach through its user pointer: the job's
// stop, TLS settings and sent gate (a move's, else null), the transport's own
// functions, and where a pull keeps its reply.
struct ContextHooks {
  OnvifCallStop* stop = nullptr;
  const OnvifTlsSettings* tls = nullptr;
  OnvifSentGate* sent = nullptr;
  std::string* received = nullptr;
  bool connected = false;  // the call's connection (and TLS) was made
  bool challenged = false;  // the call's answer asked for HTTP Digest
  bool basicAsked = false;  // the call's answer asked for HTTP Basic
  size_t (*recv)(soap*, char*, size_t) = nullptr;
  int (*close)(soap*) = nullptr;
  int (*closeSocket)(soap*, SOAP_SOCKET) = nullptr;
  int (*parseHeader)(soap*, const char*, const char*) = nullptr;
  // The last Digest challenge's value, after "Digest " (the SOAP layer
  // forgets its own after a success).
  const char* challenge = nullptr;
  // A Stop's: the call of the move it stops, and whether that move's answer
  // had begun when the Stop's first bytes came (-1: none came yet).
  OnvifCallStop* moveCall = nullptr;
  int moveAnsweredFirst = -1;
};

ContextHooks& HooksOf(soap* s) { return *static_cast<ContextHooks*>(s->user); }

// Connects within the context's connect time-out, or fails at once when the
// job is stopped meanwhile: a camera that is gone must not hold a close for
// the whole time-out.
SOAP_SOCKET ConnectStoppable(soap* s, const char* host, int port, OnvifCallStop* stop) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host, service.c_str(), &hints, &found) != 0 || !found) {
    soap_set_receiver_error(s, "Host not found", host, SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
  }
  const int timeoutMs = s->connect_timeout > 0 ? s->connect_timeout * 1000 : -1;
  const char* why = "connect failed";
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p[2] = {{fd, POLLOUT, 0}, {stop->WakeFd(), POLLIN, 0}};
      int n;
      do n = poll(p, p[1].fd >= 0 ? 2 : 1, timeoutMs);
      while (n < 0 && errno == EINTR);
      socklen_t len = sizeof error;
      if (n > 0 && (p[1].revents & POLLIN)) error = ECANCELED, why = "cancelled";
      else if (n == 0) error = ETIMEDOUT, why = "connect timed out";
      else if (n < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    }
    if (error == 0) connected = fd;
    else close(fd);
  }
  freeaddrinfo(found);
  if (connected < 0) {
    soap_set_receiver_error(s, "Connect", why, SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
  }
  // The SOAP layer waits on a non-blocking socket only with time-outs set.
  if (!s->recv_timeout && !s->send_timeout) fcntl(connected, F_SETFL, fcntl(connected, F_GETFL) & ~O_NONBLOCK);
  return connected;
}

bool IsHttps(const char* endpoint) { return endpoint && strncasecmp(endpoint, "https:", 6) == 0; }

// A stopped job connects no more; a socket connected is the stop's to shut
// down until it is closed. An https address gets its TLS handshake here,
// where the SOAP layer's own connect would make it.
SOAP_SOCKET OpenWatched(soap* s, const char* endpoint, const char* host, int port) {
  ContextHooks& h = HooksOf(s);
  if (h.stop->Stopped()) {
    soap_set_receiver_error(s, "Cancelled", "the request was cancelled before it connected", SOAP_TCP_ERROR);
    return SOAP_INVALID_SOCKET;
  }
  const SOAP_SOCKET fd = ConnectStoppable(s, host, port, h.stop);
  if (!soap_valid_socket(fd)) return fd;
  h.stop->Attach(fd);
  const int timeoutMs = s->connect_timeout > 0 ? s->connect_timeout * 1000 : -1;
  if (IsHttps(endpoint) && !OnvifTlsHandshake(s, fd, host, port, *h.tls, h.stop->WakeFd(), timeoutMs)) {
    h.stop->Detach(fd);
    close(fd);
    return SOAP_INVALID_SOCKET;
  }
  h.connected = true;
  return fd;
}

int CloseWatched(soap* s) {
  ContextHooks& h = HooksOf(s);
  if (soap_valid_socket(s->socket)) h.stop->Detach(s->socket);
  return h.close(s);
}

int CloseSocketWatched(soap* s, SOAP_SOCKET fd) {
  ContextHooks& h = HooksOf(s);
  h.stop->Detach(fd);
  return h.closeSocket(s, fd);
}

size_t RecvWatched(soap* s, char* data, size_t n);

// A Digest challenge: the digest plugin takes it, a new one (a stale nonce)
// in place of the one offered.
int ParseHeaderWatched(soap* s, const char* key, const char* val) {
  ContextHooks& h = HooksOf(s);
  if (key && val && !soap_tag_cmp(key, "WWW-Authenticate") && !soap_tag_cmp(val, "Digest *")) {
    h.challenged = true;
    s->authrealm = nullptr;
    h.challenge = soap_strdup(s, val + 7);
  }
  if (key && val && !soap_tag_cmp(key, "WWW-Authenticate") && !soap_tag_cmp(val, "Basic*"))
    h.basicAsked = true;
  return h.parseHeader(s, key, val);
}

// The client contexts of one job, all aimed at the request's address; the
// job's stop reaches the socket of whichever of them calls.
struct Clients {
  ContextHooks hooks[6];  // outlive the contexts, which close through them
  DeviceBindingProxy device;
  MediaBindingProxy media;
  PTZBindingProxy ptz;
  ImagingBindingProxy imaging;
  RuleEngineBindingProxy analytics;
  PullPointSubscriptionBindingProxy events;
  std::string url;

  Clients(const std::string& address, int timeoutSec, OnvifCallStop* stop, const OnvifTlsSettings* tls,
          OnvifSentGate* sent)
      : url(address) {
    ContextHooks* h = hooks;
    for (soap* s : {device.soap, media.soap, ptz.soap, imaging.soap, analytics.soap, events.soap}) {
      s->connect_timeout = timeoutSec;
      s->send_timeout = timeoutSec;
      s->recv_timeout = timeoutSec;
      s->socket_flags = MSG_NOSIGNAL;  // a closed peer is an error, never a signal
      soap_set_namespaces(s, namespaces);  // the one table, also what links it in
      *h = ContextHooks{stop,     tls,       sent,            nullptr, false,   false,   false,
                        s->frecv, s->fclose, s->fclosesocket, nullptr, nullptr, nullptr, -1};
      s->user = h++;
      s->fopen = OpenWatched;
      s->frecv = RecvWatched;
      s->fclose = CloseWatched;
      s->fclosesocket = CloseSocketWatched;
      // HTTP Digest for a camera that asks for it (RFC 7616: MD5, SHA-256).
      soap_register_plugin(s, http_da);
      gDigestPostHeader.store(s->fposthdr);
      s->fposthdr = DigestPostHeaderLocked;
      h[-1].parseHeader = s->fparsehdr;
      s->fparsehdr = ParseHeaderWatched;
    }
  }
  const char* Url() const { return url.c_str(); }
};

constexpr size_t kMaxKeptReply = 1 << 20;
constexpr int kMoveTimeoutSec = 10;  // a ContinuousMove's when the bag names none
constexpr int kRenewMarginSec = 50;
constexpr char kPullAction[] = "http://www.onvif.org/ver10/events/wsdl/PullPointSubscription/PullMessagesRequest";
constexpr char kRenewAction[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewRequest";
constexpr char kUnsubscribeAction[] = "http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeRequest";

// Texts go out and come in as UTF-8 bytes, unconverted.
void Utf8(soap* s) { soap_set_mode(s, SOAP_C_UTFSTRING); }

// A failure's fault code, reason and detail, for the requesters' traces.
void PutFault(soap* s, KeyValueEx& bag) {
  const char** code = soap_faultcode(s);
  const char* sub = soap_fault_subcode(s);
  const char* text = soap_fault_string(s);
  const char* detail = soap_fault_detail(s);
  bag.SetString("__OnvifFaultCode", sub ? sub : (code && *code ? *code : ""));
  bag.SetString("__OnvifFaultString", text ? text : "");
  bag.SetString("__OnvifFaultDetail", detail ? detail : "");
}

// The requests a camera answers before a login (ONVIF Core's
// pre-authentication set): they carry no token.
bool IsPreAuthentication(const std::string& command) {
  static const char* const kOps[] = {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetWsdlUrl",
                                     "GetEndpointReference"};
  for (const char* op : kOps)
    if (command == op) return true;
  return false;
}

// WS-Security UsernameToken with a password digest from "user" and
// "password", created at the camera's time (the PC's plus the bag's clock
// offset): a camera refuses a token too far from its own clock. The
// credentials go only into the request.
void AddUsernameToken(soap* s, const KeyValueEx& bag) {
  if (!soap_lookup_plugin(s, soap_wsse_id)) soap_register_plugin(s, soap_wsse);
  const std::string user = bag.GetString("user", "");
  const std::string password = bag.GetString("password", "");
  const time_t created = std::time(nullptr) + static_cast<time_t>(bag.GetInt(OnvifSession::kClockOffsetKey, 0));
  soap_wsse_add_UsernameTokenDigest_at(s, "user", user.c_str(), password.c_str(), created);
}

constexpr int kHttpUnauthorized = 401;

// The camera's HTTP Digest challenge as the session keeps it.
struct DigestLogin {
  std::string user, password, realm, nonce, opaque, qop, algorithm;
  int nc = 0;
};

constexpr const char* kDigestKeys[] = {"__OnvifDigestRealm", "__OnvifDigestNonce", "__OnvifDigestOpaque",
                                       "__OnvifDigestQop", "__OnvifDigestAlgorithm"};

// Offers the challenge the camera gave before: no refusal first.
void OfferDigest(soap* s, DigestLogin& d) {
  auto* data = static_cast<http_da_data*>(soap_lookup_plugin(s, http_da_id));
  if (!data || d.realm.empty() || d.nonce.empty()) return;
  s->authrealm = d.realm.c_str();
  s->userid = d.user.c_str();
  s->passwd = d.password.c_str();
  data->nonce = const_cast<char*>(d.nonce.c_str());
  data->opaque = d.opaque.empty() ? nullptr : const_cast<char*>(d.opaque.c_str());
  data->qop = d.qop.empty() ? nullptr : const_cast<char*>(d.qop.c_str());
  data->alg = d.algorithm.empty() ? nullptr : const_cast<char*>(d.algorithm.c_str());
  data->nc = static_cast<unsigned long>(std::max(d.nc, 1));
}

// The challenge the call answered (the one offered, or the camera's new
// one), for the session to keep.
void KeepDigest(soap* s, const DigestLogin& offered, KeyValueEx& bag) {
  auto* data = static_cast<http_da_data*>(soap_lookup_plugin(s, http_da_id));
  if (!data) return;
  const char* challenge = HooksOf(s).challenge;
  const std::string* known[] = {&offered.realm, &offered.nonce, &offered.opaque, &offered.qop, &offered.algorithm};
  static const char* const kNames[] = {"realm", "nonce", "opaque", "qop", "algorithm"};
  for (size_t i = 0; i < 5; ++i) {
    const char* v = challenge ? soap_http_header_attribute(s, challenge, kNames[i]) : known[i]->c_str();
    bag.SetString(kDigestKeys[i], v ? v : "");
  }
  if (bag.GetString(kDigestKeys[1], "").empty()) return;
  bag.SetInt("__OnvifDigestNc", static_cast<int32_t>(data->nc));
  bag.SetString(OnvifSession::kAuthKey, OnvifSession::kAuthDigest);
}

// Runs one call on a context and hands its result over. `call` sends the
// request and fills the response. Every request except the pre-authentication
// ones carries the login: the UsernameToken, and HTTP Digest once the camera
// asks for it (at once when the session knows it does).
template <class Response, class Call>
void Run(OnvifJob* job, soap* s, Call call) {
  Utf8(s);
  KeyValueEx& bag = *job->bag;
  const bool login = !IsPreAuthentication(bag.GetString("__OnvifCommand", ""));
  if (login) AddUsernameToken(s, bag);
  DigestLogin digest;
  digest.user = bag.GetString("user", "");
  digest.password = bag.GetString("password", "");
  const bool offered = login && bag.GetString(OnvifSession::kAuthKey, "") == OnvifSession::kAuthDigest;
  if (offered) {
    std::string* fields[] = {&digest.realm, &digest.nonce, &digest.opaque, &digest.qop, &digest.algorithm};
    for (size_t i = 0; i < 5; ++i) *fields[i] = bag.GetString(kDigestKeys[i], "");
    digest.nc = bag.GetInt("__OnvifDigestNc", 1);
    OfferDigest(s, digest);
  }
  Response response;
  HooksOf(s).connected = false;
  HooksOf(s).challenged = false;
  HooksOf(s).basicAsked = false;
  HooksOf(s).moveCall = job->moveCall.get();
  const auto start = std::chrono::steady_clock::now();
  int result = call(response);
  bool digested = offered;
  if (result == kHttpUnauthorized && login && HooksOf(s).challenged && s->authrealm) {
    // Asked for HTTP Digest (or a new nonce): once more with it.
    s->userid = digest.user.c_str();
    s->passwd = digest.password.c_str();
    AddUsernameToken(s, bag);
    HooksOf(s).challenged = false;
    result = call(response);
    digested = true;
  }
  if (digested) KeepDigest(s, digest, bag);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // What the session learns the camera's pace and reach from.
  job->bag->SetInt(OnvifSession::kTimeoutKey, job->timeoutSec);
  job->bag->SetInt(OnvifSession::kElapsedKey, static_cast<int32_t>(std::min<int64_t>(took.count(), INT32_MAX)));
  job->bag->SetInt(OnvifSession::kConnectedKey, HooksOf(s).connected ? 1 : 0);
  // A Stop beside its move: whether the camera answered it before the move.
  if (job->moveCall) {
    const int first = HooksOf(s).moveAnsweredFirst;
    const bool moveFirst = first < 0 ? job->moveCall->AnswerBegun() : first == 1;
    job->bag->SetInt(OnvifWorker::kStopFirstKey, moveFirst ? 0 : 1);
  }
  if (result != SOAP_OK) PutFault(s, *job->bag);
  // A refusal names the login refused. HTTP Basic is not answered: it would
  // send the password in the clear.
  const bool basic = result == kHttpUnauthorized && !digested && HooksOf(s).basicAsked;
  if (basic) bag.SetString(OnvifSession::kAuthAskedKey, OnvifSession::kAuthBasic);
  if (result == kHttpUnauthorized)
    bag.SetString("__OnvifFaultString",
                  digested ? "the camera refused the HTTP Digest login of user " + digest.user
                  : basic  ? "the camera asks for an HTTP Basic login, which is not sent"
                           : "the camera refused the login (HTTP 401) of user " + digest.user);
  OnvifWorker::ReturnResult(job, result, &response);
}

// A subscription's requests go to its own address with the WS-Addressing
// header a pull point requires.
void Address(soap* s, const char* to, const char* action) {
  soap_register_plugin(s, soap_wsa);
  soap_wsa_request(s, soap_wsa_rand_uuid(s), to, action);
}

// The request is out once its answer is read: a Stop waiting behind it may
// go. A pull keeps the bytes of the reply as they come off the socket, each
// once.
size_t RecvWatched(soap* s, char* data, size_t n) {
  ContextHooks& h = HooksOf(s);
  if (h.sent) h.sent->Open();
  const size_t got = h.recv(s, data, n);
  if (got > 0) h.stop->NoteAnswer();
  if (got > 0 && h.moveCall && h.moveAnsweredFirst < 0) h.moveAnsweredFirst = h.moveCall->AnswerBegun() ? 1 : 0;
  std::string* received = h.received;
  if (received && received->size() < kMaxKeptReply)
    received->append(data, std::min(got, kMaxKeptReply - received->size()));
  return got;
}

bool HasChunkedBody(const std::string& head) {
  std::string lower(head);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t at = lower.find("\r\ntransfer-encoding:");
  return at != std::string::npos && lower.find("chunked", at) < lower.find("\r\n", at + 2);
}

// The body of an HTTP reply as received: after its head, chunks joined.
std::string HttpBody(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) return "";
  if (!HasChunkedBody(reply.substr(0, end + 2))) return reply.substr(end + 4);
  std::string body;
  size_t at = end + 4;
  for (;;) {
    const size_t line = reply.find("\r\n", at);
    if (line == std::string::npos) break;
    const size_t size = std::strtoul(reply.c_str() + at, nullptr, 16);
    if (size == 0 || line + 2 + size > reply.size()) break;
    body.append(reply, line + 2, size);
    at = line + 2 + size + 2;
  }
  return body;
}

// A POSIX zone with a daylight-saving name after its standard offset.
bool HasDaylightSaving(const std::string& tz) {
  size_t at = tz.find_first_of("0123456789");
  if (at == std::string::npos) return false;
  return tz.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz<", at) != std::string::npos;
}

float OsdX(float left) { return (left - 960.0f) / 960.0f; }
float OsdY(float top) { return (top - 540.0f) / -540.0f; }
// A float the bag does not hold.
const float kAbsent = std::numeric_limits<float>::quiet_NaN();

void SetOsd(OnvifJob* job, Clients& c, bool time) {
  const KeyValueEx& bag = *job->bag;
  tt__OSDReference source;
  source.__item = bag.GetString("VideoSourceToken", "");
  tt__Vector pos;
  pos.x = OsdX(bag.GetFloat(time ? "timeleft" : "nameleft", 0.0f));
  pos.y = OsdY(bag.GetFloat(time ? "timetop" : "nametop", 0.0f));
  tt__OSDPosConfiguration position;
  position.Type = "Custom";
  position.Pos = &pos;
  std::string dateFormat = "yyyy-MM-dd", timeFormat = "HH:mm:ss", plain = bag.GetString("name", "");
  int fontSize = 32;
  tt__OSDTextConfiguration text;
  text.Type = time ? "DateAndTime" : "Plain";
  text.FontSize = &fontSize;
  if (time) {
    text.DateFormat = &dateFormat;
    text.TimeFormat = &timeFormat;
  } else {
    text.PlainText = &plain;
  }
  tt__OSDConfiguration osd;
  osd.token = bag.GetString(time ? "timetoken" : "nametoken", "");
  osd.VideoSourceConfigurationToken = &source;
  osd.Type = tt__OSDType__Text;
  osd.Position = &position;
  osd.TextString = &text;
  _trt__SetOSD req;
  req.OSD = &osd;
  Run<_trt__SetOSDResponse>(job, c.media.soap, [&](auto& r) { return c.media.SetOSD(c.Url(), nullptr, &req, r); });
}

// One rule or module with one simple item.
void ModifyConfig(OnvifJob* job, Clients& c, bool rule) {
  const KeyValueEx& bag = *job->bag;
  _tt__ItemList_SimpleItem item;
  item.Name = rule ? "ActiveCells" : "Sensitivity";
  item.Value = bag.GetString("Value", "");
  tt__ItemList params;
  params.SimpleItem.push_back(item);
  tt__Config config;
  config.Name = rule ? "MyMotionDetectorRule" : "MyCellMotionModule";
  config.Type = rule ? "tt:CellMotionDetector" : "tt:CellMotionEngine";
  config.Parameters = &params;
  const std::string token = bag.GetString("VideoAnalyticsConfiguration", "");
  if (rule) {
    _tan__ModifyRules req;
    req.ConfigurationToken = token;
    req.Rule.push_back(&config);
    Run<_tan__ModifyRulesResponse>(job, c.analytics.soap,
                                   [&](auto& r) { return c.analytics.ModifyRules(c.Url(), nullptr, &req, r); });
  } else {
    _tan__ModifyAnalyticsModules req;
    req.ConfigurationToken = token;
    req.AnalyticsModule.push_back(&config);
    Run<_tan__ModifyAnalyticsModulesResponse>(
        job, c.analytics.soap, [&](auto& r) { return c.analytics.ModifyAnalyticsModules(c.Url(), nullptr, &req, r); });
  }
}

using Operation = void (*)(OnvifJob* job, Clients& c);

struct OperationEntry {
  const char* name;
  Operation run;
};

// Tried in this order; a name must match exactly.
const OperationEntry kOperations[] = {
    {"GetCapabilities",
     [](OnvifJob* job, Clients& c) {
       // Every service's address: what a camera without GetServices tells.
       _tds__GetCapabilities req;
       req.Category.push_back(tt__CapabilityCategory__All);
       Run<_tds__GetCapabilitiesResponse>(job, c.device.soap,
                                          [&](auto& r) { return c.device.GetCapabilities(c.Url(), nullptr, &req, r); });
     }},
    {"GetServices",
     [](OnvifJob* job, Clients& c) {
       _tds__GetServices req;
       req.IncludeCapability = false;
       Run<_tds__GetServicesResponse>(job, c.device.soap,
                                      [&](auto& r) { return c.device.GetServices(c.Url(), nullptr, &req, r); });
     }},
    {"GetDeviceInformation",
     [](OnvifJob* job, Clients& c) {
       _tds__GetDeviceInformation req;
       Run<_tds__GetDeviceInformationResponse>(
           job, c.device.soap, [&](auto& r) { return c.device.GetDeviceInformation(c.Url(), nullptr, &req, r); });
     }},
    {"GetNetworkInterfaces",
     [](OnvifJob* job, Clients& c) {
       _tds__GetNetworkInterfaces req;
       Run<_tds__GetNetworkInterfacesResponse>(
           job, c.device.soap, [&](auto& r) { return c.device.GetNetworkInterfaces(c.Url(), nullptr, &req, r); });
     }},
    {"GetSystemDateAndTime",
     [](OnvifJob* job, Clients& c) {
       _tds__GetSystemDateAndTime req;
       Run<_tds__GetSystemDateAndTimeResponse>(
           job, c.device.soap, [&](auto& r) { return c.device.GetSystemDateAndTime(c.Url(), nullptr, &req, r); });
     }},
    {"SetSystemDateAndTime",
     [](OnvifJob* job, Clients& c) {
       const KeyValueEx& bag = *job->bag;
       tt__TimeZone zone;
       zone.TZ = bag.GetString("TimeZone", "");
       tt__Date date;
       date.Year = bag.GetInt("Year", 0);
       date.Month = bag.GetInt("Month", 0);
       date.Day = bag.GetInt("Day", 0);
       tt__Time time;
       time.Hour = bag.GetInt("Hour", 0);
       time.Minute = bag.GetInt("Minute", 0);
       time.Second = bag.GetInt("Second", 0);
       tt__DateTime utc;
       utc.Date = &date;
       utc.Time = &time;
       _tds__SetSystemDateAndTime req;
       req.DateTimeType = tt__SetDateTimeType__Manual;
       // No zone: the camera keeps its own. One with a daylight-saving part
       // asks the camera to follow its rule.
       req.DaylightSavings = HasDaylightSaving(zone.TZ);
       req.TimeZone = zone.TZ.empty() ? nullptr : &zone;
       req.UTCDateTime = &utc;
       Run<_tds__SetSystemDateAndTimeResponse>(
           job, c.device.soap, [&](auto& r) { return c.device.SetSystemDateAndTime(c.Url(), nullptr, &req, r); });
     }},
    {"GetStreamUri",
     [](OnvifJob* job, Clients& c) {
       tt__Transport transport;
       transport.Protocol = tt__TransportProtocol__RTSP;
       tt__StreamSetup setup;
       setup.Stream = tt__StreamType__RTP_Unicast;
       setup.Transport = &transport;
       _trt__GetStreamUri req;
       req.ProfileToken = job->bag->GetString("ProfileToken", "");
       req.StreamSetup = &setup;
       Run<_trt__GetStreamUriResponse>(job, c.media.soap,
                                       [&](auto& r) { return c.media.GetStreamUri(c.Url(), nullptr, &req, r); });
     }},
    {"GetProfiles",
     [](OnvifJob* job, Clients& c) {
       _trt__GetProfiles req;
       Run<_trt__GetProfilesResponse>(job, c.media.soap,
                                      [&](auto& r) { return c.media.GetProfiles(c.Url(), nullptr, &req, r); });
     }},
    {"GetOSDs",
     [](OnvifJob* job, Clients& c) {
       std::string token = job->bag->GetString("VideoSourceToken", "");
       _trt__GetOSDs req;
       req.ConfigurationToken = &token;
       Run<_trt__GetOSDsResponse>(job, c.media.soap,
                                  [&](auto& r) { return c.media.GetOSDs(c.Url(), nullptr, &req, r); });
     }},
    {"SetOSDTime", [](OnvifJob* job, Clients& c) { SetOsd(job, c, true); }},
    {"SetOSDName", [](OnvifJob* job, Clients& c) { SetOsd(job, c, false); }},
    {"ContinuousMove",
     [](OnvifJob* job, Clients& c) {
       const KeyValueEx& bag = *job->bag;
       tt__Vector2D panTilt;
       panTilt.x = bag.GetFloat("x", 0.0f);
       panTilt.y = bag.GetFloat("y", 0.0f);
       tt__Vector1D zoom;
       zoom.x = bag.GetFloat("zoom", 0.0f);
       tt__PTZSpeed velocity;
       velocity.PanTilt = &panTilt;
       velocity.Zoom = &zoom;
       // Every move ends by itself: a Stop that never comes leaves no camera
       // turning to its limit.
       const int seconds = bag.GetInt("Timeout", 0);
       std::string timeout = "PT" + std::to_string(seconds > 0 ? seconds : kMoveTimeoutSec) + "S";
       _tptz__ContinuousMove req;
       req.ProfileToken = bag.GetString("ProfileToken", "");
       req.Velocity = &velocity;
       req.Timeout = &timeout;
       Run<_tptz__ContinuousMoveResponse>(job, c.ptz.soap,
                                          [&](auto& r) { return c.ptz.ContinuousMove(c.Url(), nullptr, &req, r); });
     }},
    {"GetConfiguration",
     [](OnvifJob* job, Clients& c) {
       _tptz__GetConfiguration req;
       req.PTZConfigurationToken = job->bag->GetString("PTZConfigurationToken", "");
       Run<_tptz__GetConfigurationResponse>(job, c.ptz.soap,
                                            [&](auto& r) { return c.ptz.GetConfiguration(c.Url(), nullptr, &req, r); });
     }},
    {"Stop",
     [](OnvifJob* job, Clients& c) {
       const KeyValueEx& bag = *job->bag;
       bool panTilt = bag.GetInt("PanTilt", 0) != 0;
       bool zoom = bag.GetInt("Zoom", 0) != 0;
       _tptz__Stop req;
       req.ProfileToken = bag.GetString("ProfileToken", "");
       req.PanTilt = &panTilt;
       req.Zoom = &zoom;
       Run<_tptz__StopResponse>(job, c.ptz.soap, [&](auto& r) { return c.ptz.Stop(c.Url(), nullptr, &req, r); });
     }},
    {"GetPresets",
     [](OnvifJob* job, Clients& c) {
       _tptz__GetPresets req;
       req.ProfileToken = job->bag->GetString("ProfileToken", "");
       Run<_tptz__GetPresetsResponse>(job, c.ptz.soap,
                                      [&](auto& r) { return c.ptz.GetPresets(c.Url(), nullptr, &req, r); });
     }},
    {"GotoPreset",
     [](OnvifJob* job, Clients& c) {
       _tptz__GotoPreset req;
       req.ProfileToken = job->bag->GetString("ProfileToken", "");
       req.PresetToken = job->bag->GetString("PresetToken", "");
       Run<_tptz__GotoPresetResponse>(job, c.ptz.soap,
                                      [&](auto& r) { return c.ptz.GotoPreset(c.Url(), nullptr, &req, r); });
     }},
    {"SetPreset",
     [](OnvifJob* job, Clients& c) {
       // Without a token the camera makes a new preset; with one it stores
       // the position under it. A name left out keeps the camera's.
       std::string token = job->bag->GetString("PresetToken", "");
       std::string name = job->bag->GetString("PresetName", "");
       _tptz__SetPreset req;
       req.ProfileToken = job->bag->GetString("ProfileToken", "");
       req.PresetToken = token.empty() ? nullptr : &token;
       req.PresetName = name.empty() ? nullptr : &name;
       Run<_tptz__SetPresetResponse>(job, c.ptz.soap,
                                     [&](auto& r) { return c.ptz.SetPreset(c.Url(), nullptr, &req, r); });
     }},
    {"RemovePreset",
     [](OnvifJob* job, Clients& c) {
       _tptz__RemovePreset req;
       req.ProfileToken = job->bag->GetString("ProfileToken", "");
       req.PresetToken = job->bag->GetString("PresetToken", "");
       Run<_tptz__RemovePresetResponse>(job, c.ptz.soap,
                                        [&](auto& r) { return c.ptz.RemovePreset(c.Url(), nullptr, &req, r); });
     }},
    {"GetImagingSettings",
     [](OnvifJob* job, Clients& c) {
       _timg__GetImagingSettings req;
       req.VideoSourceToken = job->bag->GetString("VideoSourceToken", "");
       Run<_timg__GetImagingSettingsResponse>(
           job, c.imaging.soap, [&](auto& r) { return c.imaging.GetImagingSettings(c.Url(), nullptr, &req, r); });
     }},
    {"SetImagingSettings",
     [](OnvifJob* job, Clients& c) {
       const KeyValueEx& bag = *job->bag;
       // Only the values the bag names go out: a camera keeps the others.
       float values[3];
       tt__ImagingSettings20 settings;
       float** const targets[3] = {&settings.Brightness, &settings.Contrast, &settings.ColorSaturation};
       const char* const names[3] = {"Brightness", "Contrast", "ColorSaturation"};
       for (int i = 0; i < 3; ++i) {
         values[i] = bag.GetFloat(names[i], kAbsent);
         if (!std::isnan(values[i])) *targets[i] = &values[i];
       }
       // An iris of its own is a manual exposure: the camera keeps its
       // exposure time and gain.
       tt__Exposure20 exposure;
       float iris = bag.GetFloat("Iris", kAbsent);
       if (!std::isnan(iris)) {
         exposure.Mode = tt__ExposureMode__MANUAL;
         exposure.Iris = &iris;
         settings.Exposure = &exposure;
       }
       _timg__SetImagingSettings req;
       req.VideoSourceToken = bag.GetString("VideoSourceToken", "");
       req.ImagingSettings = &settings;
       Run<_timg__SetImagingSettingsResponse>(
           job, c.imaging.soap, [&](auto& r) { return c.imaging.SetImagingSettings(c.Url(), nullptr, &req, r); });
     }},
    {"GetOptions",
     [](OnvifJob* job, Clients& c) {
       _timg__GetOptions req;
       req.VideoSourceToken = job->bag->GetString("VideoSourceToken", "");
       Run<_timg__GetOptionsResponse>(job, c.imaging.soap,
                                      [&](auto& r) { return c.imaging.GetOptions(c.Url(), nullptr, &req, r); });
     }},
    {"GetMoveOptions",
     [](OnvifJob* job, Clients& c) {
       _timg__GetMoveOptions req;
       req.VideoSourceToken = job->bag->GetString("VideoSourceToken", "");
       Run<_timg__GetMoveOptionsResponse>(
           job, c.imaging.soap, [&](auto& r) { return c.imaging.GetMoveOptions(c.Url(), nullptr, &req, r); });
     }},
    {"FocusMove",
     [](OnvifJob* job, Clients& c) {
       // A continuous focus move at "FocusSpeed" until FocusStop.
       tt__ContinuousFocus continuous;
       continuous.Speed = job->bag->GetFloat("FocusSpeed", 0.0f);
       tt__FocusMove focus;
       focus.Continuous = &continuous;
       _timg__Move req;
       req.VideoSourceToken = job->bag->GetString("VideoSourceToken", "");
       req.Focus = &focus;
       Run<_timg__MoveResponse>(job, c.imaging.soap,
                                [&](auto& r) { return c.imaging.Move(c.Url(), nullptr, &req, r); });
     }},
    {"FocusStop",
     [](OnvifJob* job, Clients& c) {
       _timg__Stop req;
       req.VideoSourceToken = job->bag->GetString("VideoSourceToken", "");
       Run<_timg__StopResponse>(job, c.imaging.soap,
                                [&](auto& r) { return c.imaging.Stop(c.Url(), nullptr, &req, r); });
     }},
    {"GetRules",
     [](OnvifJob* job, Clients& c) {
       _tan__GetRules req;
       req.ConfigurationToken = job->bag->GetString("VideoAnalyticsConfiguration", "");
       Run<_tan__GetRulesResponse>(job, c.analytics.soap,
                                   [&](auto& r) { return c.analytics.GetRules(c.Url(), nullptr, &req, r); });
     }},
    {"ModifyRules", [](OnvifJob* job, Clients& c) { ModifyConfig(job, c, true); }},
    {"GetAnalyticsModules",
     [](OnvifJob* job, Clients& c) {
       _tan__GetAnalyticsModules req;
       req.ConfigurationToken = job->bag->GetString("VideoAnalyticsConfiguration", "");
       Run<_tan__GetAnalyticsModulesResponse>(
           job, c.analytics.soap, [&](auto& r) { return c.analytics.GetAnalyticsModules(c.Url(), nullptr, &req, r); });
     }},
    {"ModifyAnalyticsModules", [](OnvifJob* job, Clients& c) { ModifyConfig(job, c, false); }},
    {"GetEventProperties",
     [](OnvifJob* job, Clients& c) {
       _tev__GetEventProperties req;
       Run<_tev__GetEventPropertiesResponse>(
           job, c.events.soap, [&](auto& r) { return c.events.GetEventProperties(c.Url(), nullptr, &req, r); });
     }},
    {"CreatePullPointSubscription",
     [](OnvifJob* job, Clients& c) {
       std::string termination = "PT59S";
       _tev__CreatePullPointSubscription req;
       req.InitialTerminationTime = &termination;
       Run<_tev__CreatePullPointSubscriptionResponse>(job, c.events.soap, [&](auto& r) {
         return c.events.CreatePullPointSubscription(c.Url(), nullptr, &req, r);
       });
     }},
    {"PullMessages",
     [](OnvifJob* job, Clients& c) {
       _tev__PullMessages req;
       req.Timeout = "PT" + std::to_string(job->pullHoldSec) + "S";
       req.MessageLimit = 1;
       // The camera may hold the pull for its whole time-out: the reply is
       // waited for that long and the usual time-out beyond it.
       c.events.soap->recv_timeout = job->pullHoldSec + job->timeoutSec;
       Address(c.events.soap, c.Url(), kPullAction);
       // The bindings keep no message content: the texts come from the reply
       // as received and go back in the bag.
       std::string received;
       HooksOf(c.events.soap).received = &received;
       Run<_tev__PullMessagesResponse>(job, c.events.soap, [&](auto& r) {
         const int result = c.events.PullMessages(c.Url(), nullptr, &req, r);
         if (result == SOAP_OK) PutNotificationMessages(HttpBody(received), *job->bag);
         return result;
       });
       HooksOf(c.events.soap).received = nullptr;
     }},
    {"Renew",
     [](OnvifJob* job, Clients& c) {
       // Beyond the next pull's whole hold: a subscription must not run out
       // while the camera holds a pull for it.
       std::string termination = "PT" + std::to_string(job->pullHoldSec + kRenewMarginSec) + "S";
       _wsnt__Renew req;
       req.TerminationTime = &termination;
       Address(c.events.soap, c.Url(), kRenewAction);
       Run<_wsnt__RenewResponse>(job, c.events.soap,
                                 [&](auto& r) { return c.events.Renew(c.Url(), nullptr, &req, r); });
     }},
    {"Unsubscribe",
     [](OnvifJob* job, Clients& c) {
       _wsnt__Unsubscribe req;
       Address(c.events.soap, c.Url(), kUnsubscribeAction);
       Run<_wsnt__UnsubscribeResponse>(job, c.events.soap,
                                       [&](auto& r) { return c.events.Unsubscribe(c.Url(), nullptr, &req, r); });
     }},
};

}  // namespace

bool OnvifWorker::Dispatch(OnvifJob* job) {
  const std::string command = job->bag->GetString("__OnvifCommand", "");
  for (const OperationEntry& op : kOperations) {
    if (command != op.name) continue;
    // A Stop beside its move goes once the move's request is out (at worst
    // after its connect, TLS and send time-outs), never before it.
    if (job->after) job->after->Wait(job->stop->WakeFd(), 3 * job->timeoutSec * 1000);
    Clients clients(job->bag->GetString("__OnvifUrl", ""), job->timeoutSec, job->stop.get(), &job->tls,
                    job->sent.get());
    op.run(job, clients);
    return true;
  }
  return false;
}
