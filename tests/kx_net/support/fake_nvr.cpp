/*
 * Plays an NVR's end of the control channel on a background thread, so a test can script the
 * answers and inspect the requests. Run accepts a connection and passes it to Serve, which reads a
 * frame with ReadExact, stores it, picks the login script or the handler, and sends the result
 * with SendSteps. The test thread sets the script and reads the results under lock_, and arrived_
 * wakes its waits. The wake pipe is polled beside each socket, so the destructor can interrupt a
 * blocked thread.
 */
#include "support/fake_nvr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

// The port is left at zero, so bind takes a free one and getsockname reads it back. listen_ is set
// only after these calls succeed, which keeps ok() false on failure; the thread starts last
// because Run uses listen_.
FakeNvr::FakeNvr(const char* address) : address_(address) {
  if (pipe2(wake_, O_CLOEXEC) != 0) return;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  inet_pton(AF_INET, address, &sin.sin_addr);
  socklen_t len = sizeof sin;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    close(fd);
    return;
  }
  port_ = ntohs(sin.sin_port);
  listen_ = fd;
  thread_ = std::thread([this] { Run(); });
}

// No thread reads the byte out of the pipe, so it stays readable and wakes each poll. The accept
// thread is joined first because it alone adds to servers_, and the descriptors are closed once no
// thread polls them.
FakeNvr::~FakeNvr() {
  stop_ = true;
  if (wake_[1] >= 0) {
    char c = 1;
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (std::thread& t : servers_) t.join();
  if (listen_ >= 0) close(listen_);
  for (int fd : wake_)
    if (fd >= 0) close(fd);
}

void FakeNvr::SetKeepAlive(uint32_t seconds) {
  std::lock_guard<std::mutex> hold(lock_);
  keepAlive_ = seconds;
}

void FakeNvr::SetLogin(Login mode, uint32_t sessionId) {
  std::lock_guard<std::mutex> hold(lock_);
  login_ = mode;
  sessionId_ = sessionId;
}

void FakeNvr::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> hold(lock_);
  handler_ = std::move(handler);
}

std::vector<FakeNvr::Request> FakeNvr::Requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

// The count covers logins and all connections; if it is already reached the call returns at once,
// and a time-out gives false.
bool FakeNvr::WaitForRequests(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return requests_.size() >= n; });
}

bool FakeNvr::WaitForAnswers(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return answers_ >= n; });
}

std::string FakeNvr::Frame(uint16_t command, uint16_t result, const std::string& body,
                           int64_t bodyLength, uint32_t sessionId) {
  ncp::FrameHeader h;
  h.sessionId = sessionId;
  h.command = command;
  h.result = result;
  // With body "abc" and bodyLength 10 the header announces 10 bytes but 3 follow; -1 would
  // announce 3.
  h.bodyLength = static_cast<uint32_t>(bodyLength >= 0 ? bodyLength : static_cast<int64_t>(body.size()));
  uint8_t head[ncp::kHeaderSize];
  ncp::WriteHeader(head, h);
  return std::string(reinterpret_cast<char*>(head), sizeof head) + body;
}

std::string FakeNvr::Reply(const Request& r, size_t size, uint16_t result) {
  std::string body(size, '\0');
  // Size 3 gives 1, 2, 3; the values wrap, so the 256th byte is 0.
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i + 1);
  return Frame(static_cast<uint16_t>(r.header.command + 1), result, body);
}

void FakeNvr::Run() {
  while (!stop_) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || fds[1].revents != 0) continue;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    if (together_) {
      servers_.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
      });
      continue;
    }
    Serve(fd);
    close(fd);
  }
}

bool FakeNvr::ReadExact(int fd, void* out, size_t n) {
  char* p = static_cast<char*>(out);
  size_t got = 0;
  while (got < n) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || fds[1].revents != 0) return false;
    ssize_t r = recv(fd, p + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool FakeNvr::SendSteps(int fd, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    size_t sent = 0;
    while (sent < s.bytes.size()) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0 || fds[1].revents != 0) return false;
      // A full socket buffer must not block here, where the wake pipe would go unseen; EAGAIN
      // leads back to the poll instead.
      ssize_t w = send(fd, s.bytes.data() + sent, s.bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (w <= 0) return false;
      sent += static_cast<size_t>(w);
    }
    // A pause in the fake peer only, so the client sees the parts apart.
    if (s.pauseAfter) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (s.closeAfter) return false;
  }
  return true;
}

void FakeNvr::Serve(int fd) {
  bool loggedIn = false;
  while (!stop_) {
    uint8_t head[ncp::kHeaderSize];
    if (!ReadExact(fd, head, sizeof head)) return;
    Request r;
    ncp::ReadHeader(head, sizeof head, &r.header);
    if (r.header.bodyLength > (1u << 20)) return;
    r.body.resize(r.header.bodyLength);
    if (r.header.bodyLength > 0 && !ReadExact(fd, r.body.data(), r.body.size())) return;
    Login mode;
    uint32_t session;
    uint32_t keepAlive;
    Handler handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(r);
      arrived_.notify_all();
      mode = login_;
      session = sessionId_;
      keepAlive = keepAlive_;
      // Copied so that it runs without lock_; a handler may then call Requests() or SetHandler
      // without a deadlock.
      handler = handler_;
    }
    std::vector<Step> steps;
    // The first frame of a connection is taken as the login, whatever its command. kSilent still
    // marks it as done, so the next frame goes to the handler.
    if (!loggedIn) {
      loggedIn = true;
      if (mode == Login::kClose) return;
      if (mode == Login::kSilent) continue;
      std::string body(ncp::kLoginReplySize, '\0');
      body[0] = 1;
      body[1] = 4;
      ncp::PutU32(reinterpret_cast<uint8_t*>(body.data()) + 4, session);
      ncp::PutU32(reinterpret_cast<uint8_t*>(body.data()) + 8, keepAlive);
      steps.push_back({Frame(ncp::NVR_CMD_LOGIN_REQ + 1, mode == Login::kRefuse ? 1 : 0, body)});
    } else if (handler) {
      steps = handler(r);
    } else {
      steps.push_back({Reply(r, 0)});
    }
    bool open = SendSteps(fd, steps);
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Counted after the send, also when a step closed the connection; kSilent and kClose logins
      // do not get here.
      ++answers_;
      arrived_.notify_all();
    }
    if (!open) return;
  }
}
