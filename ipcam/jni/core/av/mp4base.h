#pragma once
// Output file of a recording and the big-endian primitives its box writers use.
// Box writers note the position of their header, write the content, then patch
// the size with setWord; each returns the bytes it wrote.
#include <cstdint>
#include <cstdio>

namespace MP4 {

// Seconds since 1904-01-01 UTC, as 32 bits, for box creation times.
uint32_t Mp4BoxTime();

class CMP4Base {
 public:
  CMP4Base() = default;
  virtual ~CMP4Base() = default;
  CMP4Base(const CMP4Base&) = delete;
  CMP4Base& operator=(const CMP4Base&) = delete;

 protected:
  int put8(uint32_t v);
  int put16(uint32_t v);
  int put32(uint32_t v);
  int put4cc(const char* code);  // exactly four characters
  // text shorter than 256 characters; with withLength its length byte first.
  int putText(const char* text, bool withLength);
  int putBytes(const void* data, int len);
  // Creation and modification time: 32 bits each, or 64 in a version 1 box.
  int PutTimes(bool wide);
  // A duration in 32 bits (its low bits), or 64 in a version 1 box.
  int PutDuration(uint64_t duration, bool wide);
  // Size 0 and type; 8 bytes.
  int putBoxHeader(const char* type);
  int putZeroWords(int count);
  // Writes one byte at pos and returns to the current position.
  int putByteAt(int64_t pos, uint32_t v);
  // Writes 32 bits at pos, then seeks back to where it was. -1 when a seek
  // fails (traced); the word keeps what stood there.
  int setWord(int64_t pos, uint32_t v);
  // Patches the size of the box whose header starts at pos; returns size.
  int endBox(int64_t pos, int size);
  int64_t tell() const;

  FILE* m_pFile = nullptr;  // not owned by tracks; the writer owns it
};

}  // namespace MP4
