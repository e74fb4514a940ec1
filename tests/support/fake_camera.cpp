/*
 * Runs a scripted RTSP server on a loopback port and records what clients send to it. One
 * background thread polls the sockets, cuts the input into requests and "$" frames, and queues the
 * answers. The test's thread changes the script, pushes bytes and waits for records through
 * FakeCamera's methods. Both sides share one Impl under a single mutex: a pipe wakes the poll when
 * the test has work for the loop, and a condition variable wakes the test when the loop has
 * changed something.
 */
#include "support/fake_camera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "support/base64_oracle.h"
#include "support/wait.h"

namespace fakecam {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, hence the step through unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

std::string TrimLeft(std::string s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

const char* ReasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 454: return "Session Not Found";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string Base64(const std::string& in) { return vyrtest::OracleBase64Encode(in); }

// libcrypto's MD5, so the fake checks Digest answers independently of the
// code under test.
std::string Md5HexOf(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  std::string out;
  char hex[3];
  for (unsigned int i = 0; i < size; ++i) {
    snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// The inside of a quoted string: '"' and '\\' escaped.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// key="value" or key=value items of a Digest Authorization header.
std::string AuthParam(const std::string& header, const std::string& key) {
  std::string low = Lower(header);
  size_t pos = 0;
  while ((pos = low.find(Lower(key), pos)) != std::string::npos) {
    // The key must start the header or follow a blank or comma. Otherwise a search for "nonce"
    // would stop inside "cnonce". Positions in the lowered copy hold for the original too, because
    // lowering keeps the length.
    bool startOk = pos == 0 || low[pos - 1] == ' ' || low[pos - 1] == ',';
    size_t eq = pos + key.size();
    while (eq < low.size() && low[eq] == ' ') ++eq;
    if (startOk && eq < low.size() && low[eq] == '=') {
      size_t v = eq + 1;
      while (v < header.size() && header[v] == ' ') ++v;
      if (v < header.size() && header[v] == '"') {
        std::string val;  // a quoted string, backslash escapes undone
        for (size_t i = v + 1; i < header.size() && header[i] != '"'; ++i) {
          if (header[i] == '\\' && i + 1 < header.size()) ++i;
          val += header[i];
        }
        return val;
      }
      size_t end = header.find(',', v);
      std::string val = header.substr(v, end == std::string::npos ? std::string::npos : end - v);
      while (!val.empty() && (val.back() == ' ' || val.back() == '\r')) val.pop_back();
      return val;
    }
    pos += key.size();
  }
  return {};
}

// Sets, replaces or, with an empty value, removes an entry. Names compare without case, and a
// replaced entry keeps its place in the list, which matters where the list is searched in order.
void SetPair(std::vector<std::pair<std::string, std::string>>& list, const std::string& name, const std::string& value) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return EqualNoCase(p.first, name); });
  if (value.empty()) {
    if (it != list.end()) list.erase(it);
  } else if (it != list.end()) {
    it->second = value;
  } else {
    list.emplace_back(name, value);
  }
}

// One client connection. `in` holds bytes not yet parsed and `out` bytes not yet sent. An fd of -1
// marks it closed, and the loop then erases it at the end of its pass. `seq` keeps a separate RTP
// sequence number per interleaved channel, wrapping from 65535 to 0.
struct Conn {
  int fd = -1;
  int id = 0;
  std::string in;
  std::string out;
  bool closeAfterFlush = false;
  uint16_t seq[256] = {};
};

enum class AuthMode { None, Basic, Digest };

}  // namespace

// Starts at the first line break, so the request line is not taken for a header. The first match
// wins and its leading blanks are cut. An absent header and an empty one both give "".
std::string Request::Header(std::string_view name) const {
  size_t lineStart = head.find("\r\n");
  std::string want = Lower(name);
  while (lineStart != std::string::npos) {
    lineStart += 2;
    size_t lineEnd = head.find("\r\n", lineStart);
    if (lineEnd == std::string::npos || lineEnd == lineStart) break;
    std::string line = head.substr(lineStart, lineEnd - lineStart);
    size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(line.substr(0, colon)) == want) return TrimLeft(line.substr(colon + 1));
    lineStart = lineEnd;
  }
  return {};
}

bool Request::HasHeader(std::string_view name) const {
  std::string low = Lower(head);
  // The leading line break ties the name to the start of a line, so "Session" does not match
  // inside "X-Session:". Unlike Header, this also reports a header whose value is empty.
  return low.find("\r\n" + Lower(name) + ":") != std::string::npos;
}

// Looks up a key in a body of key=value lines. The split is at the first '=', so "a=b=c" gives
// "b=c" for "a", and the last line may lack its line break. The value is returned untrimmed.
std::string Request::BodyValue(std::string_view key) const {
  std::string want = Lower(key);
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find("\r\n", start);
    std::string line = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos && Lower(line.substr(0, eq)) == want) return line.substr(eq + 1);
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return {};
}

// State shared by the test's thread and the loop. `mu` guards the script, the connections and the
// record; connection sockets are closed by the loop thread alone, so none disappears while it is
// being polled.
struct FakeCamera::Impl {
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  int listenFd = -1;
  int port = 0;
  // Pipe that interrupts poll: the loop watches wake[0], and Wake writes to wake[1].
  int wake[2] = {-1, -1};
  bool stop = false;
  std::thread thread;
  std::vector<std::unique_ptr<Conn>> conns;
  int accepted = 0;

  // Script.
  std::vector<std::pair<std::string, std::string>> optionsHeaders = {
      {"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, GET_PARAMETER, SET_PARAMETER, CMD"},
      {"Private", "NOTIFY,SDK_Version_1"}};
  std::vector<std::pair<std::string, std::string>> describeHeaders;
  std::string sdp;
  std::string sessionId = "12345678";
  AuthMode auth = AuthMode::None;
  std::string authUser, authPassword, authRealm, authNonce;
  std::map<std::string, std::string> paramReplies = DefaultParamReplies();  // lower-case word → body
  std::vector<std::pair<std::string, std::string>> cmdReplies;
  std::map<std::string, std::deque<Reply>> queued;
  std::map<std::string, std::function<Reply(const Request&)>> handlers;
  bool silent = false;
  bool closeOnAccept = false;
  bool refuse = false;

  static std::map<std::string, std::string> DefaultParamReplies() {
    return {{"action", "cmd=action\r\nerror=0\r\nuserlevel=Admin\r\nptz=1\r\nvideocfg=1\r\n"},
            {"fps", "cmd=fps\r\nerror=0\r\nfps=25\r\n"},
            {"bps", "cmd=bps\r\nerror=0\r\nname=720P\r\nnameList=720P,VGA\r\n"}};
  }

  // Record.
  std::vector<Request> requests;
  std::vector<Frame> frames;
  int64_t bytesIn = 0;

  // Makes a waiting poll return at once instead of after its timeout. The write may fail on a full
  // pipe, but then the read end is readable already and the loop wakes all the same.
  void Wake() {
    char b = 1;
    ssize_t n = write(wake[1], &b, 1);
    (void)n;
  }

  // Pushed data goes to the latest connection that is not about to close, or nowhere when there is
  // none.
  Conn* Newest() {
    for (auto it = conns.rbegin(); it != conns.rend(); ++it) {
      if (!(*it)->closeAfterFlush) return it->get();
    }
    return nullptr;
  }

  // The caller holds `mu`. The bytes are only queued here; the loop thread sends them, behind any
  // reply already in `out`.
  bool PushLocked(const std::string& bytes) {
    Conn* c = Newest();
    if (c == nullptr) return false;
    c->out += bytes;
    Wake();
    return true;
  }

  static void CloseConn(Conn& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  }

  // Builds the answer used when no queued reply, handler or silence applies. Methods it does not
  // know get 501.
  Reply DefaultReply(const Request& r) {
    Reply rep;
    const std::string& m = r.method;
    if (m == "OPTIONS") {
      rep.headers = optionsHeaders;
    } else if (m == "DESCRIBE") {
      // Among the default answers, DESCRIBE is the one that asks for credentials; SETUP and PLAY
      // are answered without them.
      if (!Authorized(r)) {
        rep.status = 401;
        if (auth == AuthMode::Basic) {
          rep.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + authRealm + "\"");
        } else {
          rep.headers.emplace_back("WWW-Authenticate",
                                   "Digest realm=\"" + Escaped(authRealm) + "\", nonce=\"" + Escaped(authNonce) + "\"");
        }
        return rep;
      }
      rep.headers.emplace_back("Content-Type", "application/sdp");
      // A scripted Content-Base replaces the computed one, so the client does not see two.
      bool hasBase = std::any_of(describeHeaders.begin(), describeHeaders.end(),
                                 [](const auto& p) { return EqualNoCase(p.first, "Content-Base"); });
      if (!hasBase) {
        // Cameras answer with the URL without the credentials of the request.
        std::string base = r.uri;
        size_t scheme = base.find("://");
        size_t at = base.find('@');
        size_t path = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 3);
        if (scheme != std::string::npos && at != std::string::npos && (path == std::string::npos || at < path)) {
          base.erase(scheme + 3, at - scheme - 2);
        }
        if (!base.empty() && base.back() != '/') base += '/';
        rep.headers.emplace_back("Content-Base", base);
      }
      for (const auto& h : describeHeaders) rep.headers.push_back(h);
      rep.body = sdp.empty() ? FakeCamera::DefaultSdp() : sdp;
    } else if (m == "SETUP") {
      rep.headers.emplace_back("Session", sessionId + ";timeout=60");
      std::string transport = r.Header("Transport");
      if (!transport.empty()) rep.headers.emplace_back("Transport", transport);
    } else if (m == "PLAY") {
      rep.headers.emplace_back("Session", sessionId);
      rep.headers.emplace_back("Range", "npt=0.000-");
    } else if (m == "PAUSE" || m == "TEARDOWN") {
      rep.headers.emplace_back("Session", sessionId);
    } else if (m == "GET_PARAMETER" || m == "SET_PARAMETER") {
      std::string cmd = r.Cmd();
      // A request without a command word gets a bare 200 with no body.
      if (!cmd.empty()) {
        auto it = paramReplies.find(Lower(cmd));
        // A word with no scripted reply is echoed back with error=0, so unknown commands appear to
        // succeed.
        rep.body = it != paramReplies.end() ? it->second : "cmd=" + cmd + "\r\nerror=0\r\n";
        rep.headers.emplace_back("Content-Type", "text/parameters");
      }
    } else if (m == "CMD") {
      for (const auto& [word, body] : cmdReplies) {
        // Matches the start of the body, case included, and the first entry in the list wins: a
        // word "AB" placed after "A" is not reached. A body that matches nothing gets an empty
        // 200.
        if (r.body.compare(0, word.size(), word) == 0) {
          rep.body = body;
          break;
        }
      }
    } else {
      rep.status = 501;
    }
    return rep;
  }

  // Basic compares the whole header with the expected one. Digest recomputes the response from the
  // configured account, the request's method and the uri named in the header, then compares the
  // user, realm and nonce as well. A missing header fails in both modes.
  bool Authorized(const Request& r) const {
    if (auth == AuthMode::None) return true;
    std::string value = r.Header("Authorization");
    if (auth == AuthMode::Basic) return value == "Basic " + Base64(authUser + ":" + authPassword);
    if (Lower(value.substr(0, 7)) != "digest ") return false;
    std::string uri = AuthParam(value, "uri");
    std::string want = FakeCamera::DigestResponse(authUser, authPassword, authRealm, authNonce, r.method, uri);
    return AuthParam(value, "username") == authUser && AuthParam(value, "realm") == authRealm &&
           AuthParam(value, "nonce") == authNonce && Lower(AuthParam(value, "response")) == want;
  }

  // A raw reply is sent exactly as given, without status line or CSeq. Otherwise CSeq is echoed if
  // the request had one, and Content-Length is added only for a body that is not empty.
  static std::string Format(const Request& r, const Reply& rep) {
    if (!rep.raw.empty()) return rep.raw;
    std::string out = "RTSP/1.0 " + std::to_string(rep.status) + " " +
                      (rep.reason.empty() ? std::string(ReasonFor(rep.status)) : rep.reason) + "\r\n";
    if (r.cseq >= 0) out += "CSeq: " + std::to_string(r.cseq) + "\r\n";
    for (const auto& [name, value] : rep.headers) out += name + ": " + value + "\r\n";
    if (!rep.body.empty()) out += "Content-Length: " + std::to_string(rep.body.size()) + "\r\n";
    out += "\r\n";
    out += rep.body;
    return out;
  }

  // Called with the lock held; releases it around a scripted handler.
  void Handle(std::unique_lock<std::mutex>& lock, Conn& c, Request req) {
    // Recorded before the reply is chosen, so a waiting test sees the request even if it is left
    // unanswered or its handler takes long.
    requests.push_back(req);
    cv.notify_all();
    Reply rep;
    auto q = queued.find(req.method);
    // Order of choice: a queued reply, used once, then a handler, then silence, then the default.
    // Queued replies and handlers therefore still answer while the camera is silent.
    if (q != queued.end() && !q->second.empty()) {
      rep = std::move(q->second.front());
      q->second.pop_front();
    } else if (auto h = handlers.find(req.method); h != handlers.end() && h->second) {
      // The handler is copied because SetHandler may replace it once the lock is released.
      // Unlocking lets it call FakeCamera methods, which take the same mutex and would otherwise
      // deadlock. `c` stays valid meanwhile, since connections are erased only by this thread.
      auto handler = h->second;
      lock.unlock();
      rep = handler(req);
      lock.lock();
    } else if (silent) {
      rep.silent = true;
    } else {
      rep = DefaultReply(req);
    }
    // A reply may be silent and closing at once: the connection then ends without an answer.
    if (!rep.silent) c.out += Format(req, rep);
    if (rep.close) c.closeAfterFlush = true;
  }

  // Cuts requests and "$" frames off the connection's input.
  void Parse(std::unique_lock<std::mutex>& lock, Conn& c) {
    // Handles as many complete items as the buffer holds. Once a close is due, requests still
    // waiting in the buffer are left unanswered.
    while (!c.in.empty() && !c.closeAfterFlush) {
      if (c.in[0] == '$') {
        if (c.in.size() < 4) return;
        // A frame is '$', a channel byte and a big-endian 16-bit length, then the payload. Length
        // bytes 01 02 mean 258, so nothing is cut until 262 bytes have arrived.
        size_t len = (static_cast<uint8_t>(c.in[2]) << 8) | static_cast<uint8_t>(c.in[3]);
        if (c.in.size() < 4 + len) return;
        Frame f;
        f.connection = c.id;
        f.channel = static_cast<uint8_t>(c.in[1]);
        f.payload = c.in.substr(4, len);
        c.in.erase(0, 4 + len);
        frames.push_back(std::move(f));
        cv.notify_all();
        continue;
      }
      size_t end = c.in.find("\r\n\r\n");
      // The head is still incomplete; what has arrived stays in `in` until the next read.
      if (end == std::string::npos) return;
      Request req;
      req.connection = c.id;
      req.head = c.in.substr(0, end + 4);
      size_t bodyLen = 0;
      std::string cl = req.Header("Content-Length");
      if (!cl.empty()) bodyLen = static_cast<size_t>(std::strtoul(cl.c_str(), nullptr, 10));
      // Nothing has been erased yet, so a request whose body is still on its way is simply parsed
      // again from its head later.
      if (c.in.size() < req.head.size() + bodyLen) return;
      req.body = c.in.substr(req.head.size(), bodyLen);
      c.in.erase(0, req.head.size() + bodyLen);
      std::string line = req.head.substr(0, req.head.find("\r\n"));
      size_t sp1 = line.find(' ');
      // A first line without a blank becomes the method as a whole, with an empty uri.
      req.method = line.substr(0, sp1);
      if (sp1 != std::string::npos) {
        size_t sp2 = line.find(' ', sp1 + 1);
        if (sp2 != std::string::npos) req.uri = line.substr(sp1 + 1, sp2 - sp1 - 1);
      }
      std::string cseq = req.Header("CSeq");
      if (!cseq.empty()) req.cseq = std::atoi(cseq.c_str());
      Handle(lock, c, std::move(req));
    }
  }

  // Body of the background thread. It holds the lock except while in poll and in a handler, so the
  // other methods see the state between steps. After `stop` it closes the remaining connections
  // without sending what they still had queued.
  void Loop() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stop) {
      // Rebuilt on each pass because connections come and go. The order is the wake pipe, the
      // listener if it is open, then the connections from firstConn on.
      std::vector<pollfd> fds;
      fds.push_back({wake[0], POLLIN, 0});
      bool listenPolled = listenFd >= 0;
      if (listenPolled) fds.push_back({listenFd, POLLIN, 0});
      size_t firstConn = fds.size();
      for (auto& c : conns) {
        short ev = POLLIN;
        // Asked for only when there is output: an idle socket is nearly always writable, and poll
        // would return at once in a busy loop.
        if (!c->out.empty()) ev |= POLLOUT;
        fds.push_back({c->fd, ev, 0});
      }
      lock.unlock();
      poll(fds.data(), fds.size(), 500);
      lock.lock();
      if (stop) break;
      // Refuse is carried out here, after poll has returned, so the listener is not closed while
      // it is being polled.
      if (refuse && listenFd >= 0) {
        close(listenFd);
        listenFd = -1;
        listenPolled = false;  // its poll entry is stale
      }
      if (fds[0].revents & POLLIN) {
        char buf[64];
        // Empties the pipe so that old wake-ups do not end the next poll. The read end is
        // non-blocking, so the loop stops when nothing is left.
        while (read(wake[0], buf, sizeof buf) > 0) {
        }
      }
      // fds[1] is the listener only when it was added in this pass; otherwise it may be a
      // connection.
      if (listenPolled && (fds[1].revents & POLLIN)) Accept();
      // Connections added by Accept are not in fds; only the first ones are.
      for (size_t i = firstConn; i < fds.size(); ++i) {
        Conn* c = nullptr;
        for (auto& p : conns) {
          if (p->fd == fds[i].fd) c = p.get();
        }
        if (c == nullptr) continue;
        // Hang-ups and errors go through the read as well, where recv reports them and the
        // connection gets closed.
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(lock, *c);
        // Does not wait for POLLOUT, so a reply just produced by the read goes out in the same
        // pass. A full socket merely leaves the rest for later.
        if (c->fd >= 0 && !c->out.empty()) WriteTo(*c);
      }
      for (auto& c : conns) {
        // Closing waits until the output is empty, so a reply marked `close` is sent in full
        // first.
        if (c->fd >= 0 && c->closeAfterFlush && c->out.empty()) CloseConn(*c);
      }
      conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->fd < 0; }), conns.end());
      // Connections may have opened or closed and the listener may be gone, so waiters check their
      // conditions again.
      cv.notify_all();
    }
    for (auto& c : conns) CloseConn(*c);
    conns.clear();
    cv.notify_all();
  }

  void Accept() {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // Counted before closeOnAccept is looked at, so connections dropped at once count too. The
    // total doubles as the id, which makes the first id 1.
    ++accepted;
    if (closeOnAccept) {
      close(fd);
      return;
    }
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->id = accepted;
    conns.push_back(std::move(c));
  }

  // Drains the socket before parsing, so requests that arrived together are handled in one go. The
  // socket is non-blocking, and "would block" is the normal end of the loop.
  void ReadFrom(std::unique_lock<std::mutex>& lock, Conn& c) {
    char buf[65536];
    for (;;) {
      ssize_t n = recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        bytesIn += n;
        c.in.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      CloseConn(c);  // peer closed or failed
      return;
    }
    Parse(lock, c);
  }

  void WriteTo(Conn& c) {
    while (!c.out.empty()) {
      // MSG_NOSIGNAL makes writing to a closed peer return an error instead of raising SIGPIPE,
      // which would end the test process. After a partial send the unsent tail stays in `out`.
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n > 0) {
        c.out.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      CloseConn(c);
      return;
    }
  }

  // Waits until `pred` holds or the scaled timeout runs out, and returns the last result of
  // `pred`. It runs with `mu` held, so it must read the fields directly and not call FakeCamera's
  // locking methods.
  template <typename Pred>
  bool WaitFor(int timeoutMs, Pred pred) const {
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, vyrtest::Scaled(std::chrono::milliseconds(timeoutMs)), pred);
  }
};

// If a step fails, the constructor returns early with the port still 0 and no thread started,
// which ok() reports as false.
FakeCamera::FakeCamera() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  if (pipe2(m.wake, O_NONBLOCK | O_CLOEXEC) != 0) return;
  m.listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m.listenFd < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, and getsockname below finds out which, so several
  // cameras can run side by side.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(m.listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m.listenFd, 16) != 0 ||
      getsockname(m.listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(m.listenFd);
    m.listenFd = -1;
    return;
  }
  m.port = ntohs(a.sin_port);
  // Started last, when the sockets and the port are set. The port does not change afterwards, so
  // port() reads it without the lock.
  m.thread = std::thread([&m] { m.Loop(); });
}

FakeCamera::~FakeCamera() {
  Impl& m = *impl_;
  {
    std::lock_guard<std::mutex> lock(m.mu);
    m.stop = true;
    if (m.wake[1] >= 0) m.Wake();
  }
  // The loop must be over before the listener and the pipe are closed, because it polls both.
  // Without a started thread there is nothing to join.
  if (m.thread.joinable()) m.thread.join();
  if (m.listenFd >= 0) close(m.listenFd);
  for (int fd : m.wake) {
    if (fd >= 0) close(fd);
  }
}

bool FakeCamera::ok() const { return impl_->port != 0; }
int FakeCamera::port() const { return impl_->port; }

void FakeCamera::SetOptionsHeader(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  SetPair(impl_->optionsHeaders, name, value);
}

void FakeCamera::SetSdp(const std::string& sdp) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->sdp = sdp;
}

std::string FakeCamera::VideoOnlySdp() {
  return "v=0\r\n"
         "o=- 0 0 IN IP4 127.0.0.1\r\n"
         "s=Fake Camera\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "t=0 0\r\n"
         "m=video 0 RTP/AVP 96\r\n"
         "a=rtpmap:96 H264/90000\r\n"
         "a=framerate:25\r\n"
         "a=framesize:96 640-480\r\n"
         "a=control:trackID=0\r\n";
}

// The video track plus a PCMU audio track; DESCRIBE sends it while no other SDP is set.
std::string FakeCamera::DefaultSdp() {
  return VideoOnlySdp() +
         "m=audio 0 RTP/AVP 0\r\n"
         "a=rtpmap:0 PCMU/8000\r\n"
         "a=control:trackID=1\r\n";
}

// These headers follow the generated ones in a successful DESCRIBE answer; they are not added to a
// 401.
void FakeCamera::SetDescribeHeader(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  SetPair(impl_->describeHeaders, name, value);
}

void FakeCamera::SetSessionId(const std::string& id) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->sessionId = id;
}

void FakeCamera::RequireBasic(const std::string& user, const std::string& password, const std::string& realm) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->auth = AuthMode::Basic;
  impl_->authUser = user;
  impl_->authPassword = password;
  impl_->authRealm = realm;
}

void FakeCamera::RequireDigest(const std::string& user, const std::string& password, const std::string& realm,
                               const std::string& nonce) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->auth = AuthMode::Digest;
  impl_->authUser = user;
  impl_->authPassword = password;
  impl_->authRealm = realm;
  impl_->authNonce = nonce;
}

void FakeCamera::RequireNoAuth() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->auth = AuthMode::None;
}

void FakeCamera::SetParameterReply(const std::string& cmd, const std::string& body) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty body brings back the built-in reply: "fps" returns to fps=25. A word without one
  // loses its entry and gets the generic error=0 echo.
  if (body.empty()) {
    auto defaults = Impl::DefaultParamReplies();
    auto it = defaults.find(Lower(cmd));
    if (it != defaults.end()) {
      impl_->paramReplies[Lower(cmd)] = it->second;
    } else {
      impl_->paramReplies.erase(Lower(cmd));
    }
  } else {
    impl_->paramReplies[Lower(cmd)] = body;
  }
}

void FakeCamera::SetCmdReply(const std::string& word, const std::string& body) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Changing the body of a known word keeps its position, and with it its priority in the prefix
  // match.
  SetPair(impl_->cmdReplies, word, body);
}

// Replies for one method are used up in the order they were queued, one per request.
void FakeCamera::QueueReply(const std::string& method, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->queued[method].push_back(std::move(reply));
}

void FakeCamera::SetHandler(const std::string& method, std::function<Reply(const Request&)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An empty function removes the handler, so the method goes back to silence or the default
  // answer.
  if (handler) {
    impl_->handlers[method] = std::move(handler);
  } else {
    impl_->handlers.erase(method);
  }
}

void FakeCamera::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->silent = silent;
}

void FakeCamera::SetCloseOnAccept(bool close) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->closeOnAccept = close;
}

void FakeCamera::CloseConnections() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& c : impl_->conns) {
    // The loop closes the descriptor; drop what was still to go.
    c->out.clear();
    c->closeAfterFlush = true;
  }
  // Returns before the sockets are closed; waiting for zero open connections tells when they are.
  impl_->Wake();
}

// Blocks until the listener is closed, so a connection attempt made after the return is turned
// away. Open connections carry on, and a second call returns at once. Not to be called from a
// handler: that runs on the loop thread, which would wait for itself.
void FakeCamera::Refuse() {
  std::unique_lock<std::mutex> lock(impl_->mu);
  if (impl_->listenFd < 0 || !impl_->thread.joinable()) return;
  // The loop closes the listener itself (it may be polling it right now).
  impl_->refuse = true;
  impl_->Wake();
  impl_->cv.wait(lock, [&] { return impl_->listenFd < 0; });
}

bool FakeCamera::PushRaw(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->PushLocked(bytes);
}

bool FakeCamera::PushInterleaved(int channel, const std::string& payload) {
  std::string frame;
  frame += '$';
  frame += static_cast<char>(channel & 0xff);
  // The length field has 16 bits, high byte first: 300 bytes give 01 2C. The payload must not
  // exceed 65535 bytes.
  frame += static_cast<char>((payload.size() >> 8) & 0xff);
  frame += static_cast<char>(payload.size() & 0xff);
  frame += payload;
  return PushRaw(frame);
}

bool FakeCamera::PushRtp(int channel, int payloadType, bool marker, uint32_t timestamp, const std::string& payload) {
  // Held from taking the sequence number to queueing the packet, so packets are queued in the
  // order of their numbers. That is also why PushLocked is used below: PushRaw would lock the same
  // mutex again.
  std::lock_guard<std::mutex> lock(impl_->mu);
  Conn* c = impl_->Newest();
  if (c == nullptr) return false;
  uint16_t seq = c->seq[channel & 0xff]++;
  std::string rtp;
  // RTP version 2, without padding, extension or contributing sources, which makes the header 12
  // bytes long.
  rtp += static_cast<char>(0x80);
  // The marker is the top bit above the 7-bit type: marker set with type 96 gives E0.
  rtp += static_cast<char>((marker ? 0x80 : 0) | (payloadType & 0x7f));
  rtp += static_cast<char>(seq >> 8);
  rtp += static_cast<char>(seq & 0xff);
  // Timestamp and then a fixed stream id, both with the high byte first.
  for (int shift = 24; shift >= 0; shift -= 8) rtp += static_cast<char>((timestamp >> shift) & 0xff);
  for (int shift = 24; shift >= 0; shift -= 8) rtp += static_cast<char>((0x11223344u >> shift) & 0xff);
  rtp += payload;
  std::string frame;
  frame += '$';
  frame += static_cast<char>(channel & 0xff);
  // The length counts the 12 header bytes too, so at most 65523 bytes of payload fit.
  frame += static_cast<char>((rtp.size() >> 8) & 0xff);
  frame += static_cast<char>(rtp.size() & 0xff);
  frame += rtp;
  return impl_->PushLocked(frame);
}

// Type 96 is the one the built-in SDP maps to H264. The unit goes into a single packet without
// being split, hence the marker on each.
bool FakeCamera::PushH264Nal(const std::string& nal, uint32_t timestamp) { return PushRtp(0, 96, true, timestamp, nal); }

bool FakeCamera::PushAlarm(const std::string& text) { return PushInterleaved(99, text); }

bool FakeCamera::PushMessage(const std::string& text) {
  std::string msg = text;
  // Adds just enough to end in a blank line: "x" gets two line breaks, "x" with one line break
  // gets one more, and a finished message stays as it is.
  if (msg.size() < 4 || msg.compare(msg.size() - 4, 4, "\r\n\r\n") != 0) {
    if (msg.size() < 2 || msg.compare(msg.size() - 2, 2, "\r\n") != 0) msg += "\r\n";
    msg += "\r\n";
  }
  return PushRaw(msg);
}

std::vector<Request> FakeCamera::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

std::vector<std::string> FakeCamera::Methods() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  for (const auto& r : impl_->requests) out.push_back(r.method);
  return out;
}

std::vector<Frame> FakeCamera::Frames() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->frames;
}

// Connections accepted since the start, including those closed again; OpenConnections counts the
// live ones.
int FakeCamera::Connections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->accepted;
}

int FakeCamera::OpenConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  int n = 0;
  for (const auto& c : impl_->conns) n += c->fd >= 0 ? 1 : 0;
  return n;
}

int64_t FakeCamera::BytesReceived() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->bytesIn;
}

// Clears requests and frames, so later waits count from zero. The connection and byte totals are
// kept.
void FakeCamera::ClearRecord() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
  impl_->frames.clear();
}

bool FakeCamera::WaitForRequests(size_t count, int timeoutMs) const {
  return impl_->WaitFor(timeoutMs, [&] { return impl_->requests.size() >= count; });
}

bool FakeCamera::WaitForRequest(const std::string& method, int timeoutMs, Request* out, const std::string& cmd,
                                size_t skip) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  auto find = [&]() -> const Request* {
    size_t seen = 0;
    for (const auto& r : impl_->requests) {
      if (r.method != method) continue;
      if (!cmd.empty() && !EqualNoCase(r.Cmd(), cmd)) continue;
      // `skip` passes over that many matches: with skip 1 the second matching request is returned.
      if (seen++ == skip) return &r;
    }
    return nullptr;
  };
  if (!impl_->cv.wait_for(lock, vyrtest::Scaled(std::chrono::milliseconds(timeoutMs)), [&] { return find() != nullptr; })) return false;
  // The lock is still held after the wait, so the second search finds the request again and the
  // pointer is good until the copy is made.
  if (out != nullptr) *out = *find();
  return true;
}

// Counts connections ever accepted, so it stays true after they close.
bool FakeCamera::WaitForConnections(int count, int timeoutMs) const {
  return impl_->WaitFor(timeoutMs, [&] { return impl_->accepted >= count; });
}

bool FakeCamera::WaitForOpenConnections(int count, int timeoutMs) const {
  return impl_->WaitFor(timeoutMs, [&] {
    int n = 0;
    for (const auto& c : impl_->conns) n += c->fd >= 0 ? 1 : 0;
    // An exact match, unlike the other waits, so that it can also wait for connections to go away,
    // down to 0.
    return n == count;
  });
}

bool FakeCamera::WaitForFrames(size_t count, int timeoutMs) const {
  return impl_->WaitFor(timeoutMs, [&] { return impl_->frames.size() >= count; });
}

std::string FakeCamera::Md5Hex(const std::string& data) { return Md5HexOf(data); }

// The Digest form without qop, in line with the challenge, which offers none: the result depends
// on the nonce but on no client nonce or counter.
std::string FakeCamera::DigestResponse(const std::string& user, const std::string& password, const std::string& realm,
                                       const std::string& nonce, const std::string& method, const std::string& uri) {
  std::string ha1 = Md5HexOf(user + ":" + realm + ":" + password);
  std::string ha2 = Md5HexOf(method + ":" + uri);
  return Md5HexOf(ha1 + ":" + nonce + ":" + ha2);
}

}  // namespace fakecam
