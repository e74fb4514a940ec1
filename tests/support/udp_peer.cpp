/*
 * Opens IPv4 UDP sockets for tests and moves datagrams through them, either on the caller's thread
 * or on one answering thread. TryReceive and AnswerLoop both take datagrams through Read, and both
 * draw on the same socket queue, so a datagram reaches just one of them. The answering thread
 * records its work in answers_ under mu_ and signals cv_, which WaitForAnswered sleeps on. The
 * constructor sets ok_ as its last step, so any earlier return leaves ok() false.
 */
#include "support/udp_peer.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

int BindLoopbackUdp(int extraFlags, int* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | extraFlags, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in a is still 0, so bind picks a free one; getsockname then overwrites a with the
  // real address, and the port is read from there.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

UdpPeer::UdpPeer(const Options& options) {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  const int on = 1;
  // Address reuse counts at bind time, so it has to be set before the bind below.
  if (options.reuseAddress) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (options.packetInfo) {
    setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(options.port));
  socklen_t len = sizeof a;
  // A return from here leaves fd_ open; the destructor closes it.
  if (inet_pton(AF_INET, options.address.c_str(), &a.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  if (!options.group.empty()) {
    ip_mreq m{};
    if (inet_pton(AF_INET, options.group.c_str(), &m.imr_multiaddr) != 1 ||
        inet_pton(AF_INET, options.groupInterface.c_str(), &m.imr_interface) != 1 ||
        setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0)
      return;
  }
  ok_ = true;
}

UdpPeer::~UdpPeer() {
  // The order matters: the loop ends only after seeing stop_, and it uses fd_ until then, so the
  // socket may be closed only after the join.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

bool UdpPeer::Read(Datagram* d, sockaddr_in* from) {
  pollfd p{fd_, POLLIN, 0};
  // The socket blocks, so this zero time-out poll keeps recvmsg from hanging on an empty queue. It
  // holds for a single reader: a second one could take the datagram between the two calls.
  if (poll(&p, 1, 0) <= 0) return false;
  // Larger than the biggest IPv4 UDP payload (65507 bytes), so no datagram is cut short.
  char buf[65536];
  *from = sockaddr_in{};
  iovec iov{buf, sizeof buf};
  alignas(cmsghdr) char control[256];
  msghdr msg{};
  msg.msg_name = from;
  msg.msg_namelen = sizeof *from;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(fd_, &msg, 0);
  d->text.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from->sin_addr, text, sizeof text);
  d->from = text;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      // Copied out because CMSG_DATA need not be aligned for the structure.
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
      d->to = text;
    } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec ts;
      std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
      d->at = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
  }
  return true;
}

bool UdpPeer::TryReceive(std::string* text, sockaddr_in* from) {
  Datagram d;
  sockaddr_in f{};
  if (!Read(&d, &f)) return false;
  if (from != nullptr) *from = f;
  *text = std::move(d.text);
  return true;
}

std::string UdpPeer::Receive(sockaddr_in* from, int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  std::string text;
  TryReceive(&text, from);
  return text;
}

// Exactly 0 means the poll timed out; a poll error or a pending socket error counts as not quiet.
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
  // A second call changes nothing: the first prefix and answer stay, since the running thread
  // reads them without a lock.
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
    Datagram d;
    sockaddr_in from{};
    // rfind at position 0 tests only the start of the text. A datagram that does not match has
    // already been taken off the queue and is dropped.
    if (!Read(&d, &from) || d.text.rfind(prefix_, 0) != 0) continue;
    // The reply goes out before the entry is recorded, so a test woken by WaitForAnswered knows
    // the send was already attempted.
    sendto(fd_, answer_.data(), answer_.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), sizeof from);
    std::lock_guard<std::mutex> lock(mu_);
    answers_.push_back(std::move(d));
    ++answered_;
    cv_.notify_all();
  }
}

std::vector<UdpPeer::Datagram> UdpPeer::Answers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return answers_;
}

bool UdpPeer::WaitForAnswered(size_t n, int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return answers_.size() >= n; });
}

std::string ReadDatagram(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}
