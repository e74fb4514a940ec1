/*
 * Listens on a loopback TCP port and plays the camera side of RTSP for tests, with one thread per
 * accepted connection. Accept starts Serve for a new socket; Serve cuts the incoming bytes into
 * requests, gets the reply text from Answer and sends it, and PLAY can start a Replay thread that
 * writes captured media to the same socket. The test thread scripts replies and reads results
 * through the public methods, sharing state under lock_ and woken through changed_. A scripted
 * reply must be set before its command arrives, because Answer looks it up at that moment.
 */
#include "fake_camera_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "fake_rtsp.h"

namespace {
// Until all is out or the peer has gone.
void SendAll(int c, const std::string& bytes) {
  // send may take only part of the buffer: if 600 of 1000 bytes go out, the next round sends the
  // other 400. MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that would
  // end the test process.
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}
}  // namespace

FakeCameraHost::FakeCameraHost() : FakeCameraHost(Profile()) {}

FakeCameraHost::FakeCameraHost(Profile profile) : profile_(std::move(profile)) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, profile_.address.c_str(), &a.sin_addr);
  bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_, 8);
  // sin_port was left zero, so the system picked a free port; getsockname reads it back for
  // port().
  socklen_t n = sizeof a;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// The loops notice stop_ after at most one 50 ms poll. The acceptor is joined first, so no thread
// can be added to servers_ after the swap.
FakeCameraHost::~FakeCameraHost() {
  stop_ = true;
  acceptor_.join();
  // Joined outside lock_, because Serve takes that lock on its way out and would otherwise
  // deadlock with this join.
  std::vector<std::thread> servers;
  {
    std::lock_guard<std::mutex> hold(lock_);
    servers.swap(servers_);
  }
  for (std::thread& t : servers) t.join();
  close(listen_);
}

void FakeCameraHost::SetCmdReply(const std::string& command, const std::string& body) {
  std::lock_guard<std::mutex> hold(lock_);
  replies_[command] = body;
}

// The command is still recorded, but gets no answer, even if SetCmdReply also has a body for it.
void FakeCameraHost::SetSilent(const std::string& command) {
  std::lock_guard<std::mutex> hold(lock_);
  silent_[command] = true;
}

std::vector<std::string> FakeCameraHost::Commands() const {
  std::lock_guard<std::mutex> hold(lock_);
  return commands_;
}

// Counts since construction, not since this call; false on timeout.
bool FakeCameraHost::WaitForCommands(size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return commands_.size() >= n; });
}

int FakeCameraHost::Playing() const {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& [c, played] : playing_) n += played ? 1 : 0;
  return n;
}

// Waits for exactly n, so 0 can be used to wait for streams to end. The count is repeated here
// because Playing() would lock lock_ a second time.
bool FakeCameraHost::WaitForPlaying(int n, int timeoutMs) const {
  std::unique_lock<std::mutex> hold(lock_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
    int k = 0;
    for (const auto& [c, played] : playing_) k += played ? 1 : 0;
    return k == n;
  });
}

int FakeCameraHost::Push(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  int n = 0;
  for (const auto& [c, played] : playing_) {
    if (played && send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()))
      ++n;
  }
  return n;
}

void FakeCameraHost::Accept() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    // Held until both the map entry and the thread are stored, so Serve cannot mark or erase the
    // socket before it is registered.
    std::lock_guard<std::mutex> hold(lock_);
    playing_[c] = false;
    servers_.emplace_back([this, c] { Serve(c); });
  }
}

void FakeCameraHost::Replay(int c, const std::atomic<bool>& done) {
  // At the capture's own pace (RTP time stamps, 90 kHz), as a camera sends.
  const std::string& m = profile_.media;
  const auto start = std::chrono::steady_clock::now();
  uint32_t first = 0;
  for (size_t at = 0; at + 12 <= m.size() && !stop_ && !done;) {
    // Each frame is a 4-byte prefix, whose last two bytes are the big-endian length, then the
    // packet. Bytes 0x05 0x78 give 1400, so the next frame starts 1404 bytes on. A truncated frame
    // ends the replay.
    const size_t len = (static_cast<uint8_t>(m[at + 2]) << 8) | static_cast<uint8_t>(m[at + 3]);
    if (len < 8 || at + 4 + len > m.size()) break;
    uint32_t ts = 0;
    for (int i = 0; i < 4; ++i) ts = (ts << 8) | static_cast<uint8_t>(m[at + 8 + i]);
    if (at == 0) first = ts;
    // 90 ticks are one millisecond: a difference of 3600 gives 40 ms after start. The 32-bit
    // unsigned subtraction survives a time stamp wrap, and measuring from start keeps delays from
    // adding up.
    std::this_thread::sleep_until(start + std::chrono::microseconds((ts - first) / 90ull * 1000ull));
    {
      std::lock_guard<std::mutex> hold(send_lock_);
      SendAll(c, m.substr(at, 4 + len));
    }
    at += 4 + len;
  }
}

void FakeCameraHost::Serve(int c) {
  std::string held;
  std::atomic<bool> done{false};
  std::thread replay;
  bool pairing = false;  // pairWithCommand armed on this connection
  std::string heldCommand, heldOther;
  while (!stop_) {
    pollfd q{c, POLLIN, 0};
    if (poll(&q, 1, 50) <= 0) continue;
    char buf[8192];
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    held.append(buf, static_cast<size_t>(n));
    for (;;) {
      // TCP may split or join requests, so held keeps the bytes until a whole one is there.
      size_t end = held.find("\r\n\r\n");
      if (end == std::string::npos) break;
      size_t size = end + 4;
      size_t cl = held.find("Content-Length:");
      // The cl < end test ignores a Content-Length found in a body or a later request. With the
      // blank line at 80 and a length of 20, the request is 84 + 20 = 104 bytes.
      if (cl != std::string::npos && cl < end) size += static_cast<size_t>(atoi(held.c_str() + cl + 15));
      if (held.size() < size) break;
      std::string text = held.substr(0, size);
      held.erase(0, size);
      const std::string method = text.substr(0, text.find(' '));
      size_t at = text.find("CSeq: ");
      const int cseq = at != std::string::npos ? atoi(text.c_str() + at + 6) : -1;
      std::string answer = Answer(c, method, cseq, text, text.substr(end + 4));
      if (method == "DESCRIBE") pairing = !profile_.pairWithCommand.empty();
      const bool paired = method == "CMD" || method == profile_.pairWithCommand;
      bool released = false;
      // The first of the two answers is stored and nothing is sent; the second completes the pair,
      // and both leave as one string.
      if (pairing && paired && !answer.empty()) {
        std::string& mine = method == "CMD" ? heldCommand : heldOther;
        mine = answer;
        answer.clear();
        if (!heldCommand.empty() && !heldOther.empty()) {
          answer = profile_.commandAnswerFirst ? heldCommand + heldOther : heldOther + heldCommand;
          pairing = false;
          released = true;
        }
      }
      if (!answer.empty()) {
        std::lock_guard<std::mutex> hold(send_lock_);
        SendAll(c, answer);
      }
      if (method == "PLAY" && !profile_.media.empty() && !replay.joinable())
        replay = std::thread([this, c, &done] { Replay(c, done); });
      // An empty answer means PLAY was held back for pairing; the connection then counts as
      // playing only once the pair is released.
      if ((method == "PLAY" && !answer.empty()) || (released && profile_.pairWithCommand == "PLAY")) {
        // Marked once the answer is out: media pushed after it follows the answer.
        std::lock_guard<std::mutex> hold(lock_);
        playing_[c] = true;
        changed_.notify_all();
      }
    }
  }
  done = true;
  if (replay.joinable()) replay.join();  // before the descriptor can be reused
  // Erasing and closing under one lock keeps Push off a closed descriptor, and a reused number
  // cannot be registered before the old entry is gone.
  std::lock_guard<std::mutex> hold(lock_);
  playing_.erase(c);
  close(c);
  changed_.notify_all();
}

// An empty result means that nothing is sent. The checks run in order, so "missing" wins over a
// profile's SDP.
std::string FakeCameraHost::Answer(int /*c*/, const std::string& method, int cseq, const std::string& text,
                                   const std::string& body) {
  if (method == "DESCRIBE" && text.find("missing") != std::string::npos) {
    return FakeRtsp::Reply(cseq, "", "", "404 Not Found");
  }
  if (method == "DESCRIBE" && !profile_.sdp.empty()) {
    return FakeRtsp::Reply(cseq, "Content-Type: application/sdp\r\n", profile_.sdp);
  }
  if (method == "SETUP" && !profile_.media.empty()) {
    // The replay is interleaved: the client's own transport is confirmed.
    const size_t at = text.find("Transport:");
    // The copy starts right after the colon and keeps the leading space, so the line is echoed
    // unchanged.
    const std::string transport =
        at == std::string::npos ? "RTP/AVP/TCP;unicast;interleaved=0-1" : text.substr(at + 10, text.find("\r\n", at) - at - 10);
    return FakeRtsp::Reply(cseq, "Transport:" + transport + "\r\nSession: 12345678;timeout=60\r\n");
  }
  if (method == "GET_PARAMETER" && !profile_.getParameterBody.empty()) {
    return FakeRtsp::Reply(cseq, "", profile_.getParameterBody);
  }
  if (method != "CMD") {
    FakeRtsp::Request r;
    r.method = method;
    r.cseq = cseq;
    return FakeRtsp::DefaultAnswer(r, false);
  }
  std::string cmd = body;
  // Drops the closing line break, so "version -act list\r\n" matches the plain command text.
  if (cmd.size() >= 2) cmd.resize(cmd.size() - 2);
  auto reply = [cseq](const std::string& b) {
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) +
           "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n\r\n" + b;
  };
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Recorded before the silent check, so WaitForCommands also sees unanswered commands. Scripted
    // replies come before the built-in ones below and so override them.
    commands_.push_back(cmd);
    changed_.notify_all();
    if (silent_.count(cmd) != 0) return "";
    auto it = replies_.find(cmd);
    if (it != replies_.end()) return reply(it->second);
  }
  if (cmd == "version -act list") return reply("[Success]qxpver=" + profile_.version + ";");
  if (cmd == "authen -act list") return reply("[Success]enable=1;");
  if (cmd == "authmode -act list") return reply("[Success]mode=1;realm=cam;");
  if (cmd == "userpasswd -act list") return reply("[Success]user0=admin;passwd0=secret;group0=1;");
  if (cmd == "showweb -act list") return reply("[Success]" + profile_.showweb);
  if (cmd == "devvecfg -act list") return reply("[Success]gnum=2;");
  return reply("[Success]");
}
