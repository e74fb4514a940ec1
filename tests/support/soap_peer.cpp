/*
 * Serves SOAP answers over HTTP or HTTPS and, on top of that, plays an ONVIF camera whose state a
 * test edits while it runs. An acceptor thread starts one thread per connection, which reads a
 * request, waits for earlier connections, asks the handler for an answer and writes one reply. The
 * camera is such a handler: it checks address and login, then reads or changes its script. Peer
 * and camera each guard their state with one mutex and wake waiters through one condition
 * variable. The camera's mutex is taken before the peer's, so the handler must run without the
 * peer's.
 */
#include "soap_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <cerrno>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/tlssocket.h"
#include "support/held_port.h"

namespace {

// The prefixes of the elements written in this code are declared here once, so answer fragments
// carry no xmlns of their own. A fragment that uses a new prefix needs it added here, or a
// namespace-aware client cannot parse the envelope.
constexpr char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
    "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" xmlns:tan=\"http://www.onvif.org/ver20/analytics/wsdl\" "
    "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
    "xmlns:ter=\"http://www.onvif.org/ver10/error\" xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
    "xmlns:wsrf-rw=\"http://docs.oasis-open.org/wsrf/rw-2\">"
    "<SOAP-ENV:Body>";
constexpr char kEnvelopeTail[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
constexpr char kFaultBody[] =
    "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
    "<SOAP-ENV:Value>ter:NotAuthorized</SOAP-ENV:Value></SOAP-ENV:Subcode></SOAP-ENV:Code>"
    "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">Not Authorized</SOAP-ENV:Text></SOAP-ENV:Reason>"
    "</SOAP-ENV:Fault>";

// A connection's byte stream: plain, or TLS once the handshake is made.
struct Link {
  // Both members are borrowed: copying or dropping a Link closes nothing. Serve frees the TLS
  // object and closes the socket.
  int fd = -1;
  SSL* ssl = nullptr;
  ssize_t Send(const char* data, size_t n) const {
    // MSG_NOSIGNAL turns a write to a client that has gone into an error return; without it
    // SIGPIPE could end the whole test program.
    return ssl ? SSL_write(ssl, data, static_cast<int>(n)) : send(fd, data, n, MSG_NOSIGNAL);
  }
  ssize_t Recv(char* data, size_t n) const {
    return ssl ? SSL_read(ssl, data, static_cast<int>(n)) : recv(fd, data, n, 0);
  }
};

// One write may take just part of the text, so it goes on from the first byte not yet sent. A
// return of 0 or less ends it for plain and TLS links alike.
bool SendAll(const Link& fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = fd.Send(text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one HTTP request with a Content-Length body; false when the peer
// went or the request is not one.
bool ReadRequest(const Link& fd, std::string* head, std::string* body) {
  std::string data;
  char buf[4096];
  size_t headEnd;
  // Reads come in arbitrary pieces, so the blank line may be split between two of them; searching
  // the whole text collected so far finds it anyway. Bytes that arrived behind it already belong
  // to the body.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = fd.Recv(buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  *head = data.substr(0, headEnd);
  // Header names may come in any case. Lowering keeps the length, so an offset found in this copy
  // is valid in the original head too.
  std::string lower = *head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t cl = lower.find("content-length:");
  if (cl == std::string::npos) return false;
  // 15 is the length of "content-length:", and strtoul skips the blank behind it: "Content-Length:
  // 42" gives 42.
  const size_t length = strtoul(head->c_str() + cl + 15, nullptr, 10);
  *body = data.substr(headEnd + 4);
  // A body that came whole with the head skips this loop. A client that closes before the
  // announced length is reached makes the request fail, so the handler is not given half a body.
  while (body->size() < length) {
    ssize_t n = fd.Recv(buf, sizeof buf);
    if (n <= 0) return false;
    body->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// "<tds:GetDeviceInformation ..." after the Body tag: prefix and local name.
void OperationOf(const std::string& body, std::string* prefix, std::string* name) {
  // In "<s:Body><trt:GetProfiles/>" the hit is ":Body>", the next '<' opens the operation, and the
  // results are "trt" and "GetProfiles". When no Body is found both outputs stay as the caller set
  // them.
  size_t at = body.find(":Body>");
  if (at == std::string::npos) at = body.find("<Body>");
  if (at == std::string::npos) return;
  at = body.find('<', at);
  if (at == std::string::npos) return;
  // The name ends at a blank (attributes follow), a slash (empty element) or the closing bracket,
  // whichever comes first.
  const size_t end = body.find_first_of(" />", at + 1);
  const std::string tag = body.substr(at + 1, end - at - 1);
  const size_t colon = tag.find(':');
  *prefix = colon == std::string::npos ? "" : tag.substr(0, colon);
  *name = colon == std::string::npos ? tag : tag.substr(colon + 1);
}

}  // namespace

// Does all socket work in the constructor, so a client can connect as soon as it returns. The port
// is left at 0 for the kernel to choose and is read back with getsockname. If one step fails the
// constructor returns without an acceptor thread, and the destructor closes what had been opened.
SoapPeer::SoapPeer(Handler handler, std::string address) : handler_(std::move(handler)), address_(std::move(address)) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  socklen_t len = sizeof a;
  if (listen_ < 0 || inet_pton(AF_INET, address_.c_str(), &a.sin_addr) != 1 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    return;
  port_ = ntohs(a.sin_port);
  // Started last, since the thread uses the listening socket and the wake pipe at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Threads are joined before the descriptors are closed. In the other order the acceptor could
// still poll a number that the process had meanwhile given to another file.
SoapPeer::~SoapPeer() {
  Stop();
  for (int fd : {listen_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
  SSL_CTX_free(tls_);
}

// Ends every thread in a fixed order and may be called again: a second call finds nothing left to
// join. Shutting the sockets down wakes reads, the notification wakes waits on cv_, and the byte
// in the pipe wakes the acceptor's poll. Once the acceptor has been joined no server thread can be
// added, so the list taken after that is complete.
void SoapPeer::Stop() {
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // Shut down, not closed: the serving thread still owns the descriptor and closes it itself.
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
  }
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    servers.swap(servers_);
  }
  // Joined without the mutex, because each server thread needs it for its own cleanup.
  for (std::thread& t : servers) t.join();
}

// The detail becomes a subcode nested in the first one, as in ter:InvalidArgVal with ter:NoProfile
// inside; an empty detail leaves the nested element out. The texts are inserted as they are, so a
// caller passes text that is already valid XML.
std::string SoapPeer::Fault(const std::string& subcode, const std::string& detail, const std::string& reason) {
  const std::string inner =
      detail.empty() ? "" : "<SOAP-ENV:Subcode><SOAP-ENV:Value>" + detail + "</SOAP-ENV:Value></SOAP-ENV:Subcode>";
  return "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value><SOAP-ENV:Subcode>"
         "<SOAP-ENV:Value>" + subcode + "</SOAP-ENV:Value>" + inner + "</SOAP-ENV:Subcode></SOAP-ENV:Code>"
         "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">" + reason + "</SOAP-ENV:Text></SOAP-ENV:Reason>"
         "</SOAP-ENV:Fault>";
}

// Takes effect at the next check in Serve, and nobody waits for held_ to become true, so there is
// nothing to notify.
void SoapPeer::Hold() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = true;
}

void SoapPeer::Release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
  }
  cv_.notify_all();
}

// Returns a copy made under the mutex, so the caller can go through it while connections add more.
std::vector<SoapRequest> SoapPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

// Looked at when a connection is accepted; those already being served run to their end.
void SoapPeer::SetDown(bool down) {
  std::lock_guard<std::mutex> lock(mu_);
  down_ = down;
}

void SoapPeer::SetChunked(bool chunked) {
  std::lock_guard<std::mutex> lock(mu_);
  chunked_ = chunked;
}

int SoapPeer::TurnedAway() const {
  std::lock_guard<std::mutex> lock(mu_);
  return turnedAway_;
}

int SoapPeer::Resumed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return resumed_;
}

int SoapPeer::TlsConnections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tlsConnections_;
}

// Counts requests that are recorded but not yet let through to the handler. A test can wait for
// this number before it calls Release.
int SoapPeer::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

// The peak of requests on one path that were kept back at the same moment. A request counts from
// its recording until it passes the hold, not while the handler runs. Without Hold the count rises
// and falls under one lock, so the peak of a path that was used is 1; an unknown path gives 0.
int SoapPeer::MaxOpenOnPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = maxOpen_.find(path);
  return it == maxOpen_.end() ? 0 : it->second;
}

void SoapPeer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Looked at before the listening socket, so that connections still queued cannot delay a stop.
    // The byte is left in the pipe.
    if (p[1].revents) return;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    // A connection accepted while Stop was running has missed its shutdown loop. Serving it now
    // could leave Stop waiting in a join for a client that sends nothing.
    if (stop_) {
      close(fd);
      return;
    }
    if (down_) {
      // Lingering with a time of 0 makes close send a reset instead of an orderly end, so the
      // client sees its connection break and not a reply of no bytes.
      const linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      close(fd);
      ++turnedAway_;
      continue;
    }
    clients_.push_back(fd);
    // Registered before its thread starts, and numbered in the order of acceptance. Serve and
    // EarlierInFlight both rely on the entry being there, with its number, by the time they get
    // the mutex.
    unhanded_[fd] = Unhanded{++accepted_, false};
    servers_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Tells whether a connection with a lower number has a request that was not yet handed over. The
// caller holds mu_. With 1 idle, 2 having sent bytes and 3 asking, 2 makes it true while 1 alone
// would not: an idle connection must not block others for good.
bool SoapPeer::EarlierInFlight(uint64_t seq) const {
  for (const auto& [fd, c] : unhanded_) {
    if (c.seq >= seq) continue;
    // A poll without waiting catches bytes that have arrived but that the connection's own thread
    // has not noticed yet. Going by the reading flag alone would let thread scheduling change the
    // order.
    pollfd p{fd, POLLIN, 0};
    if (c.reading || poll(&p, 1, 0) > 0) return true;
  }
  return false;
}

// Serves one connection from its first byte to the close. The handler is called without mu_ held,
// so it may block or call Applied. Whatever way the request ends, control reaches the cleanup at
// the bottom, where the entry in unhanded_ goes and later connections are woken.
void SoapPeer::Serve(int socketFd) {
  Link fd{socketFd, nullptr};
  std::string head, body;
  // Bytes came (or the peer closed): this connection's request is under way.
  pollfd ready{socketFd, POLLIN, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  uint64_t seq = 0;
  bool tls = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // TLS is decided here, once the first bytes are there, so UseTls also reaches connections
    // accepted before it but still silent.
    tls = tls_ != nullptr;
    Unhanded& c = unhanded_[socketFd];
    c.reading = true;
    seq = c.seq;
    if (tls_) {
      fd.ssl = SSL_new(tls_);
      if (fd.ssl) platform::SetNoSignalSocket(fd.ssl, socketFd);
    }
  }
  cv_.notify_all();
  // The handshake runs outside the mutex, as it waits for the client and would stall every other
  // connection. If it fails, the loop is skipped and just the cleanup runs.
  const bool linked = !tls || (fd.ssl && SSL_accept(fd.ssl) == 1);
  if (tls && linked) {
    std::lock_guard<std::mutex> lock(mu_);
    ++tlsConnections_;
    if (SSL_session_reused(fd.ssl)) ++resumed_;
  }
  while (linked && ReadRequest(fd, &head, &body)) {
    {
      // Requests are handed over in the order their connections came, as far
      // as their bytes had arrived: one sent before another connected is
      // seen first, however the threads run.
      std::unique_lock<std::mutex> lock(mu_);
      // The connection does not block itself, since equal numbers are passed over. Whoever removes
      // an entry from unhanded_ must notify cv_, or a waiter here might sleep on.
      cv_.wait(lock, [&] { return stop_ || !EarlierInFlight(seq); });
    }
    SoapRequest req;
    // From "POST /onvif/PTZ HTTP/1.1" this takes the text between the first two blanks,
    // "/onvif/PTZ". A query string stays part of the path; the camera tells its subscriptions
    // apart by it.
    const size_t sp = head.find(' ');
    req.path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    req.body = body;
    {
      std::string lower = head;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // The leading line break ties the match to the start of a header, so "Proxy-Authorization:"
      // is not taken for it. The pattern is 16 characters long, which is the offset used next.
      const size_t at = lower.find("\r\nauthorization:");
      if (at != std::string::npos) {
        const size_t from = head.find_first_not_of(' ', at + 16);
        // The head was cut before its closing blank line, so the last header has no line break
        // after it; then the value runs to the end.
        const size_t end = head.find("\r\n", from);
        req.authorization = head.substr(from, end == std::string::npos ? std::string::npos : end - from);
      }
    }
    // The request's own prefix comes back in the default answer: tptz:Stop is answered with
    // <tptz:StopResponse/>.
    std::string prefix;
    OperationOf(body, &prefix, &req.operation);
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Recorded before the hold, so that a test sees a request that is still kept back.
      requests_.push_back(req);
      int& open = ++open_[req.path];
      maxOpen_[req.path] = std::max(maxOpen_[req.path], open);
      ++waiting_;
      // A held request holds up no other.
      if (held_ && unhanded_.erase(socketFd)) cv_.notify_all();
      // Other threads get the mutex during this wait. A stop ends it too, and the handler is then
      // not called.
      cv_.wait(lock, [&] { return !held_ || stop_; });
      --waiting_;
      --open_[req.path];
      if (stop_) break;
    }
    // Tells Applied, when the handler calls it without arguments, which connection it speaks for.
    // It is stored per thread, so a handler has to call Applied on the thread it was called on.
    tServing = {this, socketFd};
    std::string answer = handler_ ? handler_(req) : "";
    // Cleared so that a call to Applied outside a handler finds no peer and does nothing.
    tServing = {};
    // A handler that did not say its request took effect is answered before
    // the next connection's request is handed over, as a camera that works
    // on one request at a time answers them in turn.
    if (answer.empty()) answer = "<" + prefix + ":" + req.operation + "Response/>";
    // Leaves without writing a byte: the client sees the connection end where a reply was due.
    if (answer == kNoAnswer) break;
    if (answer == kNotFound) {
      SendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    // The text behind the marker is the subcode, and it doubles as the reason, so a handler can
    // ask for a fault such as ter:ActionNotSupported without building XML.
    if (answer.rfind(kFaultWith, 0) == 0) {
      const std::string subcode = answer.substr(std::strlen(kFaultWith));
      answer = Fault(subcode, "", subcode);
    }
    // Here the text behind the marker is the whole challenge, which lets the handler choose
    // between Basic and Digest.
    if (answer.rfind(kUnauthorizedWith, 0) == 0) {
      SendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + answer.substr(std::strlen(kUnauthorizedWith)) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    if (answer == kUnauthorized) {
      SendAll(fd, "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"onvif\", nonce=\"4d2f\", qop=\"auth\"\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    }
    // A fault is recognised by its first element, so the text that Fault builds has to start with
    // exactly this tag to go out with status 500.
    const bool fault = answer == kFault || answer.rfind("<SOAP-ENV:Fault>", 0) == 0;
    const std::string envelope = kEnvelopeHead + (answer == kFault ? std::string(kFaultBody) : answer) + kEnvelopeTail;
    const std::string status = fault ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK";
    bool chunked;
    {
      std::lock_guard<std::mutex> lock(mu_);
      chunked = chunked_;
    }
    if (chunked) {
      SendAll(fd, status + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n");
      // Cut in two so that a client has to join chunks. The head and tail of the envelope are not
      // empty, so neither half is; a chunk of size 0 would end the body early.
      const size_t half = envelope.size() / 2;
      for (const std::string& piece : {envelope.substr(0, half), envelope.substr(half)}) {
        char size[16];
        // Chunk sizes are hexadecimal: a piece of 300 bytes is announced as "12c".
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        SendAll(fd, size + piece + "\r\n");
      }
      SendAll(fd, "0\r\n\r\n");
      break;
    }
    const std::string reply = status + "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                              std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope;
    SendAll(fd, reply);
    break;  // one request per connection, as every job opens its own
  }
  // The closing TLS message needs the socket, so it goes out before the descriptor is closed
  // below.
  if (fd.ssl) {
    SSL_shutdown(fd.ssl);
    SSL_free(fd.ssl);
  }
  {
    // Both entries go before the close, under one lock. The kernel may give the number to a new
    // connection at once, and that one registers under the same lock; erasing after an unlocked
    // close could remove the newcomer's entry, or let Stop shut down the wrong socket.
    std::lock_guard<std::mutex> lock(mu_);
    unhanded_.erase(socketFd);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), socketFd), clients_.end());
    close(socketFd);
  }
  cv_.notify_all();
}

thread_local SoapPeer::Serving SoapPeer::tServing;

// Lets later connections go on although this handler has not returned. Repeating it does no harm,
// as erasing an entry that is gone changes nothing. The notification is what makes the waiters in
// Serve look again.
void SoapPeer::Applied(SoapPeer* peer, int fd) {
  if (!peer) return;
  {
    std::lock_guard<std::mutex> lock(peer->mu_);
    peer->unhanded_.erase(fd);
  }
  peer->cv_.notify_all();
}

void SoapPeer::Applied() { Applied(tServing.peer, tServing.fd); }

// Loads certificate and key into a fresh context and swaps it in once both are good, so a failure
// leaves the peer as it was. Connections already made keep the old context alive through OpenSSL's
// reference count.
bool SoapPeer::UseTls(const std::string& certFile, const std::string& keyFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_file(ctx, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    return false;
  }
  std::lock_guard<std::mutex> lock(mu_);
  SSL_CTX_free(tls_);
  tls_ = ctx;
  https_ = true;
  return true;
}

// ---- The ONVIF camera.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace {

// EVP_DecodeBlock counts padding as decoded zero bytes, so as many bytes as there are '=' signs
// are cut off: "AQI=" decodes to 3 bytes, of which 2 remain. Malformed text gives an empty string,
// which the login check treats like a missing nonce.
std::string B64Decode(const std::string& in) {
  std::string out(in.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  if (n < 0) return "";
  size_t pad = 0;
  for (auto it = in.rbegin(); it != in.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

std::string B64Encode(const unsigned char* data, size_t n) {
  // The extra byte holds the terminating zero that EVP_EncodeBlock writes. A 20-byte SHA-1 hash
  // needs 4 * 7 + 1 = 29 bytes and is then cut to 28.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

// The challenge in Refusal and the check in DigestValid share these two, so a client that answers
// the challenge matches.
constexpr char kDigestRealm[] = "camera@onvif";
constexpr char kDigestNonce[] = "7c4a8d09ca3762af61e59520943dc264";

// One parameter of an Authorization: Digest value, quoted or not.
std::string DigestParam(const std::string& value, const std::string& name) {
  // A hit counts at the start or behind a blank or comma. Looking for "nonce" in cnonce="ab",
  // nonce="cd" passes over the first hit, which has a 'c' before it, and returns "cd".
  for (size_t at = value.find(name + "="); at != std::string::npos; at = value.find(name + "=", at + 1)) {
    if (at > 0 && value[at - 1] != ' ' && value[at - 1] != ',') continue;
    size_t from = at + name.size() + 1;
    if (from < value.size() && value[from] == '"') {
      // A quoted value runs to its closing quote, so a comma inside it does not cut it short.
      const size_t end = value.find('"', from + 1);
      return value.substr(from + 1, end - from - 1);
    }
    const size_t end = value.find(',', from);
    return value.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return "";
}

// Every name but "SHA-256" means MD5. The result is in lower case with two digits a byte, 32
// characters for MD5 and 64 for SHA-256, since DigestValid compares it as text.
std::string HexDigest(const std::string& algorithm, const std::string& text) {
  const EVP_MD* md = algorithm == "SHA-256" ? EVP_sha256() : EVP_md5();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, md, nullptr);
  std::string hex;
  char byte[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", out[i]);
    hex += byte;
  }
  return hex;
}

// RFC 7616 with qop=auth, as a camera checks it.
bool DigestValid(const SoapRequest& r, const std::string& algorithm, const std::string& user,
                 const std::string& password) {
  const std::string& a = r.authorization;
  if (a.rfind("Digest ", 0) != 0) return false;
  // A missing algorithm stands for MD5, the default of the standard. When the camera asks for
  // SHA-256 the client has to name it.
  const std::string alg = DigestParam(a, "algorithm");
  if (!(alg == algorithm || (alg.empty() && algorithm == "MD5"))) return false;
  // The uri must be the path of this very request, which ties the response to the address it was
  // sent to.
  if (DigestParam(a, "username") != user || DigestParam(a, "realm") != kDigestRealm ||
      DigestParam(a, "nonce") != kDigestNonce || DigestParam(a, "uri") != r.path || DigestParam(a, "qop") != "auth")
    return false;
  const std::string nc = DigestParam(a, "nc"), cnonce = DigestParam(a, "cnonce");
  if (nc.empty() || cnonce.empty()) return false;
  const std::string ha1 = HexDigest(algorithm, user + ":" + kDigestRealm + ":" + password);
  // The method is fixed to POST, the one SOAP requests use, so a response computed for another
  // method does not match.
  const std::string ha2 = HexDigest(algorithm, "POST:" + r.path);
  return DigestParam(a, "response") == HexDigest(algorithm, ha1 + ":" + kDigestNonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
}

// The requests a forgiving camera wants a login for.
bool IsAuthenticated(const std::string& op) {
  static const char* const kOps[] = {"GetDeviceInformation", "SetSystemDateAndTime", "GetStreamUri", "GetProfiles",
                                     "GetEventProperties",   "CreatePullPointSubscription"};
  for (const char* o : kOps)
    if (op == o) return true;
  return false;
}

// ONVIF Core's pre-authentication requests.
bool IsPreAuthentication(const std::string& op) {
  // A client needs some of these before it can log in: the time stamp in its token has to fit the
  // camera's clock, which it learns from GetSystemDateAndTime.
  for (const char* o : {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetWsdlUrl", "GetEndpointReference"})
    if (op == o) return true;
  return false;
}

// Each service of the strict camera, its address and its operations.
struct ServiceOfPeer {
  // The name is the key by which the camera's mode picks a service, for https or for an address
  // that does not answer.
  const char* name;
  const char* path;
  const char* ns;
  std::vector<std::string> ops;
};
const std::vector<ServiceOfPeer>& PeerServices() {
  // One table drives routing in Refusal, the addresses told by GetServices and the lookup in
  // ServiceUrl, so they cannot disagree. The strict camera refuses an operation that is not listed
  // under the service it was sent to. "Stop" stands under both ptz and imaging.
  static const std::vector<ServiceOfPeer> kServices = {
      {"device", "/onvif/device_service", "http://www.onvif.org/ver10/device/wsdl",
       {"GetServices", "GetCapabilities", "GetDeviceInformation", "GetNetworkInterfaces", "GetSystemDateAndTime",
        "SetSystemDateAndTime", "GetWsdlUrl"}},
      {"media", "/onvif/Media", "http://www.onvif.org/ver10/media/wsdl",
       {"GetProfiles", "GetStreamUri", "GetOSDs", "SetOSD"}},
      {"ptz", "/onvif/PTZ", "http://www.onvif.org/ver20/ptz/wsdl",
       {"GetConfiguration", "ContinuousMove", "Stop", "GetPresets", "GotoPreset", "SetPreset", "RemovePreset"}},
      {"imaging", "/onvif/Imaging", "http://www.onvif.org/ver20/imaging/wsdl",
       {"GetImagingSettings", "SetImagingSettings", "GetOptions", "GetMoveOptions", "Move", "Stop"}},
      {"analytics", "/onvif/Analytics", "http://www.onvif.org/ver20/analytics/wsdl",
       {"GetRules", "ModifyRules", "GetAnalyticsModules", "ModifyAnalyticsModules"}},
      {"events", "/onvif/Events", "http://www.onvif.org/ver10/events/wsdl",
       {"GetEventProperties", "CreatePullPointSubscription"}},
  };
  return kServices;
}

// These go to the address of a subscription, not to one of a service, so the table above does not
// list them.
bool IsSubscriptionOp(const std::string& op) { return op == "PullMessages" || op == "Renew" || op == "Unsubscribe"; }

// "2026-12-17T04:00:00Z" or with fractions: seconds since 1970; -1 when not.
time_t ParseUtc(const std::string& text) {
  // sscanf stops after the seconds, so a fraction such as ".250" is passed over, and the last
  // character must still be 'Z'. "2026-12-17T04:00:00Z" fills year 126 and month 11 after the two
  // corrections below; timegm reads the fields as UTC whatever TZ the test has set.
  struct tm tm {};
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6 ||
      text.empty() || text.back() != 'Z')
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return timegm(&tm);
}

std::string UtcText(time_t t) {
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// "PT10S": 10; anything else 0.
int Seconds(const std::string& duration) {
  // A request without a time-out arrives as an empty string and gives 0, so its pull does not
  // wait.
  int n = 0;
  return std::sscanf(duration.c_str(), "PT%dS", &n) == 1 ? n : 0;
}

// The text of an XML value with its five predefined entities.
std::string Unescape(const std::string& text) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  // Works in one pass and does not look at its own output: "&amp;lt;" becomes "&lt;" and not '<'.
  // Anything else that starts with '&', such as a numeric reference, is copied unchanged.
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.compare(i, std::strlen(entity), entity) != 0) continue;
      out += c;
      i += std::strlen(entity);
      replaced = true;
      break;
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

std::string F(float v) {
  char buf[32];
  // Six significant digits, which keeps limits readable: the float nearest 0.1 prints as "0.1".
  // FullDigits prints the same value as "0.100000001".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// An encoder configuration of the schema's ver10 form, every required
// element present.
std::string VideoEncoder(const char* token, const std::string& encoding, int w, int h) {
  return std::string("<tt:VideoEncoderConfiguration token=\"vec_") + token + "\"><tt:Name>ve</tt:Name>"
         "<tt:UseCount>1</tt:UseCount><tt:Encoding>" + encoding + "</tt:Encoding><tt:Resolution><tt:Width>" +
         std::to_string(w) + "</tt:Width><tt:Height>" + std::to_string(h) + "</tt:Height></tt:Resolution>"
         "<tt:Quality>4</tt:Quality><tt:RateControl><tt:FrameRateLimit>25</tt:FrameRateLimit>"
         "<tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>4096</tt:BitrateLimit></tt:RateControl>"
         "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
         "<tt:Port>0</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
         "<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration>";
}

std::string AudioEncoder(const std::string& encoding) {
  // No encoding means a profile without an audio encoder, so the element is left out and not sent
  // empty.
  if (encoding.empty()) return "";
  return "<tt:AudioEncoderConfiguration token=\"aec\"><tt:Name>ae</tt:Name><tt:UseCount>1</tt:UseCount>"
         "<tt:Encoding>" + encoding + "</tt:Encoding><tt:Bitrate>64</tt:Bitrate><tt:SampleRate>8</tt:SampleRate>"
         "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></tt:Address>"
         "<tt:Port>0</tt:Port><tt:TTL>1</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
         "<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:AudioEncoderConfiguration>";
}

// Elements in the schema's order: sources, encoders, analytics, PTZ.
std::string Profile(const char* token, const char* ptzPrefix, int w, int h, bool ptz, const std::string& video,
                    const std::string& audio) {
  // The token is the prefix followed by the profile's token, so with a prefix set it differs from
  // the profile's own, and a client that mixes the two up is found out. Without PTZ the element is
  // missing.
  const std::string ptzConfig =
      !ptz ? std::string()
           : std::string("<tt:PTZConfiguration token=\"") + ptzPrefix + token +
                 "\"><tt:Name>ptz</tt:Name><tt:UseCount>2</tt:UseCount><tt:NodeToken>node</tt:NodeToken>"
                 "</tt:PTZConfiguration>";
  return std::string("<trt:Profiles token=\"") + token + "\" fixed=\"true\"><tt:Name>" + token +
         "</tt:Name><tt:VideoSourceConfiguration token=\"vsc_" + token +
         "\"><tt:Name>vs</tt:Name><tt:UseCount>2</tt:UseCount><tt:SourceToken>vsrc</tt:SourceToken>"
         "<tt:Bounds x=\"0\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
         "\"/></tt:VideoSourceConfiguration>" + VideoEncoder(token, video, w, h) + AudioEncoder(audio) +
         "<tt:VideoAnalyticsConfiguration token=\"vac\"><tt:Name>va</tt:Name>"
         "<tt:UseCount>2</tt:UseCount></tt:VideoAnalyticsConfiguration>" + ptzConfig + "</trt:Profiles>";
}

// Text as XML character data.
std::string Escape(const std::string& text) {
  // Quotes are left alone because the result stands between tags; it would not do for an attribute
  // value.
  std::string out;
  for (const char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Every digit of a float, so that the text read back is the value held.
std::string FullDigits(float v) {
  char buf[32];
  // Nine significant digits are enough to get any float back exactly. A client that sends back a
  // limit or value it has read is then not refused over rounding.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}

std::string Range(const char* tag, float min, float max) {
  return std::string("<tt:") + tag + "><tt:Min>" + F(min) + "</tt:Min><tt:Max>" + F(max) + "</tt:Max></tt:" + tag + ">";
}

std::string Notification(bool motion) {
  // Time stamp, topic and source are fixed, so two messages for the same state are identical text.
  // The caller decides which state it tells.
  return std::string(
             "<wsnt:NotificationMessage><wsnt:Topic Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/"
             "ConcreteSet\">tns1:RuleEngine/CellMotionDetector/Motion</wsnt:Topic><wsnt:Message>"
             "<tt:Message UtcTime=\"2026-12-17T04:00:00Z\" PropertyOperation=\"Changed\"><tt:Source>"
             "<tt:SimpleItem Name=\"VideoSourceConfigurationToken\" Value=\"vsc_main\"/></tt:Source><tt:Data>"
             "<tt:SimpleItem Name=\"IsMotion\" Value=\"") +
         (motion ? "true" : "false") + "\"/></tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
}

}  // namespace

// Finds the first element of this local name, whatever its prefix, by plain text search, and
// returns its text or one of its attributes, unescaped. Missing, empty and self-closing elements
// all give an empty string, so a caller that must tell them apart has to search the body itself.
std::string SoapValue(const std::string& body, const std::string& name, const std::string& attr) {
  for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (at == 0 || end >= body.size()) continue;
    // What stands before and after must bound the name: "Name" does not match inside
    // "<tt:UserName>", nor "Day" inside "<tt:DaylightSavings>".
    if (body[at - 1] != '<' && body[at - 1] != ':') continue;
    if (body[end] != '>' && body[end] != ' ' && body[end] != '/') continue;
    size_t lt = at;
    while (lt > 0 && body[lt - 1] != '<') --lt;
    // A blank or '>' between the '<' and the hit means that the hit lies in an attribute or in
    // text, not in the tag's name.
    if (lt == 0 || body.find_first_of("> ", lt) < at) continue;
    const size_t gt = body.find('>', end);
    if (gt == std::string::npos) return "";
    if (!attr.empty()) {
      const std::string key = " " + attr + "=\"";
      // The leading blank in the key keeps "x" from matching the end of a longer attribute name. A
      // hit beyond this tag's '>' belongs to another element and counts as missing. In <tt:PanTilt
      // x="0.5" y="0"/> the attribute x gives "0.5".
      const size_t a = body.find(key, end);
      if (a == std::string::npos || a > gt) return "";
      const size_t v = a + key.size();
      return Unescape(body.substr(v, body.find('"', v) - v));
    }
    if (body[gt - 1] == '/') return "";
    // The text runs to the next closing tag of any name, so this suits elements that hold text and
    // no children.
    const size_t close = body.find("</", gt);
    return Unescape(body.substr(gt + 1, close - gt - 1));
  }
  return "";
}

time_t SoapUtc(const std::string& body) {
  struct tm tm {};
  // Each part is looked up by name, so the order of time and date in the request does not matter.
  // A missing part reads as 0.
  tm.tm_year = std::atoi(SoapValue(body, "Year").c_str()) - 1900;
  tm.tm_mon = std::atoi(SoapValue(body, "Month").c_str()) - 1;
  tm.tm_mday = std::atoi(SoapValue(body, "Day").c_str());
  tm.tm_hour = std::atoi(SoapValue(body, "Hour").c_str());
  tm.tm_min = std::atoi(SoapValue(body, "Minute").c_str());
  tm.tm_sec = std::atoi(SoapValue(body, "Second").c_str());
  return timegm(&tm);
}

// Sets the script before a peer exists, since a peer's threads call back into Answer. The two
// peers share that handler and differ in the flag it is given, which says whether the request came
// over TLS. The https part is set up just for a strict camera whose mode names such a service.
OnvifCamera::OnvifCamera(OnvifPeerMode mode) {
  script_.mode = mode;
  script_.mainUri = std::string("rtsp://") + mode.address + "/" + mode.mainPath;
  script_.subUri = std::string("rtsp://") + mode.address + "/" + mode.subPath;
  peer_ = std::make_unique<SoapPeer>([this](const SoapRequest& r) { return Answer(r, false); }, mode.address);
  if (mode.strict && *mode.unreachableService) deadPort_ = std::make_unique<vyrtest::DeadPort>(SOCK_STREAM, mode.address);
  if (!mode.strict || !*mode.httpsService) return;
  tlsDir_ = std::make_unique<vyrtest::TempDir>("onvif-camera-tls");
  ca_ = std::make_unique<TestCa>(tlsDir_->path());
  tlsPeer_ = std::make_unique<SoapPeer>([this](const SoapRequest& r) { return Answer(r, true); }, mode.address);
  const std::string kind = mode.httpsCertificate;
  // For "other-name" the certificate is asked for a host that is not the one the camera listens
  // on.
  const std::string host = kind == "other-name" ? "192.0.2.7" : mode.address;
  if (!ca_->Issue("camera", host, kind == "self-signed", kind == "expired") || !tlsPeer_->UseTls(ca_->CertFile("camera"), ca_->KeyFile("camera")))
    std::fprintf(stderr, "the camera's TLS service could not be set up\n");
}

std::string OnvifCamera::CaFile() const { return ca_ ? ca_->CaFile() : ""; }

// Without a TLS peer no path is an https one, so the comparison in Answer lets plain requests
// through. It reads the script, so callers inside the camera hold mu_.
bool OnvifCamera::IsHttpsPath(const std::string& path) const {
  if (!tlsPeer_) return false;
  for (const ServiceOfPeer& s : PeerServices())
    if (s.name == std::string(script_.mode.httpsService)) return path == s.path;
  return false;
}

// The one place that turns a service's path into the address told to clients: first the port set
// aside for the unreachable service, then the TLS peer, then the plain one. Both callers hold mu_,
// as it reads the script.
std::string OnvifCamera::AddressOf(const std::string& path) const {
  if (deadPort_)
    for (const ServiceOfPeer& s : PeerServices())
      if (s.name == std::string(script_.mode.unreachableService) && path == s.path)
        return std::string("http://") + script_.mode.address + ":" + std::to_string(deadPort_->port()) + path;
  return IsHttpsPath(path) ? tlsPeer_->Url(path) : peer_->Url(path);
}

// The flag is set and its waiters are woken first: handlers sleep on this object's cv_, which the
// peers' Stop does not notify, so its joins would otherwise wait for them.
OnvifCamera::~OnvifCamera() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Both stop before either goes: each one's answers look at the other.
  if (tlsPeer_) tlsPeer_->Stop();
  peer_->Stop();
  tlsPeer_.reset();
  peer_.reset();
}

// The edit runs with mu_ held, so a request sees either the old script or the new one. The
// function given must not call methods of the camera that lock, as std::mutex cannot be taken
// twice by one thread.
void OnvifCamera::Edit(const std::function<void(OnvifCameraScript&)>& edit) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    edit(script_);
  }
  cv_.notify_all();  // a held pull looks at the new script
}

std::vector<SoapRequest> OnvifCamera::Of(const std::string& operation) const {
  std::vector<SoapRequest> out;
  for (const SoapRequest& r : peer_->Requests())
    if (r.operation == operation) out.push_back(r);
  // The https service's, after the others': tests of one operation read
  // them from one peer or the other.
  if (tlsPeer_)
    for (const SoapRequest& r : tlsPeer_->Requests())
      if (r.operation == operation) out.push_back(r);
  return out;
}

int OnvifCamera::DigestTaken() const {
  std::lock_guard<std::mutex> lock(mu_);
  return digestTaken_;
}

int OnvifCamera::Refused() const {
  std::lock_guard<std::mutex> lock(mu_);
  return refused_;
}

OnvifMotion OnvifCamera::Motion() const {
  std::lock_guard<std::mutex> lock(mu_);
  return motion_;
}

int OnvifCamera::Misaddressed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return misaddressed_;
}

// The forgiving camera serves everything at one address. The strict one gives an empty string for
// a service name that is not in the table.
std::string OnvifCamera::ServiceUrl(const std::string& service) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (!script_.mode.strict) return peer_->Url();
  for (const ServiceOfPeer& s : PeerServices())
    if (service == s.name) return AddressOf(s.path);
  return "";
}

// Drops subscriptions and motion not yet fetched, while presets, image settings and clock stay.
// The counter lets a held pull notice the restart; the notification makes it look.
void OnvifCamera::Restart() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    subscriptions_.clear();
    events_.clear();
    ++restarts_;
  }
  cv_.notify_all();
}

// The lock is let go before the other Restart is called, since that one takes it again.
void OnvifCamera::Restart(int clockOffsetSec) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    script_.mode.clockOffsetSec = clockOffsetSec;
  }
  Restart();
}

// Each subscription has a queue of its own, so every subscriber gets the event once. A strict
// camera without subscriptions drops it. The forgiving one uses the single fixed path that its
// CreatePullPointSubscription hands out.
void OnvifCamera::RaiseMotion(bool motion) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!script_.mode.strict) events_["/onvif/device_event"].push_back(motion);
    for (const auto& [path, id] : subscriptions_) events_[path].push_back(motion);
  }
  cv_.notify_all();
}

int OnvifCamera::MotionDelivered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delivered_;
}

// The camera's clock is an offset to the host's, so it keeps running without any thread of its
// own.
time_t OnvifCamera::Now() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::time(nullptr) + script_.mode.clockOffsetSec;
}

std::string OnvifCamera::Zone() const {
  std::lock_guard<std::mutex> lock(mu_);
  return script_.tz;
}

int OnvifCamera::Subscriptions() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(subscriptions_.size());
}

int OnvifCamera::HeldPulls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return heldPulls_;
}

// Returns the answer that turns a request down, or an empty string when it may go on. The order
// matters to the counters: address, operation, login, then subscription, so a request to a wrong
// address is counted as misaddressed and not as refused. The unnamed lock is there to show that
// the caller holds mu_.
std::string OnvifCamera::Refusal(const SoapRequest& r, std::unique_lock<std::mutex>&) {
  const OnvifCameraScript& s = script_;
  const std::string& op = r.operation;
  const bool strict = s.mode.strict;
  if (strict) {
    // The address first, as a camera's HTTP server routes before it reads.
    if (IsSubscriptionOp(op)) {
      // The comma operator counts the request and then yields the answer to return.
      if (r.path.rfind("/onvif/Subscription?Idx=", 0) != 0) return ++misaddressed_, SoapPeer::kNotFound;
    } else {
      // A service the camera does not offer, events switched off or no profile with PTZ, counts as
      // no address at all, in line with GetServices, which leaves it out.
      const ServiceOfPeer* at = nullptr;
      for (const ServiceOfPeer& service : PeerServices())
        if (r.path == service.path && (service.name != std::string("events") || s.mode.events) &&
            (service.name != std::string("ptz") || !s.ptzProfiles.empty()))
          at = &service;
      if (!at) return ++misaddressed_, SoapPeer::kNotFound;
      if (std::find(at->ops.begin(), at->ops.end(), op) == at->ops.end())
        return ++misaddressed_, std::string(SoapPeer::kFaultWith) + "ter:ActionNotSupported";
    }
  }
  if (op == "GetServices" && !s.mode.getServices) return std::string(SoapPeer::kFaultWith) + "ter:ActionNotSupported";
  const bool needsToken = strict ? !IsPreAuthentication(op) : IsAuthenticated(op);
  // Digest goes before Basic, and both before the token in the SOAP header; the first one set up
  // decides alone.
  if (needsToken && !s.httpDigest.empty()) {
    if (DigestValid(r, s.httpDigest, s.user, s.password)) {
      ++digestTaken_;
      return "";
    }
    ++refused_;
    // Realm and nonce are the constants that DigestValid compares, so the client's next request
    // can pass with them.
    return std::string(SoapPeer::kUnauthorizedWith) + "Digest realm=\"" + kDigestRealm + "\", qop=\"auth\", nonce=\"" +
           kDigestNonce + "\", opaque=\"5ccc069c\", algorithm=" + s.httpDigest;
  }
  if (needsToken && s.httpBasic) {
    const std::string pair = s.user + ":" + s.password;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pair.data());
    if (r.authorization == "Basic " + B64Encode(bytes, pair.size()))
      return "";
    ++refused_;
    return std::string(SoapPeer::kUnauthorizedWith) + "Basic realm=\"" + kDigestRealm + "\"";
  }
  if (needsToken) {
    // The token's password is Base64 of SHA-1 over the nonce, the creation time and the clear
    // password. The nonce goes in decoded while the time goes in as the text received; another
    // order or form gives another hash.
    const std::string user = SoapValue(r.body, "Username");
    const std::string digest = SoapValue(r.body, "Password");
    const std::string nonce = B64Decode(SoapValue(r.body, "Nonce"));
    const std::string created = SoapValue(r.body, "Created");
    const std::string type = SoapValue(r.body, "Password", "Type");
    const std::string input = nonce + created + s.password;
    unsigned char sha[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), sha);
    bool ok = user == s.user && !nonce.empty() && type.find("#PasswordDigest") != std::string::npos &&
              digest == B64Encode(sha, sizeof sha);
    // The strict camera measures the time stamp against its own clock and takes 300 seconds either
    // way. With an offset of 3600, a client that stamps with the host's time is an hour off and
    // refused; one that has read the camera's clock passes.
    if (ok && strict) {
      const time_t at = ParseUtc(created);
      const time_t now = std::time(nullptr) + s.mode.clockOffsetSec;
      ok = at != -1 && std::abs(static_cast<long>(at - now)) <= 300;
    }
    if (!ok) {
      ++refused_;
      // The same refusal can go out as an HTTP status or as a SOAP fault, and clients have to
      // understand both.
      return s.http401 ? SoapPeer::kUnauthorized : SoapPeer::kFault;
    }
  }
  if (strict && IsSubscriptionOp(op)) {
    // A pull point wants to be addressed as itself.
    if (SoapValue(r.body, "To") != peer_->Url(r.path) || SoapValue(r.body, "Action").empty())
      return std::string(SoapPeer::kFaultWith) + "wsa5:MessageAddressingHeaderRequired";
    // Checked after the login. It also catches a subscription that was ended or was lost in a
    // restart.
    if (!subscriptions_.count(r.path)) return std::string(SoapPeer::kFaultWith) + "wsrf-rw:ResourceUnknownFault";
  }
  return "";
}

// Answers with one message at most: the oldest raised event of this subscription, else the next
// scripted entry, else none. With nothing to tell it waits, and the wait gives up the lock so that
// other requests and edits go on. The lock is held again when it returns.
std::string OnvifCamera::Pull(const SoapRequest& r, std::unique_lock<std::mutex>& lock) {
  std::string body = "<tev:PullMessagesResponse><tev:CurrentTime>2026-12-17T04:00:00Z</tev:CurrentTime>"
                     "<tev:TerminationTime>2026-12-17T04:00:10Z</tev:TerminationTime>";
  const auto raised = [&] {
    auto it = events_.find(r.path);
    return it != events_.end() && !it->second.empty();
  };
  const auto scripted = [&] { return !script_.pulls.empty() || raised(); };
  if (!scripted()) {
    ++heldPulls_;
    SoapPeer::Applied();  // a held pull holds up no other request
    if (script_.mode.strict) {
      // Held until a message comes or the pull's own time-out ends; a
      // restart ends it with its subscription. ONVIF asks nothing of an
      // Unsubscribe meanwhile: the pull is answered at its time-out.
      const int restarts = restarts_;
      // The wait compares a copy of the restart counter, since the counter moves on with each
      // restart. A time-out of 0 comes back at once.
      cv_.wait_for(lock, std::chrono::seconds(Seconds(SoapValue(r.body, "Timeout"))),
                   [&] { return stop_ || scripted() || restarts_ != restarts; });
      --heldPulls_;
      // Looked up again because the subscription may have gone during the wait, by a restart or an
      // Unsubscribe.
      if (!subscriptions_.count(r.path)) return std::string(SoapPeer::kFaultWith) + "wsrf-rw:ResourceUnknownFault";
    } else {
      cv_.wait_for(lock, std::chrono::milliseconds(script_.pullDelayMs), [&] { return stop_ || scripted(); });
      --heldPulls_;
    }
  }
  // Raised motion goes before the script. One entry is taken per pull, so two quick changes reach
  // the client in two pulls and in order.
  if (raised()) {
    std::vector<bool>& queue = events_[r.path];
    body += Notification(queue.front());
    queue.erase(queue.begin());
    ++delivered_;
  } else if (scripted()) {
    // The entries "true", "" and "false" give motion, an answer without a message, and no motion
    // in three pulls. An empty entry is still used up.
    const std::string next = script_.pulls.front();
    script_.pulls.erase(script_.pulls.begin());
    if (!next.empty()) body += Notification(next == "true");
  }
  return body + "</tev:PullMessagesResponse>";
}

// Puts the scripted trouble around the real answer in a fixed order: wrong peer, silence, delay,
// the answer itself, then a late reply. Each branch that waits calls Applied first, or requests on
// other connections would be held up behind it.
std::string OnvifCamera::Answer(const SoapRequest& r, bool viaTls) {
  std::unique_lock<std::mutex> lock(mu_);
  // The https service is not served in the clear, nor any other over TLS.
  if (tlsPeer_ && IsHttpsPath(r.path) != viaTls) return ++misaddressed_, SoapPeer::kNotFound;
  if (r.operation == script_.silentOperation) {
    SoapPeer::Applied();  // it holds up no other
    cv_.wait(lock, [&] { return stop_ || script_.silentOperation != r.operation; });
    return SoapPeer::kNoAnswer;
  }
  if (script_.silentRequests > 0) {
    // Counted down under the lock, so exactly that many requests go unanswered, whatever their
    // operation.
    --script_.silentRequests;
    SoapPeer::Applied();
    cv_.wait(lock, [&] { return stop_; });
    return SoapPeer::kNoAnswer;
  }
  const auto delay = std::chrono::milliseconds(script_.answerDelayMs);
  if (delay.count() > 0) {
    SoapPeer::Applied();  // each request takes its time beside the others
    // The wait gives up the lock, so several delayed requests run their time side by side and not
    // one after the other.
    cv_.wait_for(lock, delay, [&] { return stop_; });
  }
  std::string answer = AnswerNow(r, lock);
  // The operation has already been carried out at this point and just the reply is late. A test
  // can thus see the camera changed while the client is still waiting.
  if (r.operation == script_.slowOperation) {
    SoapPeer::Applied();
    ++slowHeld_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return stop_ || script_.slowOperation != r.operation; });
    --slowHeld_;
  }
  return answer;
}

int OnvifCamera::SlowHeld() const {
  std::lock_guard<std::mutex> lock(mu_);
  return slowHeld_;
}

// Carries out one operation under mu_. An empty string means plain success, which the peer turns
// into the operation's empty response. Checks come before changes in each branch, so a refused
// request leaves the camera as it was.
std::string OnvifCamera::AnswerNow(const SoapRequest& r, std::unique_lock<std::mutex>& lock) {
  // A reference, not a copy: the lock is given up while an operation is held below, and what is
  // read after that must be the edited script.
  const OnvifCameraScript& s = script_;
  const std::string& op = r.operation;
  const std::string refusal = Refusal(r, lock);
  if (!refusal.empty()) return refusal;
  if (script_.holdOperation == r.operation) SoapPeer::Applied();  // kept back, it holds up no other
  cv_.wait(lock, [&] { return stop_ || script_.holdOperation != r.operation; });
  // Read after the hold, so a test can decide during the hold that the operation fails.
  if (op == s.failOperation)
    return SoapPeer::Fault("ter:Action", "ter:NotReady", "The service is not ready yet");
  const bool strict = s.mode.strict;
  if (op == "GetServices") {
    std::string body = "<tds:GetServicesResponse>";
    for (const ServiceOfPeer& service : PeerServices()) {
      // These two conditions have to match those in Refusal, or the camera would name an address
      // that it then answers with 404.
      if (service.name == std::string("events") && !s.mode.events) continue;
      if (service.name == std::string("ptz") && s.ptzProfiles.empty()) continue;
      body += std::string("<tds:Service><tds:Namespace>") + service.ns + "</tds:Namespace><tds:XAddr>" +
              (strict ? AddressOf(service.path) : peer_->Url("/onvif/device_service")) +
              "</tds:XAddr><tds:Version><tt:Major>2</tt:Major><tt:Minor>60</tt:Minor></tds:Version></tds:Service>";
    }
    return body + "</tds:GetServicesResponse>";
  }
  if (op == "GetCapabilities") {
    // The strict camera tells each service's own address; the forgiving one tells the same address
    // for every service.
    const auto url = [&](const char* path) { return strict ? AddressOf(path) : peer_->Url("/onvif/device_service"); };
    std::string body = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" +
                       url("/onvif/device_service") + "</tt:XAddr></tt:Device>";
    if (s.mode.events)
      body += "<tt:Events><tt:XAddr>" + url("/onvif/Events") +
              "</tt:XAddr><tt:WSSubscriptionPolicySupport>false</tt:WSSubscriptionPolicySupport>"
              "<tt:WSPullPointSupport>true</tt:WSPullPointSupport><tt:WSPausableSubscriptionManagerInterfaceSupport>"
              "false</tt:WSPausableSubscriptionManagerInterfaceSupport></tt:Events>";
    body += "<tt:Imaging><tt:XAddr>" + url("/onvif/Imaging") + "</tt:XAddr></tt:Imaging><tt:Media><tt:XAddr>" +
            url("/onvif/Media") +
            "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</tt:RTPMulticast><tt:RTP_TCP>true"
            "</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>";
    if (!s.ptzProfiles.empty()) body += "<tt:PTZ><tt:XAddr>" + url("/onvif/PTZ") + "</tt:XAddr></tt:PTZ>";
    return body + "</tds:Capabilities></tds:GetCapabilitiesResponse>";
  }
  if (op == "SetSystemDateAndTime" && strict) {
    // Just the distance to the host's clock is kept: a time 100 seconds ahead stores 100, and the
    // host's clock is not touched. Later checks of a token's time stamp use the new offset.
    script_.mode.clockOffsetSec = static_cast<int>(SoapUtc(r.body) - std::time(nullptr));
    // A request without a time zone keeps the old one.
    if (r.body.find("TimeZone>") != std::string::npos) script_.tz = SoapValue(r.body, "TZ");
    return "";
  }
  if (op == "CreatePullPointSubscription") {
    std::string path = "/onvif/device_event";
    if (strict) {
      // The number goes up with each subscription and does not start over at a restart, so an old
      // address cannot come to mean a new subscription.
      path = "/onvif/Subscription?Idx=" + std::to_string(nextSubscription_);
      subscriptions_[path] = nextSubscription_++;
    }
    const time_t now = std::time(nullptr) + s.mode.clockOffsetSec;
    return "<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa5:Address>" + peer_->Url(path) +
           "</wsa5:Address></tev:SubscriptionReference><wsnt:CurrentTime>" + UtcText(now) +
           "</wsnt:CurrentTime><wsnt:TerminationTime>" + UtcText(now + 60) +
           "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>";
  }
  if (op == "Unsubscribe") {
    subscriptions_.erase(r.path);
    // The forgiving camera has one queue for everybody, so ending one subscription must not empty
    // it.
    if (strict) events_.erase(r.path);
    return "";
  }
  if (op == "PullMessages") return Pull(r, lock);
  if (op == "GetProfiles") {
    const auto ptz = [&](const char* p) {
      return std::find(s.ptzProfiles.begin(), s.ptzProfiles.end(), p) != s.ptzProfiles.end();
    };
    // An encoding in the script overrides the one of the mode, so a test can change it while the
    // camera runs.
    const std::string mainEncoding = s.mainEncoding.empty() ? s.mode.mainEncoding : s.mainEncoding;
    std::string body = "<trt:GetProfilesResponse>" +
                       Profile("main", s.mode.ptzTokenPrefix, 1920, 1080, ptz("main"), mainEncoding, s.audioEncoding);
    if (s.profiles > 1)
      body += Profile("sub", s.mode.ptzTokenPrefix, 640, 360, ptz("sub"), s.subEncoding, s.audioEncoding);
    return body + "</trt:GetProfilesResponse>";
  }
  if (op == "GetStreamUri") {
    // Any token but "sub" gets the main stream's address. It is escaped below, as an '&' between
    // parameters would break the XML.
    const std::string uri = SoapValue(r.body, "ProfileToken") == "sub" ? s.subUri : s.mainUri;
    return "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" + Escape(uri) +
           "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
           "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:GetStreamUriResponse>";
  }
  if (op == "GetSystemDateAndTime") {
    // The strict camera's own clock; the forgiving one's is scripted.
    int utc[6];
    // The order is year, month, day, hour, minute, second; the answer below picks by these
    // positions, with the time before the date.
    std::copy(std::begin(s.utc), std::end(s.utc), utc);
    if (strict) {
      const time_t now = std::time(nullptr) + s.mode.clockOffsetSec;
      struct tm tm {};
      gmtime_r(&now, &tm);
      const int fields[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
      std::copy(std::begin(fields), std::end(fields), utc);
    }
    std::string body = "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual"
                       "</tt:DateTimeType><tt:DaylightSavings>false</tt:DaylightSavings>";
    if (!s.tz.empty()) body += "<tt:TimeZone><tt:TZ>" + s.tz + "</tt:TZ></tt:TimeZone>";
    body += "<tt:UTCDateTime><tt:Time><tt:Hour>" + std::to_string(utc[3]) + "</tt:Hour><tt:Minute>" +
            std::to_string(utc[4]) + "</tt:Minute><tt:Second>" + std::to_string(utc[5]) +
            "</tt:Second></tt:Time><tt:Date><tt:Year>" + std::to_string(utc[0]) + "</tt:Year><tt:Month>" +
            std::to_string(utc[1]) + "</tt:Month><tt:Day>" + std::to_string(utc[2]) +
            "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></tds:GetSystemDateAndTimeResponse>";
    return body;
  }
  if (op == "GetDeviceInformation")
    return "<tds:GetDeviceInformationResponse><tds:Manufacturer>Maker</tds:Manufacturer><tds:Model>" + s.model +
           "</tds:Model><tds:FirmwareVersion>" + s.firmware + "</tds:FirmwareVersion><tds:SerialNumber>" + s.serial +
           "</tds:SerialNumber><tds:HardwareId>" + s.hardware + "</tds:HardwareId></tds:GetDeviceInformationResponse>";
  // Imaging's Stop names a video source; the PTZ one a profile.
  const bool imagingOp = op == "Move" || (op == "Stop" && r.body.find("VideoSourceToken") != std::string::npos);
  if (imagingOp) {
    if (SoapValue(r.body, "VideoSourceToken") != "vsrc")
      return SoapPeer::Fault("ter:InvalidArgVal", "ter:NoSource", "The requested video source does not exist");
    if (op == "Stop") {
      motion_.focus = false;
      return "";
    }
    const std::string speed = SoapValue(r.body, "Speed");
    // A speed of 0 is accepted and leaves the focus at rest; beyond the limit in either direction
    // the request is refused.
    const float v = std::strtof(speed.c_str(), nullptr);
    if (!s.focusMove || r.body.find("Continuous") == std::string::npos || speed.empty() ||
        std::fabs(v) > s.focusSpeedMax)
      return SoapPeer::Fault("ter:InvalidArgVal", "ter:SettingsInvalid", "The requested settings are incorrect");
    motion_.focus = v != 0;
    return "";
  }
  if (op == "ContinuousMove" || op == "Stop" || op == "GetPresets" || op == "GotoPreset" || op == "SetPreset" ||
      op == "RemovePreset") {
    // A move names a profile; a PTZ configuration's token names none.
    const std::string token = SoapValue(r.body, "ProfileToken");
    if (token != "main" && !(token == "sub" && s.profiles > 1))
      return SoapPeer::Fault("ter:InvalidArgVal", "ter:NoProfile", "The requested profile token does not exist");
    // The strict camera also refuses a profile that exists but has no PTZ, with a subcode of its
    // own.
    if (strict && std::find(s.ptzProfiles.begin(), s.ptzProfiles.end(), token) == s.ptzProfiles.end())
      return SoapPeer::Fault("ter:InvalidArgVal", "ter:NoPTZProfile", "The requested profile has no PTZ configuration");
    const auto preset = [&](const std::string& t) {
      return std::find_if(script_.presets.begin(), script_.presets.end(), [&](const auto& p) { return p.first == t; });
    };
    if (op == "ContinuousMove") {
      motion_.profile = token;
      motion_.timeout = SoapValue(r.body, "Timeout");
      // A missing value and a zero both mean no movement. A move of x 0.5 and y 0 without a zoom
      // thus sets panTilt and clears zoom, since each move replaces the whole state.
      const auto nonZero = [](const std::string& v) { return !v.empty() && std::strtof(v.c_str(), nullptr) != 0; };
      motion_.panTilt = nonZero(SoapValue(r.body, "PanTilt", "x")) || nonZero(SoapValue(r.body, "PanTilt", "y"));
      motion_.zoom = nonZero(SoapValue(r.body, "Zoom", "x"));
      return "";
    }
    if (op == "Stop") {
      // Both stop when the request names neither.
      const std::string panTilt = SoapValue(r.body, "PanTilt"), zoom = SoapValue(r.body, "Zoom");
      // A request with PanTilt false and Zoom true stops the zoom alone, because naming either one
      // ends the default of stopping both.
      const bool neither = panTilt.empty() && zoom.empty();
      if (neither || panTilt == "true") motion_.panTilt = false;
      if (neither || zoom == "true") motion_.zoom = false;
      return "";
    }
    if (op == "GetPresets") {
      std::string body = "<tptz:GetPresetsResponse>";
      for (const auto& [t, name] : s.presets)
        body += "<tptz:Preset token=\"" + t + "\"><tt:Name>" + Escape(name) + "</tt:Name></tptz:Preset>";
      return body + "</tptz:GetPresetsResponse>";
    }
    const std::string presetToken = SoapValue(r.body, "PresetToken");
    if (op == "GotoPreset" || op == "RemovePreset") {
      const auto it = preset(presetToken);
      if (it == script_.presets.end())
        return SoapPeer::Fault("ter:InvalidArgVal", "ter:NoToken", "The requested preset token does not exist");
      if (op == "GotoPreset") motion_.lastGoto = presetToken;
      else script_.presets.erase(it);
      return "";
    }
    // SetPreset: a name another preset has is refused; without a token a new
    // preset is made.
    const bool named = r.body.find("PresetName") != std::string::npos;
    const std::string name = SoapValue(r.body, "PresetName");
    // The preset being changed is left out of the comparison, so it may be saved again under its
    // own name.
    for (const auto& [t, n] : s.presets)
      if (named && n == name && t != presetToken)
        return SoapPeer::Fault("ter:InvalidArgVal", "ter:PresetExist", "The requested name already exists");
    std::string made = presetToken;
    if (made.empty()) {
      // The limit applies to new presets; one that exists can still be overwritten when the list
      // is full.
      if (static_cast<int>(s.presets.size()) >= s.maxPresets)
        return SoapPeer::Fault("ter:Action", "ter:TooManyPresets", "Maximum number of presets reached");
      // The number is not taken back when a preset is removed, so a stale token does not come to
      // point at a newer preset.
      made = "preset_" + std::to_string(nextPreset_++);
      script_.presets.emplace_back(made, named ? name : made);
    } else {
      const auto it = preset(made);
      if (it == script_.presets.end())
        return SoapPeer::Fault("ter:InvalidArgVal", "ter:NoToken", "The requested preset token does not exist");
      if (named) it->second = name;
    }
    return "<tptz:SetPresetResponse><tptz:PresetToken>" + made + "</tptz:PresetToken></tptz:SetPresetResponse>";
  }
  if (op == "GetConfiguration") {
    std::string body = "<tptz:GetConfigurationResponse><tptz:PTZConfiguration token=\"" +
                       SoapValue(r.body, "PTZConfigurationToken") +
                       "\"><tt:Name>ptz</tt:Name><tt:UseCount>2</tt:UseCount><tt:NodeToken>node</tt:NodeToken>"
                       "<tt:DefaultAbsolutePantTiltPositionSpace>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
                       "PositionGenericSpace</tt:DefaultAbsolutePantTiltPositionSpace>";
    if (s.ptzLimits)
      body += "<tt:PanTiltLimits><tt:Range><tt:URI>http://www.onvif.org/ver10/tptz/PanTiltSpaces/"
              "PositionGenericSpace</tt:URI>" + Range("XRange", -s.panMax, s.panMax) +
              Range("YRange", -s.tiltMax, s.tiltMax) +
              "</tt:Range></tt:PanTiltLimits><tt:ZoomLimits><tt:Range><tt:URI>http://www.onvif.org/ver10/tptz/"
              "ZoomSpaces/PositionGenericSpace</tt:URI>" + Range("XRange", 0, s.zoomMax) +
              "</tt:Range></tt:ZoomLimits>";
    return body + "</tptz:PTZConfiguration></tptz:GetConfigurationResponse>";
  }
  // Brightness, contrast, saturation: their ranges and the values held.
  static const char* const kImaging[3] = {"Brightness", "Contrast", "ColorSaturation"};
  // Three ranges in the mode give each setting its own; any other count falls back to 0 up to one
  // shared maximum.
  const bool ranged = s.mode.imagingRanges.size() == 3;
  const auto range = [&](size_t i) {
    return ranged ? s.mode.imagingRanges[i] : OnvifPeerMode::ImagingRange{0, s.imagingMax};
  };
  // The index means the same setting in kImaging, imagingRanges, held and next: 0 brightness, 1
  // contrast, 2 saturation.
  float* const held[3] = {&script_.brightness, &script_.contrast, &script_.saturation};
  if (op == "GetImagingSettings") {
    // With ranges of its own a setting is told in full digits, so that a client can send back
    // exactly the value held.
    const auto text = [&](size_t i) { return ranged ? FullDigits(*held[i]) : F(*held[i]); };
    std::string exposure;
    if (s.irisOffered)
      exposure = "<tt:Exposure><tt:Mode>MANUAL</tt:Mode><tt:Iris>" + FullDigits(s.iris) + "</tt:Iris></tt:Exposure>";
    return "<timg:GetImagingSettingsResponse><timg:ImagingSettings><tt:Brightness>" + text(0) +
           "</tt:Brightness><tt:ColorSaturation>" + text(2) + "</tt:ColorSaturation><tt:Contrast>" + text(1) +
           "</tt:Contrast>" + exposure + "</timg:ImagingSettings></timg:GetImagingSettingsResponse>";
  }
  if (op == "GetOptions") {
    std::string body = "<timg:GetOptionsResponse><timg:ImagingOptions>";
    for (size_t i : {0, 2, 1})  // the schema's order: brightness, saturation, contrast
      body += Range(kImaging[i], range(i).min, range(i).max);
    if (s.irisOffered)
      body += "<tt:Exposure><tt:Mode>AUTO</tt:Mode><tt:Mode>MANUAL</tt:Mode>" + Range("Iris", s.irisMin, s.irisMax) +
              "</tt:Exposure>";
    return body + "</timg:ImagingOptions></timg:GetOptionsResponse>";
  }
  if (op == "GetMoveOptions") {
    std::string body = "<timg:GetMoveOptionsResponse><timg:MoveOptions>";
    if (s.focusMove)
      body += "<tt:Continuous>" + Range("Speed", -s.focusSpeedMax, s.focusSpeedMax) + "</tt:Continuous>";
    return body + "</timg:MoveOptions></timg:GetMoveOptionsResponse>";
  }
  if (op == "SetImagingSettings") {
    // New values are gathered in a copy and stored at the end. If the brightness is good and the
    // contrast out of range, neither changes.
    float next[3] = {s.brightness, s.contrast, s.saturation};
    for (size_t i = 0; i < 3; ++i) {
      const std::string v = SoapValue(r.body, kImaging[i]);
      if (v.empty()) continue;
      // The check below is written as "not inside the range", so it also refuses a value that
      // parses as NaN, for which every comparison is false.
      next[i] = std::strtof(v.c_str(), nullptr);
      // A strict camera changes nothing for a value outside its range.
      if (strict && !(next[i] >= range(i).min && next[i] <= range(i).max))
        return SoapPeer::Fault("ter:InvalidArgVal", "ter:SettingsInvalid", "The requested settings are incorrect");
    }
    float iris = s.iris;
    if (r.body.find("Exposure>") != std::string::npos) {
      const std::string v = SoapValue(r.body, "Iris");
      iris = std::strtof(v.c_str(), nullptr);
      // An exposure wants its mode; an iris needs the manual one.
      if (!s.irisOffered || SoapValue(r.body, "Mode") != "MANUAL" || v.empty() ||
          (strict && !(iris >= s.irisMin && iris <= s.irisMax)))
        return SoapPeer::Fault("ter:InvalidArgVal", "ter:SettingsInvalid", "The requested settings are incorrect");
    }
    // Reached once every value has passed, so image settings and iris change together. A setting
    // the request did not name gets its old value back.
    for (size_t i = 0; i < 3; ++i) *held[i] = next[i];
    script_.iris = iris;
    return "";
  }
  // The fragment comes straight from the script, so a test supplies it as finished XML.
  if (op == "GetOSDs") return "<trt:GetOSDsResponse>" + s.osds + "</trt:GetOSDsResponse>";
  if (op == "GetRules")
    return "<tan:GetRulesResponse><tan:Rule Name=\"MyMotionDetectorRule\" Type=\"tt:CellMotionDetector\">"
           "<tt:Parameters><tt:SimpleItem Name=\"ActiveCells\" Value=\"" + s.activeCells +
           "\"/></tt:Parameters></tan:Rule></tan:GetRulesResponse>";
  if (op == "GetAnalyticsModules")
    return "<tan:GetAnalyticsModulesResponse><tan:AnalyticsModule Name=\"MyCellMotionModule\" "
           "Type=\"tt:CellMotionEngine\"><tt:Parameters><tt:SimpleItem Name=\"Sensitivity\" Value=\"" +
           std::to_string(s.sensitivity) + "\"/></tt:Parameters></tan:AnalyticsModule></tan:GetAnalyticsModulesResponse>";
  return "";  // the operation's empty response
}
