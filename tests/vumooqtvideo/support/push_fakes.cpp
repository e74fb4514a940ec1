/*
 * Runs two loopback servers, each on its own polling thread: a directory that answers UDP and TCP
 * requests with a server list naming the push port, and a TCP push server that records the frames
 * it decodes and answers requests among them. In the push server mu_ guards the clients, the
 * records and the list answer, while write_mu_ keeps frames from mixing on a socket. Both
 * destructors set a stop flag, which the thread sees after at most one idle 50 ms poll, and join
 * before closing sockets.
 */
#include "support/push_fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include "vumo_rpc_msgs.h"

namespace {

constexpr uint32_t kLo = 0x7F000001;

sockaddr_in Addr(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(kLo);
  a.sin_port = htons(port);
  return a;
}

uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Builds a v1 answer (rpc type 2). The caller passes the request's own transaction id and
// encryption flag, so that the answer matches it; b must fit the body's buffer.
std::string V1Answer(const char* method, uint32_t code, const std::string& b, uint32_t trans, uint32_t flag) {
  RpcBody body{};
  body.length = static_cast<int32_t>(b.size());
  memcpy(body.bytes, b.data(), b.size());
  RpcFrame frame{};
  if (!vumo_rpc_RpcHeader_encode(&frame, "0.1.2", method, 2, code, "err", &body, trans, flag)) return {};
  return std::string(reinterpret_cast<char*>(frame.data), frame.length);
}

}  // namespace

// The record must be of the type that id names, since it is passed on untyped. An empty result
// means that encoding failed, for instance because the message does not fit the 1000 bytes.
std::string PushBody(vumo_msg_id id, const void* rec) {
  uint8_t out[1000];
  size_t n = 0;
  const char* err = nullptr;
  if (!vumo_msg_encode(id, rec, out, sizeof out, &n, &err)) return {};
  return std::string(reinterpret_cast<char*>(out), n);
}

// The v2 header carries a command number in place of the name, so method must be one that the
// library's table knows. The body must fit the body's buffer.
std::string PushFrame(const char* method, uint32_t rpc_type, uint32_t code, const std::string& b, uint32_t seq) {
  RpcBody body{};
  body.length = static_cast<int32_t>(b.size());
  memcpy(body.bytes, b.data(), b.size());
  RpcFrame frame{};
  if (!vumo_rpc_RpcHeader_encode_v2(&frame, 10, vumorpcv2_method2cmd(method), rpc_type, code, "err", &body, seq, 1))
    return {};
  return std::string(reinterpret_cast<char*>(frame.data), frame.length);
}

// ---- directory

FakeDirectory::FakeDirectory(uint16_t push_port, int ports, int good_index, bool udp_from_elsewhere)
    : push_port_(push_port), good_(good_index) {
  // At most eight ports are opened, however many are asked for; i is also the index later used for
  // the request counts and for good_.
  for (int i = 0; i < ports && i < 8; ++i) {
    // UDP and TCP on one port number: the number the kernel gives one of
    // them may be taken for the other by a test running beside this one.
    int fd = -1;
    int t = -1;
    // TCP takes a port picked by the kernel, then UDP tries the same number. If TCP got 40001 and
    // UDP 40001 is taken, both sockets are closed and a new number is tried, up to 100 times.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      t = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = Addr(0);
      if (bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(t, 4) != 0) {
        close(t);
        t = -1;
        continue;
      }
      fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      a = Addr(PortOf(t));
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        close(t);
        fd = t = -1;
      }
    }
    // A failed pair is still stored, as -1 and port 0, so that the three lists keep the same
    // index; poll ignores negative descriptors.
    fds_.push_back(fd);
    ports_.push_back(fd >= 0 ? PortOf(fd) : 0);
    tcp_fds_.push_back(t);
  }
  // Answers then leave from another port than the one asked, which lets a test see how a client
  // treats a reply from an unexpected source.
  if (udp_from_elsewhere) {
    elsewhere_fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Addr(0);
    bind(elsewhere_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Started after the lists are filled, because the thread reads them without a lock.
  thread_ = std::thread([this] {
    const size_t n = fds_.size();
    while (!stop_.load()) {
      std::vector<pollfd> p;
      // UDP sockets take entries 0 to n-1 and TCP sockets n to 2n-1, hence p[n + i] further down.
      for (int fd : fds_) p.push_back({fd, POLLIN, 0});
      for (int fd : tcp_fds_) p.push_back({fd, POLLIN, 0});
      if (poll(p.data(), p.size(), 50) <= 0) continue;
      for (size_t i = 0; i < n; ++i) {
        if (!(p[i].revents & POLLIN)) continue;
        char buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t got = recvfrom(fds_[i], buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got <= 0) continue;
        requests_[i]++;
        std::string answer = Answer(static_cast<int>(i), std::string(buf, static_cast<size_t>(got)));
        int out = elsewhere_fd_ >= 0 ? elsewhere_fd_ : fds_[i];
        // An empty answer means that the request did not decode; over UDP the client then hears
        // nothing.
        if (!answer.empty()) sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
      }
      for (size_t i = 0; i < n; ++i) {
        if (tcp_fds_[i] < 0 || !(p[n + i].revents & POLLIN)) continue;
        int c = accept4(tcp_fds_[i], nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // One thread serves all ports, so a client that connects and stays silent may hold a read
        // for two seconds at most.
        timeval tv{2, 0};
        setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[2048];
        uint32_t len = 0;
        // The first four bytes give the total length, themselves included: 00 00 01 2C is 300, so
        // 296 more are read. On a short read len stays 0 and the check below rejects it.
        if (recv(c, buf, 4, MSG_WAITALL) == 4)
          len = (uint32_t(uint8_t(buf[0])) << 24) | (uint32_t(uint8_t(buf[1])) << 16) |
                (uint32_t(uint8_t(buf[2])) << 8) | uint8_t(buf[3]);
        if (len >= 4 && len <= sizeof buf &&
            recv(c, buf + 4, len - 4, MSG_WAITALL) == static_cast<ssize_t>(len - 4)) {
          tcp_requests_[i]++;
          std::string answer = Answer(static_cast<int>(i), std::string(buf, len));
          send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(c);
      }
    }
  });
}

std::string FakeDirectory::Answer(int index, const std::string& request) {
  if (request.size() > VUMO_RPC_FRAME_SIZE) return {};
  RpcFrame f{};
  f.length = static_cast<int32_t>(request.size());
  memcpy(f.data, request.data(), request.size());
  vumo_rpc_Header h{};
  if (!vumo_rpc_RpcHeader_decode(&h, &f)) return {};
  // Two entries, of which only the second leads to the push server; a client has to choose by
  // srv_type and not by position.
  c2sGetServ_RpcResponse r{};
  r.srvs_count = 2;
  r.srvs[0].srv_type = 3;
  strcpy(r.srvs[0].srv_ip, "10.0.0.3");
  r.srvs[0].srv_port = 3000;
  r.srvs[1].srv_type = 16;
  strcpy(r.srvs[1].srv_ip, "127.0.0.1");
  r.srvs[1].srv_port = push_port_;
  // Only the port at good_ answers with code 0. The others send code 9 with the same list, so a
  // client must look at the code before using the body.
  return V1Answer("c2sGetServ", index == good_ ? 0 : 9, PushBody(VUMO_MSG_c2sGetServ_RpcResponse, &r), h.trans_id,
                  h.encrypt_flag);
}

FakeDirectory::~FakeDirectory() {
  stop_ = true;
  thread_.join();
  for (int fd : fds_) close(fd);
  for (int fd : tcp_fds_)
    if (fd >= 0) close(fd);
  if (elsewhere_fd_ >= 0) close(elsewhere_fd_);
}

// Lists the ports in index order, as in "40001,40002"; a port that could not be opened appears as
// 0.
std::string FakeDirectory::PortList() const {
  std::string s;
  for (uint16_t p : ports_) s += (s.empty() ? "" : ",") + std::to_string(p);
  return s;
}

// ---- push server

FakePushServer::FakePushServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = Addr(0);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 8);
  // The port was bound as 0, so the number is known only by asking the socket.
  port_ = PortOf(listen_fd_);
  thread_ = std::thread([this] { Loop(); });
}

FakePushServer::~FakePushServer() {
  stop_ = true;
  thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& c : clients_) close(c.first);
  close(listen_fd_);
}

void FakePushServer::SetListAnswer(const ConsumerListSub_RpcResponse& r) {
  std::lock_guard<std::mutex> lock(mu_);
  list_answer_ = r;
}

// Writes to the client accepted last, in pieces that end at the given offsets. For 10 bytes and
// cuts {3, 7} the pieces are 0-3, 3-7 and 7-10, with a pause before the second and the third. Cuts
// must not exceed the size of bytes; one that does not go past the previous cut is skipped.
// Returns false without a client or when a write falls short.
bool FakePushServer::Send(const std::string& bytes, std::vector<size_t> cuts, int pause_ms) {
  int fd = -1;
  {
    // Held only for the lookup, so that the loop can go on recording frames during the pauses.
    std::lock_guard<std::mutex> lock(mu_);
    if (!clients_.empty()) fd = clients_.back().first;
  }
  if (fd < 0) return false;
  // The pieces go out together: no answer of the loop may come between them.
  std::lock_guard<std::mutex> write(write_mu_);
  // The end of the data acts as the last cut, so without cuts everything goes out in one write.
  cuts.push_back(bytes.size());
  size_t at = 0;
  for (size_t cut : cuts) {
    if (cut > at) {
      if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      if (send(fd, bytes.data() + at, cut - at, MSG_NOSIGNAL) != static_cast<ssize_t>(cut - at)) return false;
      at = cut;
    }
  }
  return true;
}

// Returns a copy, which stays valid while the loop adds more records.
std::vector<PushRx> FakePushServer::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rx_;
}

int FakePushServer::Count(const std::string& method, uint32_t rpc_type, int conn) const {
  std::lock_guard<std::mutex> lock(mu_);
  int n = 0;
  // A conn of 0 counts the frames of all connections.
  for (const PushRx& r : rx_) n += r.method == method && r.rpc_type == rpc_type && (conn == 0 || r.conn == conn);
  return n;
}

void FakePushServer::OnFrame(int conn, int fd, const std::string& bytes) {
  RpcFrame f{};
  if (bytes.size() > VUMO_RPC_FRAME_SIZE) return;
  f.length = static_cast<int32_t>(bytes.size());
  memcpy(f.data, bytes.data(), bytes.size());
  static rpcv2Header h;  // the server's one thread
  h = rpcv2Header{};
  if (!vumo_rpc_RpcHeader_decode_v2(&h, &f)) return;
  static RpcBodyV2 plain;
  plain = RpcBodyV2{};
  if (!vumo_rpcBody_v2_decrypt(&h, &plain)) return;
  const char* m = vumorpcv2_cmd2method(h.cmd);
  // The time comes from the steady clock, in milliseconds, so only differences between records
  // mean anything.
  PushRx rx{conn, m ? m : "", h.rpc_type, h.seq, std::string(reinterpret_cast<char*>(plain.bytes), plain.length),
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count()};
  std::string answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the answer is sent: a test that has seen the answer will find its request
    // here.
    rx_.push_back(rx);
    // Only requests, type 1, get an answer; other frames are just recorded.
    if (rx.rpc_type == 1) {
      if (rx.method == "OqtAuth") {
        // Authentication is answered regardless of answer_requests; a refusal is set through
        // auth_code.
        answer = PushFrame("OqtAuth", 2, auth_code.load(), "", rx.seq);
      } else if (rx.method == "ConnHb" && answer_hb.load()) {
        ConnHb_RpcResponse r{};
        r.tick = 5;
        answer = PushFrame("ConnHb", 2, 0, PushBody(VUMO_MSG_ConnHb_RpcResponse, &r), rx.seq);
      } else if ((rx.method == "ConsumerSub" || rx.method == "ConsumerLogout" || rx.method == "ConsumerListSub") &&
                 answer_requests.load()) {
        // Encoded while mu_ is held, because SetListAnswer may replace the record from the test's
        // thread.
        std::string body = rx.method == "ConsumerListSub" ? PushBody(VUMO_MSG_ConsumerListSub_RpcResponse, &list_answer_) : "";
        answer = PushFrame(rx.method.c_str(), 2, request_code.load(), body, rx.seq);
      }
    }
  }
  // By now mu_ is released, so the two locks are never nested here. If Send is pausing between
  // pieces, the answer waits until its frame is complete.
  if (!answer.empty()) {
    std::lock_guard<std::mutex> write(write_mu_);
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
}

void FakePushServer::Loop() {
  std::map<int, std::string> pending;  // bytes received per client fd
  while (!stop_.load()) {
    std::vector<pollfd> p{{listen_fd_, POLLIN, 0}};
    std::vector<std::pair<int, int>> clients;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // A copy lets poll run without the lock. It also fixes the pairing of p[i] with clients[i -
      // 1] for this round; a client accepted below is first polled in the next one.
      clients = clients_;
    }
    for (auto& c : clients) p.push_back({c.first, POLLIN, 0});
    if (poll(p.data(), p.size(), 50) <= 0) continue;
    if (p[0].revents & POLLIN) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mu_);
        clients_.emplace_back(fd, ++accepted_);
      }
    }
    for (size_t i = 1; i < p.size(); ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int fd = clients[i - 1].first;
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      // End of stream or an error drops the client. It leaves clients_ before the close, so that
      // Send does not pick a closed descriptor from the list.
      if (n <= 0) {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
          if (it->first == fd) {
            clients_.erase(it);
            break;
          }
        close(fd);
        // The kernel may give the same number to a later client, which must not inherit these
        // leftover bytes.
        pending.erase(fd);
        continue;
      }
      std::string& in = pending[fd];
      in.append(buf, static_cast<size_t>(n));
      // TCP keeps no frame borders, so one read may hold several frames or part of one. From 50
      // bytes with two frames of 20, both are handled and 10 bytes wait for the next read.
      while (in.size() >= 4) {
        uint32_t len = (uint32_t(uint8_t(in[0])) << 24) | (uint32_t(uint8_t(in[1])) << 16) |
                       (uint32_t(uint8_t(in[2])) << 8) | uint8_t(in[3]);
        if (len < 4 || in.size() < len) break;
        OnFrame(clients[i - 1].second, fd, in.substr(0, len));
        in.erase(0, len);
      }
    }
  }
}
