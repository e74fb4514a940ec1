#pragma once
// Pieces every LAN search operation shares: the request frames, the sending
// socket, one round of sends, reply decoding and stop-aware pauses.
#include <atomic>
#include <cstdint>

#include "vumo_localsearch.h"
#include "vumo_rpc.h"

namespace vumo_lan {

constexpr char kRpcVersion[] = "0.1.2";
constexpr uint32_t kV2Version = 10;
constexpr int kSearchBuf = 2048;  // the searches
constexpr int kSmallBuf = 1200;   // one-device search, Wi-Fi, SearchApp, responder
constexpr uint32_t kNvrType = 100;

// The three request frames of a search, sharing one transaction id.
struct SearchFrames {
  RpcFrame device_v1;
  RpcFrame nvr_v1;
  RpcFrame device_v2;
};

// Encodes SearchDevice v1, SearchNVR v1 and (with_v2) SearchDevice v2; a
// failure logs "<prefix> <step> failed" and answers false.
bool EncodeSearchFrames(const char* prefix, const char* device_id, uint32_t device_type,
                        uint32_t encrypt_flag, bool with_v2, SearchFrames* frames);

// An unbound UDP socket with broadcast on, multicast loopback off and the
// multicast TTL; -1 (after "<prefix> ... error[%s]") when an option is refused.
// *create_failed tells a failed socket from a refused option.
int OpenSearchSocket(const char* prefix, uint8_t ttl, bool* create_failed);

// Sends frame to the broadcast address and to the group; how many failed (0-2).
int SendBoth(int fd, const RpcFrame& frame, const vumo_lan_endpoints& ep, uint16_t port);

// A reply decoded from a datagram.
enum class ReplyKind { kNone, kDevice, kNvr };
struct Reply {
  ReplyKind kind = ReplyKind::kNone;
  searchdevice_info info{};
  char method[33] = {0};
  uint32_t rpc_type = 0;
  uint32_t code = 0;
  bool v2 = false;
  char version[17] = {0};  // v1 header's version text
  uint32_t ver = 0;        // v2 header's version number
};

// Decodes a v1 (or v2) frame and its body. Answers false (after the logs the
// caller's names give) when the header does not decode, the code is not 0 or
// the body does not decrypt; *header_ok says whether the header decoded, so
// callers can log it. A reply of another method or type gives kind kNone.
struct DecodeTexts {
  const char* header_failed;
  const char* decrypt_failed;
  const char* device_failed;
  const char* nvr_failed;  // null: SearchNVR replies are not read (v2)
};
bool DecodeReply(bool v2, const uint8_t* data, int len, const DecodeTexts& texts, Reply* reply,
                 bool* header_ok);

// The protocol version into sn[119..128], and a placeholder address
// ("222.222.222.222", "0.0.0.0") replaced by the sender's.
void MarkVersion(const Reply& reply, searchdevice_info* info);
void FixAddress(searchdevice_info* info, uint32_t from_ip);

// Sleeps ms on the library clock, in short real steps, returning early (false)
// when keep turns false.
bool PauseWhile(uint32_t ms, const std::atomic<bool>& keep);

// Decodes the v1 header of a request datagram (of at most kSmallBuf bytes)
// into a cleared header; the thread's own frame keeps the bytes.
bool DecodeRequestHeader(const uint8_t* data, int len, vumo_rpc_Header* header);

// Listens on port (joining the group unless it is a unicast address) while
// keep holds, each datagram to handle with its sender. A failed wait or
// receive, or a false from handle, opens a new socket; one that cannot be
// opened is tried again after the retry pause. thread names the listener in
// its logs.
using DatagramHandler = bool (*)(int fd, const uint8_t* data, int len, uint32_t ip, uint16_t port);
void ListenWhile(const char* thread, const vumo_lan_endpoints& ep, uint16_t port,
                 const std::atomic<bool>& keep, DatagramHandler handle);

// strerror text of errno, thread-safe.
struct ErrnoText {
  ErrnoText();
  char text[128];
};

}  // namespace vumo_lan
