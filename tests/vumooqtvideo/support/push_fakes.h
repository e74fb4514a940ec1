#pragma once
// Loopback fakes of the cloud push service, built from the library's own
// codecs: the server directory (c2sGetServ over UDP, v1 frames) and the push
// server (v2 frames over TCP) with scripted answers.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"

// A v2 frame of the service; body is the plain message body.
std::string PushFrame(const char* method, uint32_t rpc_type, uint32_t code, const std::string& body, uint32_t seq);
// The encoded body of a generated record.
std::string PushBody(vumo_msg_id id, const void* rec);

// The directory: one UDP socket and one TCP listener per port on 127.0.0.1;
// the port at good_index answers with a push server (kind 16) at push_port,
// the others with an error code. good_index -1: none answers well. With
// udp_from_elsewhere the UDP answers come from another port, so the client
// must ask again over TCP.
class FakeDirectory {
 public:
  FakeDirectory(uint16_t push_port, int ports = 1, int good_index = 0, bool udp_from_elsewhere = false);
  ~FakeDirectory();
  FakeDirectory(const FakeDirectory&) = delete;
  FakeDirectory& operator=(const FakeDirectory&) = delete;

  const std::vector<uint16_t>& Ports() const { return ports_; }
  int Requests(int index) const { return requests_[index].load(); }
  int TcpRequests(int index) const { return tcp_requests_[index].load(); }
  std::string PortList() const;  // "p1,p2,..."

 private:
  std::string Answer(int index, const std::string& request);

  std::vector<int> fds_;
  std::vector<int> tcp_fds_;
  int elsewhere_fd_ = -1;
  std::vector<uint16_t> ports_;
  std::atomic<int> requests_[8] = {};
  std::atomic<int> tcp_requests_[8] = {};
  uint16_t push_port_;
  int good_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct PushRx {
  int conn = 0;  // which accepted connection (1 the first)
  std::string method;
  uint32_t rpc_type = 0;
  uint32_t seq = 0;
  std::string body;  // plain
  int64_t at_ms = 0;  // when it arrived (steady clock)
};

class FakePushServer {
 public:
  FakePushServer();
  ~FakePushServer();
  FakePushServer(const FakePushServer&) = delete;
  FakePushServer& operator=(const FakePushServer&) = delete;

  uint16_t Port() const { return port_; }
  std::atomic<uint32_t> auth_code{0};
  std::atomic<bool> answer_hb{true};
  std::atomic<bool> answer_requests{true};
  std::atomic<uint32_t> request_code{0};
  void SetListAnswer(const ConsumerListSub_RpcResponse& r);

  // Sends bytes to the newest connection in pieces cut at the given offsets,
  // with a pause between pieces; false when no client is connected.
  bool Send(const std::string& bytes, std::vector<size_t> cuts = {}, int pause_ms = 30);
  std::vector<PushRx> Received() const;
  int Count(const std::string& method, uint32_t rpc_type, int conn = 0) const;
  int Accepted() const { return accepted_.load(); }

 private:
  void Loop();
  void OnFrame(int conn, int fd, const std::string& frame);

  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::mutex write_mu_;  // one writer at a time on a client's socket
  mutable std::mutex mu_;
  std::vector<PushRx> rx_;                        // mu_
  std::vector<std::pair<int, int>> clients_;      // mu_: (fd, conn number)
  ConsumerListSub_RpcResponse list_answer_{};     // mu_
  std::thread thread_;
};
