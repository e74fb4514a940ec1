#pragma once
// An in-process UDP relay on loopback between two endpoints A and B that
// drops, duplicates, delays and reorders datagrams with a fixed seed. A sends
// to port_a(), B to port_b(); each side's address is set by the test or
// learned from the first datagram that side sends. Stops with its destructor.
#include <atomic>
#include <cstdint>
#include <thread>

struct RelayOptions {
  double loss = 0;        // probability a datagram is dropped
  double duplicate = 0;   // probability it is sent twice
  double reorder = 0;     // probability it is held back behind later ones
  int delay_ms = 0;       // fixed one-way delay
  int jitter_ms = 0;      // plus uniform 0..jitter
  uint32_t seed = 1;
};

class LossyRelay {
 public:
  explicit LossyRelay(const RelayOptions& options);
  ~LossyRelay();
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  uint16_t port_a() const { return port_a_; }
  uint16_t port_b() const { return port_b_; }
  // Where datagrams for each side go (127.0.0.1); before the first datagram.
  void SetPeerA(uint16_t port) { peer_a_.store(port); }
  void SetPeerB(uint16_t port) { peer_b_.store(port); }
  // 1.0 cuts the path; any thread.
  void SetLoss(double loss) { loss_permille_.store(static_cast<int>(loss * 1000)); }

  uint64_t forwarded() const { return forwarded_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  void Run();

  RelayOptions options_;
  int sock_a_ = -1;
  int sock_b_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_a_ = 0;
  uint16_t port_b_ = 0;
  std::atomic<uint16_t> peer_a_{0};
  std::atomic<uint16_t> peer_b_{0};
  std::atomic<int> loss_permille_{0};
  std::atomic<uint64_t> forwarded_{0};
  std::atomic<uint64_t> dropped_{0};
  std::thread thread_;
};

// The local port of a socket.
uint16_t LocalPortOf(int fd);
