#pragma once
// FakeCamera: a scripted IP camera for tests, speaking the camera's RTSP
// dialect over loopback TCP.
//
// It listens on 127.0.0.1 at a port the kernel picks (port()) and serves every
// connection on one thread of its own until it is destroyed (the destructor
// stops the thread and closes every socket). It never touches anything but
// loopback and never resolves a name.
//
// What it answers by default (each can be changed, see the setters):
// - OPTIONS: "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN,
//   GET_PARAMETER, SET_PARAMETER, CMD" and "Private: NOTIFY,SDK_Version_1";
//   SetOptionsHeader adds e.g. "DevCaps: IRLed,LightMode," or "Board: MIPS".
// - DESCRIBE: 200 with an SDP (H.264 payload 96, 640x480 at 25 fps, control
//   "trackID=0"; PCMU audio, control "trackID=1"), "Content-Type:
//   application/sdp" and "Content-Base: <the request's URL without user and
//   password, ended by "/">".
//   RequireBasic / RequireDigest make a DESCRIBE without valid credentials
//   get 401 with the matching WWW-Authenticate challenge.
// - SETUP: 200 with "Session: <id>;timeout=60" and the request's Transport.
// - PLAY, PAUSE, TEARDOWN: 200 with the session.
// - GET_PARAMETER / SET_PARAMETER (text parameters, "cmd=<word>" bodies):
//   200 with the body set by SetParameterReply for that word, else
//   "cmd=<word>\r\nerror=0\r\n". Defaults exist for "action" (Admin with the
//   rights ptz=1 and videocfg=1), "fps" (25) and "bps".
// - CMD (device text commands): 200 with the body of SetCmdReply for the
//   command's first word, else an empty body.
// - Anything else: 501 Not Implemented.
// Every reply carries the request's CSeq and, with a body, Content-Length.
//
// One-shot scripting: QueueReply(method, reply) answers the next request of
// that method with `reply` (queued replies are used in order), so "first
// DESCRIBE 401, then 200" is two lines. SetHandler takes over a method
// completely. A reply can be silent (nothing sent) or close the connection.
//
// Recording: every request is kept in arrival order (Requests()), with its
// connection number; interleaved "$" frames the client sends (talk audio) are
// kept apart (Frames()). Waits take a time-out and return false when it ran out.
//
// Pushing: PushAlarm (channel 99 text), PushRtp / PushInterleaved (media),
// PushMessage (an unasked camera message such as "cmd=motiondetect\r\n") and
// PushRaw go to the newest open connection, in order with the replies.
//
// Behaviour switches: SetSilent (read everything, answer nothing),
// SetCloseOnAccept (accept and close at once), CloseConnections (drop every
// open connection now), Refuse (stop listening: later connects are refused).
//
// All members may be called from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakecam {

// One request as the camera received it.
struct Request {
  int connection = 0;   // 1 for the first accepted connection, then 2, ...
  std::string method;   // first word of the request line ("OPTIONS", "CMD" ...)
  std::string uri;      // second word, or "" when the line has only two words
  int cseq = -1;        // -1 without a CSeq header
  std::string head;     // request line and headers, up to and including "\r\n\r\n"
  std::string body;     // Content-Length bytes after the head
  std::string raw() const { return head + body; }
  // Value of the first header of that name (any case), leading blanks
  // removed; "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Value of the first "key=value" line of the body whose key matches (any
  // case); "" when absent. Cmd() is BodyValue("cmd").
  std::string BodyValue(std::string_view key) const;
  std::string Cmd() const { return BodyValue("cmd"); }
};

// An interleaved frame the client sent.
struct Frame {
  int connection = 0;
  int channel = 0;
  std::string payload;  // the bytes after the 4-byte "$" header
};

// What to send back for one request.
struct Reply {
  int status = 200;
  std::string reason;  // "" picks the usual text for the status
  // Extra header lines after CSeq, in order: {"Session", "1234;timeout=60"}.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;     // Content-Length is added when not empty
  bool silent = false;  // send nothing for this request
  bool close = false;   // close the connection after sending (or instead)
  // Written verbatim instead of a formatted reply when not empty.
  std::string raw;

  static Reply Ok(std::string body = {}) {
    Reply r;
    r.body = std::move(body);
    return r;
  }
  static Reply Status(int status) {
    Reply r;
    r.status = status;
    return r;
  }
  static Reply Silent() {
    Reply r;
    r.silent = true;
    return r;
  }
  static Reply Close() {
    Reply r;
    r.silent = true;
    r.close = true;
    return r;
  }
};

class FakeCamera {
 public:
  // Listens at once; check ok() (false only when no loopback socket could be had).
  FakeCamera();
  ~FakeCamera();
  FakeCamera(const FakeCamera&) = delete;
  FakeCamera& operator=(const FakeCamera&) = delete;

  bool ok() const;
  int port() const;
  static std::string address() { return "127.0.0.1"; }

  // --- script (applies to requests handled after the call) ---
  // Sets, replaces or (with an empty value) removes one OPTIONS reply header.
  void SetOptionsHeader(const std::string& name, const std::string& value);
  // The SDP body of the DESCRIBE reply; "" restores the default one.
  void SetSdp(const std::string& sdp);
  static std::string DefaultSdp();
  static std::string VideoOnlySdp();
  // Sets, replaces or (empty value) removes one DESCRIBE reply header
  // ("Content-Base", "DevId", "DevName", "CurrentStreamUrl" ...). The default
  // Content-Base is set on the first DESCRIBE from its URI unless set here.
  void SetDescribeHeader(const std::string& name, const std::string& value);
  void SetSessionId(const std::string& id);  // default "12345678"
  // DESCRIBE needs "Authorization: Basic base64(user:password)"; without it
  // (or with other credentials) 401 with WWW-Authenticate: Basic realm="<realm>".
  void RequireBasic(const std::string& user, const std::string& password, const std::string& realm = "IPCamera");
  // DESCRIBE needs a Digest response (MD5, no qop) over the given credentials,
  // realm and nonce, computed with the method and the Authorization's uri;
  // else 401 with WWW-Authenticate: Digest realm="<realm>", nonce="<nonce>".
  void RequireDigest(const std::string& user, const std::string& password, const std::string& realm,
                     const std::string& nonce);
  void RequireNoAuth();  // the default
  // Body of the text-parameter reply for a command word (matched without
  // regard to case); "" restores the default.
  void SetParameterReply(const std::string& cmd, const std::string& body);
  // Body of the reply to a CMD request whose command starts with `word`.
  void SetCmdReply(const std::string& word, const std::string& body);
  // The next request of `method` gets `reply` (FIFO per method).
  void QueueReply(const std::string& method, Reply reply);
  // Every request of `method` goes to `handler` (null removes it). Runs on the
  // camera's thread; must not call Wait* of this camera.
  void SetHandler(const std::string& method, std::function<Reply(const Request&)> handler);

  // --- behaviour ---
  void SetSilent(bool silent);         // answer nothing (still records)
  void SetCloseOnAccept(bool close);   // accept and close at once
  void CloseConnections();             // drop every open connection now
  void Refuse();                       // stop listening for good

  // --- pushing (to the newest open connection; false when none) ---
  bool PushRaw(const std::string& bytes);
  bool PushInterleaved(int channel, const std::string& payload);
  // A 12-byte RTP header (version 2, payload type, marker, sequence number
  // counted per channel, time stamp, SSRC 0x11223344) and the payload.
  bool PushRtp(int channel, int payloadType, bool marker, uint32_t timestamp, const std::string& payload);
  // A single-NAL H.264 frame (payload type 96, marker set) on channel 0.
  bool PushH264Nal(const std::string& nal, uint32_t timestamp);
  bool PushAlarm(const std::string& text);  // channel 99
  // An unasked camera message: the text with "\r\n" lines, ended by a blank
  // line (added when missing).
  bool PushMessage(const std::string& text);

  // --- what happened ---
  std::vector<Request> Requests() const;
  std::vector<std::string> Methods() const;  // method of each request, in order
  std::vector<Frame> Frames() const;
  int Connections() const;      // accepted so far
  int OpenConnections() const;  // open right now
  // Bytes received on all connections (requests, frames and anything else).
  int64_t BytesReceived() const;
  void ClearRecord();  // forgets requests and frames

  bool WaitForRequests(size_t count, int timeoutMs) const;
  // Waits for a request of that method (and, when not empty, text-parameter
  // command word) beyond the first `skip` such requests; copies it to `out`.
  bool WaitForRequest(const std::string& method, int timeoutMs, Request* out = nullptr,
                      const std::string& cmd = {}, size_t skip = 0) const;
  bool WaitForConnections(int count, int timeoutMs) const;
  bool WaitForOpenConnections(int count, int timeoutMs) const;
  bool WaitForFrames(size_t count, int timeoutMs) const;

  // MD5 Digest response (RFC 2617 without qop), lower-case hex; for tests that
  // check a client's Authorization header.
  static std::string DigestResponse(const std::string& user, const std::string& password, const std::string& realm,
                                    const std::string& nonce, const std::string& method, const std::string& uri);
  static std::string Md5Hex(const std::string& data);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fakecam
