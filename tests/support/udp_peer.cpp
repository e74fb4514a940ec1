#include "support/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int BindLoopbackUdp(int extraFlags, int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | extraFlags, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

UdpPeer::UdpPeer() { fd_ = BindLoopbackUdp(0, &port_); }

UdpPeer::~UdpPeer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  close(fd_);
}

bool UdpPeer::TryReceive(std::string* text, sockaddr_in* from) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  char buf[65536];
  sockaddr_in f{};
  socklen_t len = sizeof f;
  const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&f), &len);
  if (from != nullptr) *from = f;
  text->assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return true;
}

std::string UdpPeer::Receive(sockaddr_in* from, int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  std::string text;
  TryReceive(&text, from);
  return text;
}

bool UdpPeer::Quiet() {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

void UdpPeer::SendTo(int port, const std::string& text) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void UdpPeer::AnswerEach(const std::string& prefix, const std::string& answer) {
  if (thread_.joinable()) return;
  prefix_ = prefix;
  answer_ = answer;
  thread_ = std::thread([this] { AnswerLoop(); });
}

void UdpPeer::AnswerLoop() {
  while (!stop_) {
    // A short poll so that the destructor's stop is seen soon.
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    std::string text;
    sockaddr_in from{};
    if (!TryReceive(&text, &from) || text.rfind(prefix_, 0) != 0) continue;
    sendto(fd_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    ++answered_;
  }
}

std::string ReadDatagram(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}
