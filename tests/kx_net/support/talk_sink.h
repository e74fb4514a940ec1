#pragma once
// A TCP sink for talk tests: accepts on one address and keeps every byte of
// the latest connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace talktest {

// Accepts connections on one address and keeps every byte of the latest.
class Sink {
 public:
  // rcvbuf > 0: a small receive buffer, so that a stalled reader fills the
  // sender quickly.
  Sink(const char* address, unsigned short port, int rcvbuf = 0) {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    int on = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    m_ok = bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(m_listen, 4) == 0;
    socklen_t len = sizeof a;
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~Sink() {
    m_stop = true;
    m_thread.join();
    if (m_peer >= 0) close(m_peer);
    close(m_listen);
  }
  bool Ok() const { return m_ok; }
  unsigned short Port() const { return m_port; }
  int Accepted() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_accepted;
  }
  std::vector<uint8_t> Data() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_data;
  }
  bool WaitBytes(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_data.size() >= n; });
  }
  bool WaitAccepted(int n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_accepted >= n; });
  }
  // Closes the current connection; the next one starts a fresh stream.
  void Hangup() { m_hangup = true; }
  // Stops reading, so that the sender's buffers fill.
  void Stall() { m_stall = true; }

 private:
  void Run() {
    uint8_t buf[8192];
    while (!m_stop) {
      if (m_hangup.exchange(false) && m_peer >= 0) {
        close(m_peer);
        m_peer = -1;
      }
      pollfd p[2] = {{m_listen, POLLIN, 0}, {m_stall ? -1 : m_peer, POLLIN, 0}};
      if (poll(p, m_peer >= 0 ? 2 : 1, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        int s = accept(m_listen, nullptr, nullptr);
        if (m_peer >= 0) close(m_peer);
        m_peer = s;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.clear();
        ++m_accepted;
        m_cv.notify_all();
        continue;
      }
      if (m_peer >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
        ssize_t n = recv(m_peer, buf, sizeof buf, 0);
        if (n <= 0) {
          close(m_peer);
          m_peer = -1;
          continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data.insert(m_data.end(), buf, buf + n);
        m_cv.notify_all();
      }
    }
  }

  int m_listen = -1;
  int m_peer = -1;
  bool m_ok = false;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_hangup{false};
  std::atomic<bool> m_stall{false};
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_accepted = 0;
  std::vector<uint8_t> m_data;
  std::thread m_thread;
};

}  // namespace talktest
