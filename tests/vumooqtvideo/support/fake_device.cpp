/*
 * Plays the far end of the library's connections on loopback. A session thread authenticates the
 * client, answers echo tests and heartbeats and records other units; a UDP server thread answers
 * the P2P handshake and starts a punching peer, which hands its reliable-UDP handle to the same
 * session code. Tests send and query from their own thread meanwhile, so send_lock_ covers the TCP
 * descriptor's changes and the writes, lock_ the recorded data, and atomics the flags and
 * counters. Destructors set stop_ first and then join, which the serving loops notice between
 * short waits.
 */
#include "support/fake_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "vumo_conn.h"
#include "vumo_rpc_codec.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"
#include "support/wait.h"

namespace vumofake {

bool Encode(vumo_msg_id id, const void* rec, RpcBody* body) {
  size_t written = 0;
  const char* err = nullptr;
  *body = RpcBody{};
  if (!vumo_msg_encode(id, rec, body->bytes, sizeof body->bytes, &written, &err)) return false;
  body->length = static_cast<int32_t>(written);
  return true;
}

namespace {

// Reads the first four bytes as a big-endian word, so the string must hold at least four. The
// uint8_t casts prevent sign extension: a char of 0x80 would otherwise widen to 0xFFFFFF80 and
// spoil the higher bytes.
uint32_t Word(const std::string& s) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

bool ReadExact(int fd, char* buf, size_t len, int ms) {
  size_t got = 0;
  while (got < len) {
    pollfd p{fd, POLLIN, 0};
    // The timeout applies to each wait, not to the whole read. On false, bytes that did arrive are
    // already consumed.
    if (poll(&p, 1, ms) <= 0) return false;
    ssize_t n = recv(fd, buf + got, len - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

std::string IpText(uint32_t ip) {
  in_addr a{htonl(ip)};
  // Fits the longest dotted address, 15 characters and the terminator.
  char buf[16];
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

}  // namespace

uint32_t Ip(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return ntohl(a.s_addr);
}

std::string Frame(const char* method, uint32_t type, uint32_t trans_id, const RpcBody& body, uint32_t code,
                  uint32_t encrypt_flag) {
  RpcFrame f{};
  // The encoder takes a non-const body, so it gets a copy and the caller's stays as it was. A
  // frame that does not encode comes back as an empty string.
  RpcBody b = body;
  if (!vumo_rpc_RpcHeader_encode(&f, "0.1.2", method, type, code, code != 0 ? "refused" : "", &b, trans_id,
                                 encrypt_flag))
    return {};
  return std::string(reinterpret_cast<char*>(f.data), static_cast<size_t>(f.length));
}

bool Open(const std::string& bytes, vumo_rpc_Header* header, RpcBody* body) {
  // The upper bound protects the copy into the fixed-size frame buffer. A length outside the range
  // returns before the outputs are touched; later failures leave them reset or partly filled.
  if (bytes.size() < 4 || bytes.size() > VUMO_RPC_FRAME_SIZE) return false;
  RpcFrame f{};
  f.length = static_cast<int32_t>(bytes.size());
  memcpy(f.data, bytes.data(), bytes.size());
  *header = vumo_rpc_Header{};
  *body = RpcBody{};
  return vumo_rpc_RpcHeader_decode(header, &f) && vumo_rpcBody_v1_decrypt(header, body);
}

std::string Unit(uint32_t type, size_t payload, char fill) {
  std::string u(4 + payload, fill);
  // The type is passed already in its place in the top three bits, and the length includes these
  // four bytes. For type 0x20000000 and a payload of 4, the size is 8 and the word 0x20000008.
  const uint32_t w = (type & 0xE0000000u) | static_cast<uint32_t>(u.size());
  u[0] = static_cast<char>(w >> 24);
  u[1] = static_cast<char>(w >> 16);
  u[2] = static_cast<char>(w >> 8);
  u[3] = static_cast<char>(w);
  return u;
}

// ---- device -----------------------------------------------------------------

FakeDevice::FakeDevice(const char* ip, const DeviceOptions& options) : options_(options) {
  answer_hb_.store(options.answer_heartbeats);
  ip_ = Ip(ip);
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip_);
  bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listen_fd_, 8);
  socklen_t len = sizeof a;
  // The address was bound with port 0, so the kernel picked the port and it has to be read back.
  // Listening has begun by the time the constructor returns, so a client can connect at once.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Accept(); });
}

FakeDevice::FakeDevice(const DeviceOptions& options) : options_(options) {
  answer_hb_.store(options.answer_heartbeats);
}

FakeDevice::~FakeDevice() {
  stop_.store(true);
  // Shutdown wakes a thread waiting in poll or recv but keeps the descriptor number reserved. The
  // listening socket and the reliable-UDP handle are released only after the join, because the
  // thread uses them until then; the session socket is closed by Accept.
  if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
  {
    std::lock_guard<std::mutex> g(send_lock_);
    if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  if (rudp_ != nullptr) vumorudp_disconnect(rudp_);
}

void FakeDevice::ServeRudp(vumorudp_handle* h) {
  // Set before the thread starts, since Session and ReadUnit choose the transport by it. The
  // device now owns the handle and disconnects it in the destructor. Call this once, on a device
  // built without an address: assigning to a thread that is still joinable ends the process.
  rudp_ = h;
  thread_ = std::thread([this] {
    connected_.store(true);
    ++sessions_;
    Session();
    connected_.store(false);
  });
}

void FakeDevice::Accept() {
  while (!stop_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> g(send_lock_);
      fd_ = fd;
    }
    connected_.store(true);
    ++sessions_;
    // Runs on this thread, so there is one session at a time and a further client waits in the
    // listen backlog.
    Session();
    connected_.store(false);
    // Closing and resetting under the lock keeps Send, Drop and PendingBytes from using a closed
    // or reused descriptor.
    std::lock_guard<std::mutex> g(send_lock_);
    close(fd_);
    fd_ = -1;
  }
}

int FakeDevice::PendingBytes() {
  std::lock_guard<std::mutex> g(send_lock_);
  int n = 0;
  if (fd_ >= 0) ioctl(fd_, FIONREAD, &n);
  return n;
}

void FakeDevice::Drop() {
  std::lock_guard<std::mutex> g(send_lock_);
  // The descriptor stays open here; the session sees the end of the stream and returns, and Accept
  // closes it and waits for the next client.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

bool FakeDevice::Send(const std::string& bytes) {
  std::lock_guard<std::mutex> g(send_lock_);
  if (rudp_ != nullptr) {
    for (int i = 0; i < 2000; ++i) {
      int r = vumorudp_send(rudp_, bytes.data(), static_cast<int>(bytes.size()), 3);
      if (r == 0) return true;
      // Only -2 is retried, once a millisecond for up to 2000 tries, with send_lock_ held
      // throughout. Other nonzero results fail at once.
      if (r != -2) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  if (fd_ < 0) return false;
  // With MSG_NOSIGNAL a closed peer gives an error instead of a SIGPIPE that would end the test
  // process. A partial write counts as failure.
  return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool FakeDevice::ReadUnit(std::string* unit, int ms) {
  if (rudp_ != nullptr) {
    // Kept per thread, so the large buffer is allocated once and not for each poll of the session
    // loop.
    static thread_local std::vector<char> buf(2100000);
    // Unlike on TCP, the scaled time here bounds the whole call.
    auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(ms));
    while (!stop_.load() && std::chrono::steady_clock::now() < end) {
      int n = vumorudp_recv(rudp_, buf.data(), static_cast<int>(buf.size()));
      if (n > 0) {
        unit->assign(buf.data(), static_cast<size_t>(n));
        return true;
      }
      if (n == -1 || n == -2) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  char head[4];
  if (!ReadExact(fd_, head, 4, ms)) return false;
  const uint32_t len = Word(std::string(head, 4)) & 0x1FFFFFFFu;
  // Checked before the resize, so a corrupt length can neither underflow the remaining count nor
  // ask for more than 64 MiB.
  if (len < 4 || len > 64u << 20) return false;
  unit->assign(head, 4);
  unit->resize(len);
  // Once the header is consumed, giving up would lose the unit boundary, so the body gets at least
  // 2000 ms per wait even when the caller polls with 100.
  return len == 4 || ReadExact(fd_, &(*unit)[4], len - 4, ms < 2000 ? 2000 : ms);
}

void FakeDevice::Session() {
  std::string unit;
  vumo_rpc_Header h;
  RpcBody body;
  // Authentication (TCP only: a P2P session starts authenticated).
  if (rudp_ == nullptr && options_.relay) {
    if (!ReadUnit(&unit, 5000) || !Open(unit, &h, &body)) return;
    {
      std::lock_guard<std::mutex> g(lock_);
      relay_body_.assign(reinterpret_cast<char*>(body.bytes), static_cast<size_t>(body.length));
    }
    if (options_.auth_silent) {
      // Takes in what the client sends until a read fails, then holds the session until the device
      // stops, so the client meets silence and not a close.
      while (!stop_.load() && ReadUnit(&unit, 100)) {
      }
      while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    if (options_.garbage_answer) {
      // The explicit size is needed because the literal starts with zero bytes. The length word is
      // right, 4 + 4 = 8, so the unit is read whole and fails only in decoding.
      Send(std::string("\x00\x00\x00\x08garb", 8));
    } else {
      RelayInit_RpcResponse rsp{};
      rsp.has_security_key = true;
      strncpy(rsp.security_key, options_.key.c_str(), 48);
      RpcBody b;
      Encode(VUMO_MSG_RelayInit_RpcResponse, &rsp, &b);
      Send(Frame("RelayInit", 2, h.trans_id, b, options_.header_code));
      if (options_.header_code != 0) return;
    }
    // The device joins: its EchoTest request comes through the relay.
    RpcBody e{};
    EchoTest_RpcRequest_encode(&e, options_.device_id.c_str(), nullptr, nullptr, nullptr, nullptr);
    // The client's answer has rpc_type 2, so the session loop below records it in units_ and does
    // not count it as an echo request.
    Send(Frame("EchoTest", 1, 4242, e));
  } else if (rudp_ == nullptr) {
    bool challenged = false;
    for (;;) {
      if (!ReadUnit(&unit, 5000) || !Open(unit, &h, &body)) return;
      LocalAuth_RpcRequest req{};
      LocalAuth_RpcRequest_decode(&req, &body);
      LocalAuthSeen seen;
      seen.user = req.user_name;
      seen.pass = req.user_pass;
      seen.has_time = req.has_auth_value3;
      seen.ans_msg = req.has_ans_msg ? req.ans_msg : "";
      seen.trans_id = h.trans_id;
      if (challenged) {
        char expect[33];
        // The expected text is built from the challenge sent in the first round and the id of this
        // second request. A mismatch is only recorded in answer_ok; the login goes on.
        vumolocalauth_new_construct_ans_msg("ch4ll3nge", "LocalAuth", 2, h.trans_id, options_.device_id.c_str(),
                                            expect);
        seen.answer_ok = seen.ans_msg == expect;
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        auths_.push_back(seen);
      }
      if (options_.auth_silent) {
        while (!stop_.load() && ReadUnit(&unit, 100)) {
        }
        while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
      }
      if (options_.garbage_answer) {
        Send(std::string("\x00\x00\x00\x08garb", 8));
        while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
      }
      RpcBody b{};
      // With challenge set and both codes 0, the first request gets the challenge text and the
      // loop runs again; the second gets the normal answer and leaves the loop. Without challenge,
      // one round is enough.
      const bool challenge_now = options_.challenge && !challenged;
      LocalAuth_RpcResponse_encode(&b, challenge_now ? 0 : options_.auth_code, options_.key.c_str(),
                                   challenge_now ? "ch4ll3nge" : nullptr);
      Send(Frame("LocalAuth", 2, h.trans_id, b, options_.header_code));
      if (options_.header_code != 0 || options_.auth_code != 0) {
        // Closing a TCP socket with unread input can send a reset that costs the client the
        // refusal, so the input is drained until a read fails.
        while (!stop_.load() && ReadUnit(&unit, 100)) {
        }
        return;
      }
      if (!challenge_now) break;
      challenged = true;
    }
  }
  // The session: EchoTest, heartbeats, everything else recorded.
  while (!stop_.load()) {
    if (paused_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    if (!ReadUnit(&unit, 100)) {
      if (rudp_ != nullptr) continue;
      // ReadUnit returns false for a timeout as well as for a closed connection. A socket that is
      // readable but yields nothing has been closed, which ends the session; peeking leaves a real
      // byte for the next read.
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char c;
        if (recv(fd_, &c, 1, MSG_PEEK) <= 0) return;
      }
      continue;
    }
    // Type 0 marks an RPC frame. The word 0x20000008 gives 1, a data unit, which goes straight to
    // the recording below.
    const uint32_t type = Word(unit) >> 29;
    if (type == 0 && unit.size() <= VUMO_RPC_FRAME_SIZE && Open(unit, &h, &body)) {
      if (strcmp(h.method, "EchoTest") == 0 && h.rpc_type == 1) {
        ++echo_requests_;
        RpcBody b{};
        bool flag = true;
        switch (options_.echo) {
          case Echo::kFlag:
            EchoTest_RpcResponse_encode(&b, "ok", &flag, nullptr);
            Send(Frame("EchoTest", 2, h.trans_id, b));
            break;
          case Echo::kNoFlag:
            EchoTest_RpcResponse_encode(&b, "ok", nullptr, nullptr);
            Send(Frame("EchoTest", 2, h.trans_id, b));
            break;
          case Echo::kDot:
            Send(std::string("\x00\x00\x00\x05.", 5));
            break;
          case Echo::kExtendThenFlag:
            Send(std::string("\x03\x00\x00\x00\x04xyz", 8));
            EchoTest_RpcResponse_encode(&b, "ok", &flag, nullptr);
            Send(Frame("EchoTest", 2, h.trans_id, b));
            break;
          case Echo::kSilent:
            break;
        }
        continue;
      }
      if (strcmp(h.method, "DevOqtHb") == 0 && h.rpc_type == 1) {
        ++heartbeats_;
        // Heartbeats are counted even while answers are switched off, so a test can see that they
        // still arrive.
        if (!answer_hb_.load()) continue;
        DevOqtHb_RpcRequest req{};
        DevOqtHb_RpcRequest_decode(&req, &body);
        // Entries pair up by index with the flags below: user-a has 1, user-b has 0.
        const char ids[2][60] = {"user-a", "user-b"};
        const uint8_t flags[2] = {1, 0};
        RpcBody b{};
        DevOqtHb_RpcResponse_encode(&b, req.tick, 77, 88, 2, ids, 2, flags);
        RpcFrame f{};
        // Encoded directly because Frame always writes version 0.1.2, while this answer carries
        // the configured one.
        vumo_rpc_RpcHeader_encode(&f, options_.hb_version.c_str(), "DevOqtHb", 2, 0, "", &b, h.trans_id, 0);
        Send(std::string(reinterpret_cast<char*>(f.data), static_cast<size_t>(f.length)));
        continue;
      }
    }
    {
      // Recorded as received, still undecrypted, and before the command is answered, so a test
      // that has the answer also finds the request in Units(). The lock is released before the
      // callback, which may therefore call Units() itself.
      std::lock_guard<std::mutex> g(lock_);
      units_.push_back(unit);
    }
    if (type == 0 && options_.command && unit.size() <= VUMO_RPC_FRAME_SIZE && Open(unit, &h, &body) &&
        h.rpc_type == 1) {
      RpcBody answer{};
      uint32_t code = 0;
      if (options_.command(h, body, &answer, &code)) Send(Frame(h.method, 2, h.trans_id, answer, code));
    }
  }
}

std::vector<std::string> FakeDevice::Units() {
  std::lock_guard<std::mutex> g(lock_);
  return units_;
}

std::vector<LocalAuthSeen> FakeDevice::LocalAuths() {
  std::lock_guard<std::mutex> g(lock_);
  return auths_;
}

std::string FakeDevice::RelayInitBody() {
  std::lock_guard<std::mutex> g(lock_);
  return relay_body_;
}

// ---- P2P server and punching peer --------------------------------------------

namespace {

// The port goes in and out: 0 asks the kernel for a free one, and the port actually bound is
// written back.
int UdpOn(uint32_t ip, uint16_t* port) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(*port);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void SendTo(int fd, const std::string& bytes, uint32_t ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Binds and closes at once, which gives a port number that has just been freed.
uint16_t DeadPort() {
  uint16_t port = 0;
  int fd = UdpOn(0x7F000001, &port);
  close(fd);
  return port;
}

}  // namespace

FakeP2p::FakeP2p(const P2pOptions& options, const DeviceOptions& device)
    : options_(options), device_options_(device) {
  fd_ = UdpOn(0x7F000001, &port_);
  peer_fd_ = UdpOn(0x7F000001, &peer_port_);
  // Must exist before Run starts, since the peer thread started there hands it the accepted
  // handle.
  device_ = std::make_unique<FakeDevice>(device_options_);
  thread_ = std::thread([this] { Run(); });
}

FakeP2p::~FakeP2p() {
  stop_.store(true);
  // The server thread is joined first because it is the one that assigns peer_thread_. The peer is
  // joined before the device goes, as it may still be calling ServeRudp.
  if (thread_.joinable()) thread_.join();
  if (peer_thread_.joinable()) peer_thread_.join();
  device_.reset();
  if (fd_ >= 0) close(fd_);
  if (peer_fd_ >= 0) close(peer_fd_);
}

void FakeP2p::Run() {
  char buf[1500];
  while (!stop_.load()) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    vumo_rpc_Header h;
    RpcBody body;
    if (!Open(std::string(buf, static_cast<size_t>(n)), &h, &body) || strcmp(h.method, "P2pInit") != 0) continue;
    P2pInit_RpcRequest req{};
    const char* err = nullptr;
    vumo_msg_decode(VUMO_MSG_P2pInit_RpcRequest, &req, body.bytes, static_cast<size_t>(body.length), &err);
    attempt_.store(req.p2p_value11);
    // Repeated copies still update the attempt and the count. Going further would assign to
    // peer_thread_ while it is joinable, which ends the process.
    if (++inits_ > 1) continue;  // three copies come; one answer
    const uint32_t cip = ntohl(from.sin_addr.s_addr);
    const uint16_t cport = ntohs(from.sin_port);
    if (options_.answer_init) {
      P2pInit_RpcResponse rsp{};
      rsp.has_init_value6 = true;
      rsp.init_value6 = options_.upnp_status;
      rsp.has_init_value7 = true;
      rsp.init_value7 = options_.upnp_value;
      rsp.has_init_value8 = true;
      rsp.init_value8 = options_.upnp_port;
      rsp.has_init_ip9 = true;
      strcpy(rsp.init_ip9, IpText(options_.upnp_ip).c_str());
      rsp.has_init_text12 = true;
      strncpy(rsp.init_text12, options_.device_ver.c_str(), 16);
      RpcBody b;
      Encode(VUMO_MSG_P2pInit_RpcResponse, &rsp, &b);
      // Goes to the address the request came from and repeats its id and encrypt flag.
      SendTo(fd_, Frame("P2pInit", 2, h.trans_id, b, 0, h.encrypt_flag), cip, cport);
    }
    if (!options_.send_info) continue;
    P2pInfo_RpcRequest info{};
    strcpy(info.p2p_info.p2p_text2, device_options_.device_id.c_str());
    strcpy(info.p2p_info.local_ip, "127.0.0.1");
    strcpy(info.p2p_info.p2p_ipaddr, "127.0.0.1");
    const uint16_t dead = DeadPort();
    const uint16_t real = options_.via_a != 0 ? options_.via_a : peer_port_;
    info.p2p_info.local_port = options_.peer_local_fails ? dead : real;
    info.p2p_info.p2p_port = options_.peer_local_fails ? real : dead;
    strncpy(info.p2p_info.p2p_text11, options_.key.c_str(), 48);
    strcpy(info.nat_info.local_ip, "127.0.0.1");
    strcpy(info.nat_info.outside_ip, "127.0.0.1");
    RpcBody b;
    Encode(VUMO_MSG_P2pInfo_RpcRequest, &info, &b);
    // The peer starts before the info is sent, so unless delayed it is under way when the client
    // learns its address.
    if (options_.peer) {
      const uint16_t target = options_.via_b != 0 ? options_.via_b : cport;
      peer_thread_ = std::thread([this, target] { Peer(0x7F000001, target); });
    }
    SendTo(fd_, Frame("P2pInfo", 1, 7, b), cip, cport);
  }
}

void FakeP2p::Peer(uint32_t client_ip, uint16_t client_port) {
  if (options_.peer_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options_.peer_delay_ms));
  vumop2ptrypeer_arg arg{};
  arg.socket = peer_fd_;
  arg.peer_ip = client_ip;
  arg.peer_port = client_port;
  strncpy(arg.security_key, options_.key.c_str(), 48);
  arg.request_count = 40;
  arg.answer_count = 20;
  arg.wait_us = 2000000;
  if (vumop2ptrypeer(&arg) != 1) {
    // Set on failure as well as at the end, so a test waiting for the peer is not left hanging.
    peer_done_.store(true);
    return;
  }
  protocol_.store(arg.protocol);
  // The reliable-UDP server below uses the same port that was punched, so the punching socket has
  // to give it up first. The -1 keeps the destructor from closing it again.
  close(peer_fd_);
  peer_fd_ = -1;
  if (options_.accept_rudp) {
    vumorudp_handle* h = vumorudp_create(arg.protocol);
    if (h != nullptr && vumorudp_server_create_and_accept(h, 0x7F000001, peer_port_, arg.peer_ip,
                                                          static_cast<uint16_t>(arg.peer_port), 5000) == 0) {
      // On success the device owns the handle; when accepting fails it is disconnected here.
      device_->ServeRudp(h);
    } else if (h != nullptr) {
      vumorudp_disconnect(h);
    }
  }
  peer_done_.store(true);
}

}  // namespace vumofake
