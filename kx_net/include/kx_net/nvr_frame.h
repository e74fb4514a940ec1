#pragma once
// The NVR control-channel frame: a 20-byte little-endian header and a body.
// Header-only, so every client of the protocol (kx_net's channel, the
// program's own NVR connection) builds and reads frames the same way.
//
//   0 u16 magic 0x01FF   2 u16 0   4 u32 session id   8 u16 sequence
//  10 u16 0   12 u16 command   14 u16 result (0 in requests)   16 u32 body length
//
// Request ids are odd; the reply to request n carries n + 1.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ncp {

inline constexpr size_t kHeaderSize = 20;
inline constexpr uint16_t kMagic = 0x01FF;
// A frame is assembled in a send buffer of this size, header included.
inline constexpr size_t kSendBufferSize = 32768;
inline constexpr size_t kMaxRequestBody = kSendBufferSize - kHeaderSize;  // 32,748
// kx_net's channel takes in whole frames of at most this size, header included:
// no reply body it delivers is longer than kMaxReplyBody.
inline constexpr size_t kReceiveCapacity = 0x100000;
inline constexpr size_t kMaxReplyBody = kReceiveCapacity - kHeaderSize;

struct FrameHeader {
  uint16_t magic = kMagic;
  uint32_t sessionId = 0;
  uint16_t sequence = 0;
  uint16_t command = 0;
  uint16_t result = 0;
  uint32_t bodyLength = 0;
};

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Writes the 20 header bytes (reserved words 0).
inline void WriteHeader(uint8_t* out, const FrameHeader& h) {
  PutU16(out, h.magic);
  PutU16(out + 2, 0);
  PutU32(out + 4, h.sessionId);
  PutU16(out + 8, h.sequence);
  PutU16(out + 10, 0);
  PutU16(out + 12, h.command);
  PutU16(out + 14, h.result);
  PutU32(out + 16, h.bodyLength);
}

// Reads a header from len bytes; false when fewer than 20 are given.
inline bool ReadHeader(const uint8_t* in, size_t len, FrameHeader* h) {
  if (in == nullptr || h == nullptr || len < kHeaderSize) return false;
  h->magic = GetU16(in);
  h->sessionId = GetU32(in + 4);
  h->sequence = GetU16(in + 8);
  h->command = GetU16(in + 12);
  h->result = GetU16(in + 14);
  h->bodyLength = GetU32(in + 16);
  return true;
}

// Builds header and body into out (cap bytes) and returns the frame length,
// or 0 (nothing built) for a frame that does not fit, a null body with a
// nonzero length or a non-null body with a negative one.
inline size_t BuildFrame(uint8_t* out, size_t cap, uint32_t sessionId, uint16_t sequence,
                         uint16_t command, const void* body, long bodyLength) {
  if (out == nullptr || bodyLength < 0 || (body == nullptr && bodyLength != 0)) return 0;
  size_t total = kHeaderSize + static_cast<size_t>(bodyLength);
  if (total > cap) return 0;
  FrameHeader h;
  h.sessionId = sessionId;
  h.sequence = sequence;
  h.command = command;
  h.bodyLength = static_cast<uint32_t>(bodyLength);
  WriteHeader(out, h);
  if (bodyLength > 0) memcpy(out + kHeaderSize, body, static_cast<size_t>(bodyLength));
  return total;
}

// Named commands (requests; the reply is the id + 1).
enum Command : uint16_t {
  NVR_CMD_HEARTBEAT_REQ = 1,
  NVR_CMD_LOGIN_REQ = 3,
  NVR_CMD_GETDEVINFO_REQ = 5,
  NVR_CMD_GETCHNPARAM_REQ = 7,
  NVR_CMD_SETCHNPARAM_REQ = 9,
  NVR_CMD_GETSYSTIME_REQ = 11,
  NVR_CMD_SETSYSTIME_REQ = 13,
  NVR_CMD_GETNTP_REQ = 15,
  NVR_CMD_SETNTP_REQ = 17,
  NVR_CMD_GETNETWORK_REQ = 19,
  NVR_CMD_SETNETWORK_REQ = 21,
  NVR_CMD_GETPPPOE_REQ = 23,
  NVR_CMD_SETPPPOE_REQ = 25,
  NVR_CMD_GETDDNS_REQ = 27,
  NVR_CMD_SETDDNS_REQ = 29,
  NVR_CMD_GETCOM_REQ = 31,
  NVR_CMD_SETCOM_REQ = 33,
  NVR_CMD_GETNETPORT_REQ = 35,
  NVR_CMD_SETNETPORT_REQ = 37,
  NVR_CMD_GEIMAGEPARM_REQ = 39,
  NVR_CMD_SEIMAGEPARM_REQ = 41,
  NVR_CMD_GETEMAIL_REQ = 43,
  NVR_CMD_SETEMAIL_REQ = 45,
  NVR_CMD_GETRECORD_REQ = 47,
  NVR_CMD_SETRECORD_REQ = 49,
  NVR_CMD_GETALARM_REQ = 51,
  NVR_CMD_SETALARM_REQ = 53,
  NVR_CMD_GETHDINFO_REQ = 55,
  NVR_CMD_GETPUALARM_REQ = 57,
  NVR_CMD_SETPUALARM_REQ = 59,
  NVR_CMD_GETPUADDCFG_REQ = 61,
  NVR_CMD_SETPUADDCFG_REQ = 63,
  NVR_CMD_QUERYLOG_REQ = 65,
  NVR_CMD_PTZCTRL_REQ = 67,
  NVR_CMD_RECQUERY_REQ = 69,
  NVR_CMD_UPDATEBAR_REQ = 71,
  NVR_CMD_GET_TIMEREBOOT_REQ = 73,
  NVR_CMD_SET_TIMEREBOOT_REQ = 75,
  NVR_CMD_GET_DISKINFO_REQ = 77,
  NVR_CMD_GET_ALLUSER_REQ = 79,
  NVR_CMD_SET_USER_REQ = 81,
  NVR_CMD_DEL_USER_REQ = 83,
  NVR_CMD_ADD_USER_REQ = 85,
  NVR_CMD_FIND_USER_REQ = 87,
  NVR_CMD_FORMAT_DISK_REQ = 89,
  NVR_CMD_FORAT_GRESS_REQ = 91,
  NVR_CMD_GET_GENERAL_REQ = 93,
  NVR_CMD_SET_GENERAL_REQ = 95,
  NVR_CMD_GET_P2PSERVICE_REQ = 97,
  NVR_CMD_SET_P2PSERVICE_REQ = 99,
  NVR_CMD_GET_CLOUDSERVICE_REQ = 101,
  NVR_CMD_SET_CLOUDSERVICE_REQ = 103,
  NVR_CMD_GET_UENV_REQ = 105,
  NVR_CMD_SET_UENV_REQ = 107,
  NVR_CMD_SET_P2PID_REQ = 109,
  NVR_CMD_GET_OSD_REQ = 111,
  NVR_CMD_SET_OSD_REQ = 113,
  NVR_CMD_GET_REC_STATUS_REQ = 115,
  NVR_CMD_GET_PUAIALARMCFG = 0xDD,
  NVR_CMD_RECORD_LIST_REQ = 0x10F,
  NVR_CMD_RECORD_DOWNLOAD_REQ = 0x111,
};

inline constexpr size_t kLoginBodySize = 36;  // user name 16, password 16, 4 zero bytes
inline constexpr size_t kLoginFieldSize = 16;
inline constexpr size_t kLoginReplySize = 12; // type, channels, -, session id at 4, keep-alive at 8

// The name of a command id 1 to 116 ("NVR_CMD_LOGIN_REQ", "NVR_CMD_LOGIN_RES"),
// or null for an id without a name.
inline const char* CommandName(unsigned id) {
  static const char* const kRequests[] = {
      "HEARTBEAT", "LOGIN", "GETDEVINFO", "GETCHNPARAM", "SETCHNPARAM", "GETSYSTIME", "SETSYSTIME",
      "GETNTP", "SETNTP", "GETNETWORK", "SETNETWORK", "GETPPPOE", "SETPPPOE", "GETDDNS", "SETDDNS",
      "GETCOM", "SETCOM", "GETNETPORT", "SETNETPORT", "GEIMAGEPARM", "SEIMAGEPARM", "GETEMAIL",
      "SETEMAIL", "GETRECORD", "SETRECORD", "GETALARM", "SETALARM", "GETHDINFO", "GETPUALARM",
      "SETPUALARM", "GETPUADDCFG", "SETPUADDCFG", "QUERYLOG", "PTZCTRL", "RECQUERY", "UPDATEBAR",
      "GET_TIMEREBOOT", "SET_TIMEREBOOT", "GET_DISKINFO", "GET_ALLUSER", "SET_USER", "DEL_USER",
      "ADD_USER", "FIND_USER", "FORMAT_DISK", "FORAT_GRESS", "GET_GENERAL", "SET_GENERAL",
      "GET_P2PSERVICE", "SET_P2PSERVICE", "GET_CLOUDSERVICE", "SET_CLOUDSERVICE", "GET_UENV",
      "SET_UENV", "SET_P2PID", "GET_OSD", "SET_OSD", "GET_REC_STATUS"};
  static_assert(sizeof kRequests / sizeof kRequests[0] == 58, "116 ids, two per name");
  if (id < 1 || id > 116) return nullptr;
  // Built once per id: "NVR_CMD_" + word + "_REQ" / "_RES".
  static char names[116][40];
  static const bool built = [] {
    for (unsigned i = 0; i < 116; ++i) {
      const char* word = kRequests[i / 2];
      char* out = names[i];
      size_t n = 0;
      for (const char* s = "NVR_CMD_"; *s != '\0'; ++s) out[n++] = *s;
      for (const char* s = word; *s != '\0'; ++s) out[n++] = *s;
      for (const char* s = (i % 2 == 0) ? "_REQ" : "_RES"; *s != '\0'; ++s) out[n++] = *s;
      out[n] = '\0';
    }
    return true;
  }();
  (void)built;
  return names[id - 1];
}

}  // namespace ncp
