/*
 * Relays datagrams between two loopback sockets on one thread. What arrives on one side may be
 * dropped at once; otherwise one or two copies are queued, each with its own due time, and leave
 * through the other side's socket when due. Peer ports and the loss rate are atomics because the
 * test may change them while the thread runs, and a pipe wakes the thread for shutdown.
 */
#include "support/lossy_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The socket must not block: Run reads until recvfrom fails, and a blocking read would hold up
// every queued datagram.
int BoundUdp() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int big = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  return fd;
}

struct Pending {
  Clock::time_point due;
  uint64_t order;
  bool to_b;
  std::string bytes;
  // With std::greater this puts the earliest due datagram on top; equal times leave in order of
  // arrival.
  bool operator>(const Pending& o) const { return due != o.due ? due > o.due : order > o.order; }
};

}  // namespace

uint16_t LocalPortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

LossyRelay::LossyRelay(const RelayOptions& options) : options_(options) {
  sock_a_ = BoundUdp();
  sock_b_ = BoundUdp();
  port_a_ = LocalPortOf(sock_a_);
  port_b_ = LocalPortOf(sock_b_);
  // Kept in thousandths, so a loss of 0.25 becomes 250.
  loss_permille_.store(static_cast<int>(options.loss * 1000));
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  // Started last, since Run uses the sockets and the pipe right away.
  thread_ = std::thread([this] { Run(); });
}

LossyRelay::~LossyRelay() {
  char c = 1;
  // The byte ends the poll in Run early; the descriptors are closed only after the join, when
  // nothing polls them.
  if (write(wake_[1], &c, 1) < 0) {
  }
  thread_.join();
  close(sock_a_);
  close(sock_b_);
  close(wake_[0]);
  close(wake_[1]);
}

void LossyRelay::Run() {
  std::mt19937 rng(options_.seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
  uint64_t order = 0;
  char buf[65536];
  for (;;) {
    int wait_ms = 50;
    if (!queue.empty()) {
      // The cast cuts off fractions: with 0.6 ms left the wait is 0, and the loop polls again
      // until the datagram is due.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.top().due - Clock::now()).count();
      wait_ms = left < 0 ? 0 : static_cast<int>(left);
    }
    pollfd fds[3] = {{sock_a_, POLLIN, 0}, {sock_b_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 3, wait_ms);
    if (fds[2].revents != 0) return;
    for (int side = 0; side < 2; ++side) {
      if ((fds[side].revents & POLLIN) == 0) continue;
      for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(fds[side].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) break;
        std::atomic<uint16_t>& self = side == 0 ? peer_a_ : peer_b_;
        // Only an unset port is learned, so one given by the test stays.
        if (self.load() == 0) self.store(ntohs(from.sin_port));
        // The coin is below 1, so 0 drops nothing and 1000 drops everything.
        if (coin(rng) * 1000 < loss_permille_.load()) {
          ++dropped_;
          continue;
        }
        int copies = coin(rng) < options_.duplicate ? 2 : 1;
        // Each copy draws its own delay, so duplicates can arrive apart.
        for (int c = 0; c < copies; ++c) {
          int delay = options_.delay_ms;
          if (options_.jitter_ms > 0) delay += static_cast<int>(coin(rng) * options_.jitter_ms);
          // With delay_ms 10 this adds 23 ms, 33 in all before jitter; the 3 holds a datagram back
          // even when delay_ms is 0.
          if (coin(rng) < options_.reorder) delay += 2 * options_.delay_ms + 3;
          queue.push({Clock::now() + std::chrono::milliseconds(delay), order++, side == 0,
                      std::string(buf, static_cast<size_t>(n))});
        }
      }
    }
    while (!queue.empty() && queue.top().due <= Clock::now()) {
      const Pending& p = queue.top();
      uint16_t port = p.to_b ? peer_b_.load() : peer_a_.load();
      // With no known receiver the datagram is discarded and counted neither as forwarded nor as
      // dropped.
      if (port != 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        // Sent from the receiver's own relay socket, so the source port it sees is the one it
        // sends to.
        int fd = p.to_b ? sock_b_ : sock_a_;
        sendto(fd, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++forwarded_;
      }
      queue.pop();
    }
  }
}
