#pragma once
// A UDP peer on 127.0.0.1 at a port the system picks, standing in for the
// devices a finder searches: it keeps what it receives and who sent it, sends
// on request, and can answer every search by itself from a thread of its own.
#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

// A UDP socket bound to 127.0.0.1 at a port the system picks (socket type
// flags such as SOCK_NONBLOCK in extraFlags); -1 when none could be made.
int BindLoopbackUdp(int extraFlags, int* port);

// One datagram from a non-blocking socket (a finder's), as its owner reads it
// when the socket turned readable; empty when none came within ms.
std::string ReadDatagram(int fd, int ms = 5000);

class UdpPeer {
 public:
  UdpPeer();
  // Stops the answering thread (if any), then closes the socket.
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int port() const { return port_; }
  // One datagram already waiting: true and its text (and sender); false at once
  // when none is. Not while answering.
  bool TryReceive(std::string* text, sockaddr_in* from = nullptr);
  // The next datagram within ms, empty when none came. Not while answering.
  std::string Receive(sockaddr_in* from = nullptr, int ms = 5000);
  // True when no datagram is waiting.
  bool Quiet();
  void SendTo(int port, const std::string& text);

  // From now on every datagram that begins with prefix is answered with the
  // answer, to its sender, from the peer's own thread.
  void AnswerEach(const std::string& prefix, const std::string& answer);
  // Datagrams the answering thread answered so far.
  int Answered() const { return answered_.load(); }

 private:
  void AnswerLoop();

  int fd_ = -1;
  int port_ = 0;
  std::string prefix_, answer_;  // set before the thread starts
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};
