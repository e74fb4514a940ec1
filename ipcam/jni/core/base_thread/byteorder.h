/*
 * Values are split and joined by shifts, one byte at a time, so the stores and loads work at any
 * alignment and on either kind of host. The conversions apply them to the value's own memory,
 * which makes them change nothing on a big-endian host.
 */
#pragma once
// Byte-order helpers: big-endian stores and loads, host/network conversion,
// and the smaller/larger of two sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>

inline void PutByteAt(void* memory, size_t offset, uint8_t value) {
  static_cast<uint8_t*>(memory)[offset] = value;
}
inline uint8_t GetByteAt(const void* memory, size_t offset) {
  return static_cast<const uint8_t*>(memory)[offset];
}

inline void PutBigEndian16(void* memory, uint16_t v) {
  PutByteAt(memory, 0, static_cast<uint8_t>(v >> 8));
  PutByteAt(memory, 1, static_cast<uint8_t>(v));
}
inline void PutBigEndian32(void* memory, uint32_t v) {
  // The shifts run 24, 16, 8, 0, so 0x01020304 is stored as 01 02 03 04.
  for (int i = 0; i < 4; ++i) PutByteAt(memory, i, static_cast<uint8_t>(v >> (24 - 8 * i)));
}
inline void PutBigEndian64(void* memory, uint64_t v) {
  for (int i = 0; i < 8; ++i) PutByteAt(memory, i, static_cast<uint8_t>(v >> (56 - 8 * i)));
}

inline uint16_t GetBigEndian16(const void* memory) {
  return static_cast<uint16_t>((GetByteAt(memory, 0) << 8) | GetByteAt(memory, 1));
}
inline uint32_t GetBigEndian32(const void* memory) {
  uint32_t v = 0;
  // Each step moves the earlier bytes up: 01 02 03 04 gives 0x01, 0x0102, 0x010203, 0x01020304.
  for (int i = 0; i < 4; ++i) v = (v << 8) | GetByteAt(memory, i);
  return v;
}
inline uint64_t GetBigEndian64(const void* memory) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | GetByteAt(memory, i);
  return v;
}

inline bool HostIsBigEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  // A little-endian host stores the 1 in the first byte, a big-endian host a 0.
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// The value whose bytes in memory are the big-endian form of v.
inline uint16_t HostToNet16(uint16_t v) {
  uint16_t r;
  PutBigEndian16(&r, v);
  return r;
}
inline uint32_t HostToNet32(uint32_t v) {
  uint32_t r;
  // On a little-endian host 0x01020304 comes back as 0x04030201, whose bytes in memory are 01 02
  // 03 04.
  PutBigEndian32(&r, v);
  return r;
}
inline uint64_t HostToNet64(uint64_t v) {
  uint64_t r;
  PutBigEndian64(&r, v);
  return r;
}
// Reads the bytes of v in memory as a big-endian value.
inline uint16_t NetToHost16(uint16_t v) { return GetBigEndian16(&v); }
inline uint32_t NetToHost32(uint32_t v) { return GetBigEndian32(&v); }
inline uint64_t NetToHost64(uint64_t v) { return GetBigEndian64(&v); }

inline size_t SmallerOf(size_t a, size_t b) { return a < b ? a : b; }
inline size_t LargerOf(size_t a, size_t b) { return a > b ? a : b; }
