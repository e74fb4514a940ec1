/*
 * Serves canned SOAP answers over plain HTTP. The constructor opens the listening socket and
 * starts the accept loop, which gives each connection a thread that reads one request, records it,
 * waits while answers are held, replies and closes. The lists, counters and flags that these
 * threads share with the test are guarded by one mutex. Shutdown depends on its order: the stop
 * flag and the socket shutdowns come first, then the two wake-ups, then the accept thread is
 * joined before the connection threads.
 */
#include "soap_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A handler's answer is pasted in after this head, so it can use just the prefixes declared here.
// The default answer repeats the request's own prefix and needs it to be among them too.
constexpr char kEnvelopeHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:tt=\"http://www.onvif.org/ver10/schema\" xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
    "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
    "xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\" xmlns:tan=\"http://www.onvif.org/ver20/analytics/wsdl\" "
    "xmlns:tev=\"http://www.onvif.org/ver10/events/wsdl\" xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\">"
    "<SOAP-ENV:Body>";
constexpr char kEnvelopeTail[] = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
constexpr char kFaultBody[] =
    "<SOAP-ENV:Fault><SOAP-ENV:Code><SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value></SOAP-ENV:Code>"
    "<SOAP-ENV:Reason><SOAP-ENV:Text xml:lang=\"en\">Not Authorized</SOAP-ENV:Text></SOAP-ENV:Reason>"
    "</SOAP-ENV:Fault>";

bool SendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // One send may take only part of the text, hence the loop. The flag turns a client that has
    // gone into an error return instead of SIGPIPE.
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads one HTTP request with a Content-Length body; false when the peer
// went or the request is not one.
bool ReadRequest(int fd, std::string* head, std::string* body) {
  std::string data;
  char buf[4096];
  size_t headEnd;
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
  }
  *head = data.substr(0, headEnd);
  // Lowering the case keeps the length, so an offset found in this copy is valid in the original
  // head. The 15 is the length of "content-length:".
  std::string lower = *head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const size_t cl = lower.find("content-length:");
  if (cl == std::string::npos) return false;
  const size_t length = strtoul(head->c_str() + cl + 15, nullptr, 10);
  *body = data.substr(headEnd + 4);
  // The read that completed the head may already have brought part or all of the body.
  while (body->size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// "<tds:GetDeviceInformation ..." after the Body tag: prefix and local name.
void OperationOf(const std::string& body, std::string* prefix, std::string* name) {
  size_t at = body.find(":Body>");
  if (at == std::string::npos) at = body.find("<Body>");
  if (at == std::string::npos) return;
  at = body.find('<', at);
  if (at == std::string::npos) return;
  const size_t end = body.find_first_of(" />", at + 1);
  const std::string tag = body.substr(at + 1, end - at - 1);
  const size_t colon = tag.find(':');
  *prefix = colon == std::string::npos ? "" : tag.substr(0, colon);
  *name = colon == std::string::npos ? tag : tag.substr(colon + 1);
}

}  // namespace

// The port is left at zero for the system to choose, and getsockname reads the choice back. If any
// step fails, port() stays 0 and no thread is started.
SoapPeer::SoapPeer(Handler handler) : handler_(std::move(handler)) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 64) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
    return;
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

SoapPeer::~SoapPeer() {
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    // Ends a recv that a connection thread is blocked in. Serve removes and closes its descriptor
    // under the same lock, so no number in this list can already belong to another socket.
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  if (wake_[1] >= 0 && write(wake_[1], "x", 1) < 0) {
  }
  // Once the accept loop has ended, servers_ can no longer grow.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The threads are joined from a local list because each takes mu_ once more before it ends;
    // joining with the lock held would deadlock.
    servers.swap(servers_);
  }
  for (std::thread& t : servers) t.join();
  for (int fd : {listen_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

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

std::vector<SoapRequest> SoapPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

int SoapPeer::Waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

int SoapPeer::MaxOpenOnPath(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = maxOpen_.find(path);
  return it == maxOpen_.end() ? 0 : it->second;
}

void SoapPeer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    // The destructor may have run its shutdowns between the poll and this lock. A connection added
    // now would miss them, and its thread could block in recv for good.
    if (stop_) {
      close(fd);
      return;
    }
    clients_.push_back(fd);
    servers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void SoapPeer::Serve(int fd) {
  std::string head, body;
  while (ReadRequest(fd, &head, &body)) {
    SoapRequest req;
    const size_t sp = head.find(' ');
    req.path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    req.body = body;
    std::string prefix;
    OperationOf(body, &prefix, &req.operation);
    {
      std::unique_lock<std::mutex> lock(mu_);
      requests_.push_back(req);
      int& open = ++open_[req.path];
      // The count passes 1 only while answers are held: otherwise the wait below returns without
      // letting go of the lock, and the count drops again at once.
      maxOpen_[req.path] = std::max(maxOpen_[req.path], open);
      ++waiting_;
      cv_.wait(lock, [&] { return !held_ || stop_; });
      --waiting_;
      --open_[req.path];
      if (stop_) break;
    }
    // Runs without the lock, so a handler may call Requests() or Hold().
    std::string answer = handler_ ? handler_(req) : "";
    if (answer.empty()) answer = "<" + prefix + ":" + req.operation + "Response/>";
    const bool fault = answer == kFault;
    const std::string envelope = kEnvelopeHead + (fault ? std::string(kFaultBody) : answer) + kEnvelopeTail;
    const std::string reply = std::string(fault ? "HTTP/1.1 500 Internal Server Error" : "HTTP/1.1 200 OK") +
                              "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
                              std::to_string(envelope.size()) + "\r\nConnection: close\r\n\r\n" + envelope;
    SendAll(fd, reply);
    break;  // one request per connection, as every job opens its own
  }
  std::lock_guard<std::mutex> lock(mu_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
  close(fd);
}
