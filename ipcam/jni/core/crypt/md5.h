#pragma once
// CMD5: MD5 message digest (RFC 1321). One message at a time: Update any
// number of times, then Finish, which also resets the object for the next
// message. No lock: one thread at a time per object.
#include <cstdint>

#include "StrivoExport.h"

class STRIVO_API CMD5 {
 public:
  CMD5();
  virtual ~CMD5() = default;

  void Update(const char* input, unsigned len);
  // Writes the 16-byte digest and sets the object back to its initial state.
  void Finish(unsigned char digest[16]);

 private:
  void Reset();
  void Transform(const unsigned char block[64]);

  uint32_t m_state[4];
  uint32_t m_count[2];  // message length in bits: low, high
  unsigned char m_buffer[64];
};

// 32 upper-case hex digits of a digest into out (cleared over its size first;
// at most size - 1 digits are written, always NUL-terminated when size > 0).
STRIVO_API void MD5DigestToHexUpper(const unsigned char digest[16], char* out, int size);
