/*
 * Runs one thread that accepts a client, cuts its byte stream into RTSP requests and answers them
 * in order of arrival. Serve takes the handler, or DefaultAnswer when none is set, sends what it
 * returns and then stores the request. The test thread shares the handler and the request list
 * through lock_, while Push writes straight to the socket published in conn_.
 */
#include "support/fake_rtsp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

FakeRtsp::FakeRtsp(const char* address) : address_(address) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address, &sa.sin_addr);
  socklen_t len = sizeof sa;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listen_, 4) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    close(listen_);
    listen_ = -1;
    return;
  }
  port_ = ntohs(sa.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// Serve polls for at most 50 ms at a time, so it sees stop_ soon without a wake-up descriptor; a
// handler that blocks delays the join.
FakeRtsp::~FakeRtsp() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_ >= 0) close(listen_);
}

void FakeRtsp::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handler_ = std::move(handler);
}

// extra must hold whole header lines, each ending in "\r\n", because the blank line follows
// directly.
std::string FakeRtsp::Reply(int cseq, const std::string& extra, const std::string& body, const char* status) {
  std::string r = std::string("RTSP/1.0 ") + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + extra;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

std::string FakeRtsp::DefaultAnswer(const Request& r, bool audio) {
  if (r.method == "DESCRIBE") {
    std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
    if (audio) sdp += "m=audio 0 RTP/AVP 0\r\na=control:track2\r\n";
    return Reply(r.cseq, "Content-Type: application/sdp\r\n", sdp);
  }
  if (r.method == "SETUP") {
    return Reply(r.cseq, "Transport: RTP/AVP;unicast;server_port=6000-6001\r\nSession: 12345678;timeout=60\r\n");
  }
  return Reply(r.cseq, "");
}

std::vector<FakeRtsp::Request> FakeRtsp::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

bool FakeRtsp::WaitForRequests(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

// One send call; a short count is reported as false although part of the bytes went out.
bool FakeRtsp::Push(const std::string& bytes) {
  int c = conn_.load();
  return c >= 0 && send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

void FakeRtsp::Serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    conn_ = c;
    std::string held;
    while (!stop_) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      char buf[8192];
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      held.append(buf, n);
      // One recv may bring half a request or several. Only complete ones are taken from held; the
      // rest waits for more bytes.
      for (;;) {
        size_t end = held.find("\r\n\r\n");
        if (end == std::string::npos) break;
        size_t size = end + 4;
        size_t cl = held.find("Content-Length:");
        // The length counts only when the header stands before the blank line, not inside a body;
        // 15 is the length of "Content-Length:".
        if (cl != std::string::npos && cl < end) size += atoi(held.c_str() + cl + 15);
        if (held.size() < size) break;
        Request r;
        r.text = held.substr(0, size);
        held.erase(0, size);
        r.method = r.text.substr(0, r.text.find(' '));
        size_t at = r.text.find("CSeq: ");
        if (at != std::string::npos) r.cseq = atoi(r.text.c_str() + at + 6);
        Handler h;
        {
          std::lock_guard<std::mutex> hold(lock_);
          h = handler_;
        }
        std::string answer = h ? h(r) : DefaultAnswer(r, false);
        if (!answer.empty()) send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        std::lock_guard<std::mutex> hold(lock_);
        // Stored after the send, so WaitForRequests returns only when the handler has run; inside
        // the handler, Requests() does not yet show the current one.
        requests_.push_back(r);
        changed_.notify_all();
      }
    }
    // Cleared before the close, so a later Push finds -1 and not a number the system may have
    // given to another descriptor.
    conn_ = -1;
    close(c);
  }
}
