#pragma once
// CMD5: MD5 message digest (RFC 1321), exported by the camera core; a thin
// class over platform/md5. One message at a time: Update any
// number of times, then Finish, which also resets the object for the next
// message. No lock: one thread at a time per object.
#include <cstdint>

#include "StrivoExport.h"
#include "platform/md5.h"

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

  // Same 88 bytes as the state, count and buffer members it replaced.
  platform::Md5Context m_ctx;
};

// 32 upper-case hex digits of a digest into out (cleared over its size first;
// at most size - 1 digits are written, always NUL-terminated when size > 0).
STRIVO_API void MD5DigestToHexUpper(const unsigned char digest[16], char* out, int size);
