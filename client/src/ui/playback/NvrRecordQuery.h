#pragma once
// The NVR record listing the NVR player and the download dialog share: login
// record, and the paged record query (first-block flag 1, then 0 while the
// reply's last-block flag is 0). Blocking calls into kx_net: never on the UI
// thread for longer than a login takes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"

namespace nvrquery {

inline constexpr uint32_t kAllRecordTypes = 3599;

// An NVR_LOGIN_INFO filled as the playback code logs in (texts cut to 31
// characters, the playback login port, a 5 s time-out).
NVR_LOGIN_INFO MakeLogin(const std::string& address, const std::string& user, const std::string& password,
                         void* context);

// The record query of one channel (1-based) and type mask between two times.
NVR_RECORD_QUERY MakeQuery(int channel, uint32_t typeMask, uint32_t begin, uint32_t end);

// Runs the query on a logged-in NVR with the configuration code: each reply
// (its bytes, at least the 8-byte head) goes to onPage until the last block
// came, a call failed or onPage answered false. False when the first call
// failed. An NVR that never sends its last block is asked at most kMaxPages
// times.
inline constexpr int kMaxPages = 256;
bool QueryPages(KX_HANDLE nvr, int code, NVR_RECORD_QUERY query, int replySize,
                const std::function<bool(const uint8_t* reply, int length)>& onPage);

// The reply head: last-block flag and the block's record count.
inline uint32_t LastBlock(const uint8_t* reply) {
  return static_cast<uint32_t>(reply[0]) | reply[1] << 8 | reply[2] << 16 | static_cast<uint32_t>(reply[3]) << 24;
}
inline int32_t BlockCount(const uint8_t* reply) {
  return static_cast<int32_t>(static_cast<uint32_t>(reply[4]) | reply[5] << 8 | reply[6] << 16 |
                              static_cast<uint32_t>(reply[7]) << 24);
}

}  // namespace nvrquery
