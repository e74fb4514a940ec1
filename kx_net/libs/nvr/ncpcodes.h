#pragma once
// The configuration codes of the NVR control channel: for each, the command
// it sends, what the caller must pass, what the reply must look like and how
// long the call waits.
#include <cstdint>

namespace kxnet {

enum class NcpBody : uint8_t {
  kNone,      // no body is sent; the caller's request or data is ignored
  kMin,       // the caller's whole request or data, at least `minLength` bytes
  kAny,       // any request, may be empty (reading codes)
  kNotNull,   // any data, not null (writing codes)
};

enum class NcpReply : uint8_t {
  kNone,      // writing codes: the body is not looked at
  kExact,     // buffer at least `replyLength`, body exactly `replyLength`
  kVar,       // buffer at least `replyLength`; any body up to the buffer size
  kPadded320, // 0x50000034: 1 byte up to the buffer, reported as 320
  kPadded4,   // 0x50000035: 1 byte up to the buffer, 4 copied and reported
  kPtz,       // 0x60000013: by data byte 4
};

struct NcpCode {
  uint32_t code;
  uint16_t command;
  NcpBody body;
  int minLength;
  NcpReply reply;
  int replyLength;
  int timeoutMs;
  bool waits;            // false: 0 once the frame is sent
  bool traceTimeout;     // "NVR_CMD timeout"
  bool zeroLastByte;     // 0x50000032
  const char* lengthTrace;  // traced when an exact reply has the wrong length
};

// Default reply wait.
inline constexpr int kNcpDefaultTimeoutMs = 3000;

// The entry of a reading (0x5000xxxx) or writing (0x6000xxxx) code, or null.
const NcpCode* FindNcpCode(uint32_t code);
// Every code, for tests: count entries.
const NcpCode* NcpCodes(int* count);

// Reply body lengths of data byte 4 of code 0x60000013.
inline constexpr int kPtzReplyLength0 = 9184;
inline constexpr int kPtzReplyLength1 = 18628;

}  // namespace kxnet
