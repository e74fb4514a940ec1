/*
 * Passes bytes both ways between clients and a server, with one thread doing all the socket work
 * in a poll loop. The public methods only set or read atomics, which that thread looks at on its
 * next round, so a change takes effect shortly after the call returns. The upstream port must be
 * set before a client connects, or its connection is closed at once.
 */
#pragma once
// Test helper: a loopback TCP relay on a port of its own to a server port that
// can change; it can hold the server's bytes back and cut every link.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

namespace devtest {

class Relay {
 public:
  Relay() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `a` is still zero, so the kernel picks a free one; getsockname below reads it
    // back.
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listen_, 8);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, since the loop uses the listening socket at once.
    thread_ = std::thread([this] { Loop(); });
  }
  ~Relay() {
    stop_ = true;
    // Joined before any descriptor is closed, because the loop may still be using them.
    thread_.join();
    for (auto& l : links_) {
      close(l.first);
      close(l.second);
    }
    close(listen_);
  }
  int port() const { return port_; }
  void SetUpstream(int port) { upstream_ = port; }
  void Hold(bool hold) { hold_ = hold; }
  void CutAll() { cut_ = true; }
  int accepted() const { return accepted_.load(); }

 private:
  void Loop() {
    std::vector<char> buf(65536);
    while (!stop_) {
      // The exchange clears the request as it is read, so one `CutAll` cuts once and later clients
      // are served again.
      if (cut_.exchange(false)) {
        for (auto& l : links_) {
          close(l.first);
          close(l.second);
        }
        links_.clear();
      }
      std::vector<pollfd> fds{{listen_, POLLIN, 0}};
      for (auto& l : links_) {
        fds.push_back({l.first, POLLIN, 0});
        // While held, the server's socket is not watched for data, so its bytes wait in the
        // kernel; the client's bytes still go through.
        fds.push_back({l.second, static_cast<short>(hold_ ? 0 : POLLIN), 0});
      }
      // The 10 ms limit lets an idle loop notice a stop, cut or hold.
      if (poll(fds.data(), fds.size(), 10) <= 0) continue;
      if (fds[0].revents & POLLIN) Accept();
      std::vector<size_t> dead;
      // Link i has its entries at 1 + 2i and 2 + 2i. `Accept` may just have added a link that has
      // no entries yet: with one polled link `fds` holds 3, so index 1 fails the test (4 < 3) and
      // waits for the next round.
      for (size_t i = 0; i < links_.size() && 1 + 2 * i + 1 < fds.size(); ++i) {
        auto [client, server] = links_[i];
        bool ok = true;
        if (fds[1 + 2 * i].revents) ok = Pump(client, server, buf);
        if (ok && fds[2 + 2 * i].revents) ok = Pump(server, client, buf);
        if (!ok) dead.push_back(i);
      }
      // Erased from the back, so the indexes still to come stay right.
      for (auto it = dead.rbegin(); it != dead.rend(); ++it) {
        close(links_[*it].first);
        close(links_[*it].second);
        links_.erase(links_.begin() + static_cast<long>(*it));
      }
    }
  }
  void Accept() {
    int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Counted before the server is tried, so clients turned away count as well.
    ++accepted_;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(upstream_.load()));
    if (upstream_.load() == 0 || connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(server);
      close(client);
      return;
    }
    links_.emplace_back(client, server);
  }
  static bool Pump(int from, int to, std::vector<char>& buf) {
    ssize_t n = recv(from, buf.data(), buf.size(), MSG_DONTWAIT);
    // Zero means the sender closed and ends the link; having nothing to read just now does not.
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
    ssize_t off = 0;
    while (off < n) {
      // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
      // into an error instead of a SIGPIPE that would end the test process.
      ssize_t w = send(to, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
      if (w <= 0) return false;
      off += w;
    }
    return true;
  }
  int listen_ = -1;
  int port_ = 0;
  std::atomic<int> upstream_{0};
  std::atomic<bool> hold_{false}, cut_{false}, stop_{false};
  std::atomic<int> accepted_{0};
  std::vector<std::pair<int, int>> links_;  // the relay thread only
  std::thread thread_;
};

}  // namespace devtest
