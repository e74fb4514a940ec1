/*
 * Acts as a small RTSP client that records a stream over a single TCP connection.
 * CaptureInterleaved sends DESCRIBE, SETUP and PLAY in turn, each needing a 200 reply, then
 * gathers bytes until the time is up and sorts the frames out afterwards. Conn keeps unread bytes
 * in held between calls, so media that arrives right behind the PLAY reply is not lost.
 */
#include "rtp_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Closes the socket on each early return of the capture.
struct Conn {
  int fd = -1;
  std::string held;
  ~Conn() {
    if (fd >= 0) close(fd);
  }
  bool Send(const std::string& s) { return send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // More bytes into held before the deadline.
  bool Read(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[16384];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    held.append(buf, static_cast<size_t>(n));
    return true;
  }
  // One reply (head and body); interleaved frames ahead of it are skipped.
  bool Reply(std::string* head, std::string* body, Clock::time_point until) {
    for (;;) {
      // A frame is "$", a channel byte and a big-endian length: 0x05 0xA0 means 1440, so 1444
      // bytes go. The casts keep 0xA0 from turning negative. An incomplete frame stays until Read
      // brings the rest.
      while (!held.empty() && held[0] == '$') {
        if (held.size() < 4) break;
        const size_t len = (static_cast<uint8_t>(held[2]) << 8) | static_cast<uint8_t>(held[3]);
        if (held.size() < 4 + len) break;
        held.erase(0, 4 + len);
      }
      const size_t end = held.find("\r\n\r\n");
      if (!held.empty() && held[0] != '$' && end != std::string::npos) {
        size_t size = end + 4;
        const size_t cl = held.find("Content-Length:");
        if (cl != std::string::npos && cl < end) size += static_cast<size_t>(atoi(held.c_str() + cl + 15));
        if (held.size() >= size) {
          *head = held.substr(0, end + 2);
          *body = held.substr(end + 4, size - end - 4);
          held.erase(0, size);
          return true;
        }
      }
      if (!Read(until)) return false;
    }
  }
};

// The first match counts, case included; name carries its colon, and a missing header gives "".
std::string Header(const std::string& head, const char* name) {
  const size_t at = head.find(name);
  if (at == std::string::npos) return "";
  size_t v = at + strlen(name);
  while (v < head.size() && head[v] == ' ') ++v;
  return head.substr(v, head.find("\r\n", v) - v);
}

}  // namespace

// The handshake shares one deadline, 13 s for a capture of 3000 ms; the capture time starts anew
// after PLAY. Frames are appended to out, so it should come in empty.
bool CaptureInterleaved(int port, const std::string& path, int milliseconds, RtpCapture* out, std::string* why) {
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds + 10000);
  Conn c;
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return *why = "no connection", false;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/" + path;
  std::string head, body;
  if (!c.Send("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n") ||
      !c.Reply(&head, &body, until) || head.find(" 200 ") == std::string::npos)
    return *why = "DESCRIBE failed: " + head, false;
  out->sdp = body;
  std::string base = Header(head, "Content-Base:");
  if (base.empty()) base = url + "/";
  const size_t m = body.find("m=video");
  // Starting at the video section passes over a session-wide "a=control:" line.
  const size_t ctl = body.find("a=control:", m == std::string::npos ? 0 : m);
  if (ctl == std::string::npos) return *why = "no track control in the SDP", false;
  std::string control = body.substr(ctl + 10, body.find("\r\n", ctl) - ctl - 10);
  const std::string track = control.rfind("rtsp://", 0) == 0 ? control : base + control;
  if (!c.Send("SETUP " + track + " RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n") ||
      !c.Reply(&head, &body, until) || head.find(" 200 ") == std::string::npos)
    return *why = "SETUP failed: " + head, false;
  std::string session = Header(head, "Session:");
  // "12345678;timeout=60" becomes "12345678", since parameters do not belong in the request.
  session = session.substr(0, session.find(';'));
  if (!c.Send("PLAY " + base + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session + "\r\nRange: npt=0-\r\n\r\n") ||
      !c.Reply(&head, &body, until) || head.find(" 200 ") == std::string::npos)
    return *why = "PLAY failed: " + head, false;
  const auto stop = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Ends at the time limit or when the server closes; what came until then is kept.
  while (Clock::now() < stop && c.Read(stop)) {
  }
  // Whole frames of channel 0; anything else (RTCP, a stray reply) is left out.
  const std::string& h = c.held;
  for (size_t at = 0; at + 4 <= h.size();) {
    // Without a "$" there is no length to find the next frame by, so the walk ends here.
    if (h[at] != '$') break;
    const size_t len = (static_cast<uint8_t>(h[at + 2]) << 8) | static_cast<uint8_t>(h[at + 3]);
    if (at + 4 + len > h.size()) break;
    if (h[at + 1] == 0) {
      // The 4-byte prefix is kept, so media can be replayed on a connection unchanged.
      out->media.append(h, at, 4 + len);
      ++out->packets;
    }
    at += 4 + len;
  }
  if (out->packets == 0) return *why = "no RTP packet came", false;
  return true;
}
