#pragma once
// Loopback fakes of a cloud device, a relay server and a P2P server with its
// punching peer, built from the library's own codecs. Each listens on a
// 127.0.0.x address, records what it received and stops with its destructor.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"
#include "vumorudp.h"

namespace vumofake {

// A v1 frame of the library's codec; code != 0 goes into the header.
std::string Frame(const char* method, uint32_t type, uint32_t trans_id, const RpcBody& body, uint32_t code = 0,
                  uint32_t encrypt_flag = 0);
// A record encoded as a frame body; false when it does not encode.
bool Encode(vumo_msg_id id, const void* rec, RpcBody* body);
// Header and plain body of a frame; false when either does not decode.
bool Open(const std::string& bytes, vumo_rpc_Header* header, RpcBody* body);
// A unit of the data channel: type in the top 3 bits, the whole length.
std::string Unit(uint32_t type, size_t payload, char fill = 'm');
uint32_t Ip(const char* dotted);

enum class Echo { kFlag, kNoFlag, kDot, kSilent, kExtendThenFlag };

struct DeviceOptions {
  std::string device_id = "DEVICE-01";
  bool relay = false;           // expects RelayInit (and sends EchoTest first) instead of LocalAuth
  bool challenge = false;       // LocalAuth: answer the first request with a challenge
  uint32_t auth_code = 0;       // LocalAuth answer's authentication code
  uint32_t header_code = 0;     // LocalAuth or RelayInit answer carries this code
  bool auth_silent = false;     // never answer LocalAuth or RelayInit
  bool garbage_answer = false;  // answer with a frame that does not decode
  std::string key = "K-0123456789abcdef0123456789abcdef0123456789abcd";
  Echo echo = Echo::kFlag;
  bool answer_heartbeats = true;
  std::string hb_version = "0.0.2";  // the header version of heartbeat answers
  // Answers command requests (v1, rpc_type 1, other than EchoTest and
  // DevOqtHb): true sends *answer with *code under the request's id. Runs on
  // the session thread; the request is recorded in Units() either way.
  std::function<bool(const vumo_rpc_Header& request, const RpcBody& body, RpcBody* answer, uint32_t* code)>
      command;
};

struct LocalAuthSeen {
  std::string user, pass, ans_msg;
  bool has_time = false;
  uint32_t trans_id = 0;
  bool answer_ok = false;  // the challenge answer matched
};

// One device session over TCP or reliable UDP.
class FakeDevice {
 public:
  // TCP: listens on ip:0.
  FakeDevice(const char* ip, const DeviceOptions& options);
  // Reliable UDP: the caller hands an accepted handle (the P2P peer does).
  explicit FakeDevice(const DeviceOptions& options);
  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  uint16_t port() const { return port_; }
  uint32_t ip() const { return ip_; }
  void ServeRudp(vumorudp_handle* h);

  // Sends bytes on the current session (from the test thread).
  bool Send(const std::string& bytes);
  // What the device received after authentication, units in order (RPC frames
  // other than EchoTest and DevOqtHb, and data units).
  std::vector<std::string> Units();
  std::vector<LocalAuthSeen> LocalAuths();
  std::string RelayInitBody();  // the last RelayInit request's plain body
  int echo_requests() const { return echo_requests_.load(); }
  int heartbeats() const { return heartbeats_.load(); }
  int sessions() const { return sessions_.load(); }
  bool connected() const { return connected_.load(); }
  void set_answer_heartbeats(bool on) { answer_hb_.store(on); }
  // While paused the device reads nothing (the sender's buffers fill).
  void set_paused(bool on) { paused_.store(on); }
  // Bytes waiting unread on the TCP session.
  int PendingBytes();
  // Ends the current session (closes its socket).
  void Drop();

 private:
  void Accept();
  void Session();
  bool ReadUnit(std::string* unit, int ms);

  DeviceOptions options_;
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int fd_ = -1;
  vumorudp_handle* rudp_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> answer_hb_{true};
  std::atomic<bool> paused_{false};
  std::atomic<int> echo_requests_{0};
  std::atomic<int> heartbeats_{0};
  std::atomic<int> sessions_{0};
  std::mutex lock_;
  std::mutex send_lock_;
  std::vector<std::string> units_;
  std::vector<LocalAuthSeen> auths_;
  std::string relay_body_;
  std::thread thread_;
};

struct P2pOptions {
  bool answer_init = true;   // answer P2pInit
  bool send_info = true;     // send P2pInfo
  bool peer = true;          // a peer answers the punching
  bool peer_local_fails = false;  // the peer's local address is dead; its outside address answers
  int peer_delay_ms = 0;     // before the peer starts punching
  bool accept_rudp = true;   // the peer accepts the reliable-UDP connection
  uint32_t upnp_status = 0;  // the P2pInit answer's UPnP fields
  uint32_t upnp_value = 0;
  uint32_t upnp_ip = 0;
  uint16_t upnp_port = 0;
  std::string device_ver = "0.0.9";
  std::string key = "P2PKEY-0123456789abcdef0123456789abcdef01234567";
  uint16_t via_a = 0;        // through a LossyRelay: the client reaches the peer at via_a,
  uint16_t via_b = 0;        // the peer reaches the client at via_b
};

// The P2P server and the device's punching peer on 127.0.0.1.
class FakeP2p {
 public:
  FakeP2p(const P2pOptions& options, const DeviceOptions& device);
  ~FakeP2p();
  uint16_t port() const { return port_; }
  uint16_t peer_port() const { return peer_port_; }
  int p2p_inits() const { return inits_.load(); }
  uint32_t last_p2p_attempt() const { return attempt_.load(); }
  int agreed_protocol() const { return protocol_.load(); }
  FakeDevice* device() { return device_.get(); }
  bool peer_done() const { return peer_done_.load(); }

 private:
  void Run();
  void Peer(uint32_t client_ip, uint16_t client_port);

  P2pOptions options_;
  DeviceOptions device_options_;
  int fd_ = -1;
  int peer_fd_ = -1;
  uint16_t port_ = 0;
  uint16_t peer_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> inits_{0};
  std::atomic<uint32_t> attempt_{99};
  std::atomic<int> protocol_{-1};
  std::atomic<bool> peer_done_{false};
  std::unique_ptr<FakeDevice> device_;
  std::thread thread_;
  std::thread peer_thread_;
};

}  // namespace vumofake
