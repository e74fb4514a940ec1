#include "mp4base.h"

#include <cstring>

#include "debugtrace.h"
#include "platform/clock.h"

namespace MP4 {

namespace {
// Seconds between 1904-01-01 and 1970-01-01.
constexpr int64_t kEpoch1904To1970 = 2082844800;
}  // namespace

uint32_t Mp4BoxTime() {
  int64_t seconds = platform::WallClockMs() / 1000;
  return static_cast<uint32_t>(seconds + kEpoch1904To1970);
}

// The file is used by one thread at a time (the writer's lock, or the
// repair's): stdio's own lock per byte would only cost.
int CMP4Base::put8(uint32_t v) {
  putc_unlocked(static_cast<int>(v & 0xFF), m_pFile);
  return 1;
}

int CMP4Base::put16(uint32_t v) {
  put8(v >> 8);
  put8(v);
  return 2;
}

int CMP4Base::put32(uint32_t v) {
  put8(v >> 24);
  put8(v >> 16);
  put8(v >> 8);
  put8(v);
  return 4;
}

int CMP4Base::put4cc(const char* code) {
  for (int i = 0; i < 4; ++i) put8(static_cast<unsigned char>(code[i]));
  return 4;
}

int CMP4Base::putText(const char* text, bool withLength) {
  size_t len = strlen(text);
  if (len > 255) len = 255;
  int n = 0;
  if (withLength) n += put8(static_cast<uint32_t>(len));
  for (size_t i = 0; i < len; ++i) n += put8(static_cast<unsigned char>(text[i]));
  return n;
}

int CMP4Base::putBytes(const void* data, int len) {
  if (len <= 0) return 0;
  fwrite_unlocked(data, 1, static_cast<size_t>(len), m_pFile);
  return len;
}

int CMP4Base::putBoxHeader(const char* type) {
  put32(0);
  put4cc(type);
  return 8;
}

int CMP4Base::PutTimes(bool wide) {
  const uint32_t now = Mp4BoxTime();
  if (!wide) return put32(now) + put32(now);
  return put32(0) + put32(now) + put32(0) + put32(now);
}

int CMP4Base::PutDuration(uint64_t duration, bool wide) {
  if (!wide) return put32(static_cast<uint32_t>(duration));
  return put32(static_cast<uint32_t>(duration >> 32)) + put32(static_cast<uint32_t>(duration));
}

int CMP4Base::putZeroWords(int count) {
  for (int i = 0; i < count; ++i) put32(0);
  return count * 4;
}

int CMP4Base::putByteAt(int64_t pos, uint32_t v) {
  int64_t here = tell();
  if (fseeko(m_pFile, pos, SEEK_SET) != 0) return -1;
  put8(v);
  return fseeko(m_pFile, here, SEEK_SET) == 0 ? 0 : -1;
}

int CMP4Base::setWord(int64_t pos, uint32_t v) {
  // Back to where the boxes are being written, not to the end of the file:
  // space reserved for samples may lie behind it.
  const int64_t here = tell();
  if (here < 0 || fseeko(m_pFile, pos, SEEK_SET) != 0) {
    CDT_TRACE(3)("CMP4Base::setWord error");
    return -1;
  }
  put32(v);
  if (fseeko(m_pFile, here, SEEK_SET) != 0) {
    CDT_TRACE(3)("CMP4Base::setWord error");
    return -1;
  }
  return 0;
}

int CMP4Base::endBox(int64_t pos, int size) {
  setWord(pos, static_cast<uint32_t>(size));
  return size;
}

int64_t CMP4Base::tell() const { return ftello(m_pFile); }

}  // namespace MP4
