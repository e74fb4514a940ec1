#pragma once
// A UDP peer on 127.0.0.1 at a port the system picks (or where its options
// say), standing in for the devices a finder searches: it keeps what it
// receives and who sent it, sends on request, and can answer every search by
// itself from a thread of its own.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A UDP socket bound to 127.0.0.1 at a port the system picks (socket type
// flags such as SOCK_NONBLOCK in extraFlags); -1 when none could be made.
int BindLoopbackUdp(int extraFlags, int* port);

// One datagram from a non-blocking socket (a finder's), as its owner reads it
// when the socket turned readable; empty when none came within ms.
std::string ReadDatagram(int fd, int ms = 5000);

class UdpPeer {
 public:
  struct Options {
    std::string address = "127.0.0.1";
    int port = 0;  // 0: the system picks
    bool reuseAddress = false;
    // Joins this multicast group on the interface of that address when set.
    std::string group, groupInterface;
    // Each datagram's destination address and the kernel's arrival time are
    // kept too (a late reader thread cannot shift the time).
    bool packetInfo = false;
  };
  // A datagram the answering thread answered.
  struct Datagram {
    std::string text;
    std::string from;
    std::string to;  // with packetInfo: the destination address of its header
    std::chrono::nanoseconds at{0};  // with packetInfo
  };

  UdpPeer() : UdpPeer(Options()) {}
  explicit UdpPeer(const Options& options);
  // Stops the answering thread (if any), then closes the socket.
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // False when the socket could not be made, bound or joined to its group.
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // One datagram already waiting: true and its text (and sender); false at once
  // when none is. Not while answering.
  bool TryReceive(std::string* text, sockaddr_in* from = nullptr);
  // The next datagram within ms, empty when none came. Not while answering.
  std::string Receive(sockaddr_in* from = nullptr, int ms = 5000);
  // True when no datagram is waiting.
  bool Quiet();
  void SendTo(int port, const std::string& text);

  // From now on every datagram that begins with prefix ("" : every one) is
  // answered with the answer, to its sender, from the peer's own thread.
  void AnswerEach(const std::string& prefix, const std::string& answer);
  // Datagrams the answering thread answered so far.
  int Answered() const { return answered_.load(); }
  std::vector<Datagram> Answers() const;
  // True once n datagrams were answered; false when not within ms.
  bool WaitForAnswered(size_t n, int ms = 5000);

 private:
  void AnswerLoop();
  // One waiting datagram (poll first); false when none could be read.
  bool Read(Datagram* d, sockaddr_in* from);

  int fd_ = -1;
  int port_ = 0;
  bool ok_ = false;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Datagram> answers_;  // guarded by mu_
  std::string prefix_, answer_;  // set before the thread starts
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};
