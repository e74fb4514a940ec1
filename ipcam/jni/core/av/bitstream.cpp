/*
 * Patches single bits and bit fields in a private copy of a byte array, and builds the MPEG-4
 * configuration that way. Init must succeed before bits can be written, as an empty stream rejects
 * every position. BuildConfig loads its template through Init and then overwrites the two size
 * fields.
 */
#include "bitstream.h"

#include <cstring>
#include <new>

namespace MP4 {

CBitStream::~CBitStream() { Reset(); }

int CBitStream::Init(const uint8_t* bytes, int byteCount) {
  Reset();
  // The upper bound keeps byteCount * 8 within an int.
  if (bytes == nullptr || byteCount <= 0 || byteCount > 0x0FFFFFFF) return -1;
  m_pOwned = new (std::nothrow) uint8_t[byteCount];
  if (m_pOwned == nullptr) return -1;
  memcpy(m_pOwned, bytes, static_cast<size_t>(byteCount));
  m_pBuffer = m_pOwned;
  m_nLengthBits = byteCount * 8;
  return 0;
}

void CBitStream::Reset() {
  delete[] m_pOwned;
  m_pOwned = nullptr;
  m_pBuffer = nullptr;
  m_nLengthBits = 0;
  m_nPosition = 0;
}

int CBitStream::PutBit(int pos, int bit) {
  if (pos < 0 || pos >= m_nLengthBits) return -1;
  // Position 213 lies in byte 26 with mask 1 << 2.
  uint8_t mask = static_cast<uint8_t>(1u << (7 - pos % 8));
  if (bit) {
    m_pBuffer[pos / 8] |= mask;
  } else {
    m_pBuffer[pos / 8] &= static_cast<uint8_t>(~mask);
  }
  m_nPosition = pos + 1;
  return 0;
}

int CBitStream::PutBits(int pos, uint32_t value, int n) {
  // Subtracting n from the length, rather than adding it to pos, avoids overflow for a large pos.
  if (n < 0 || n > 32 || pos < 0 || pos > m_nLengthBits - n) return -1;
  for (int i = n - 1; i >= 0; --i) PutBit(pos++, static_cast<int>((value >> i) & 1u));
  m_nPosition = pos;
  return 0;
}

int CMpeg4BitStream::BuildConfig(int width, int height) {
  static const uint8_t kTemplate[kConfigBytes] = {
      0x00, 0x00, 0x01, 0xB0, 0xF3, 0x00, 0x00, 0x01, 0xB5, 0x0E, 0xE0, 0x40, 0xC0, 0xCF, 0x00, 0x00,
      0x01, 0x00, 0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0xFA, 0x28, 0x2F, 0xA0, 0xF0, 0xA2, 0x1F};
  if (Init(kTemplate, kConfigBytes) != 0) return -1;
  // Only the low 13 bits survive, so 8192 would be stored as 0. The field ends at bit 225; bit 226
  // keeps its template value.
  if (PutBits(213, static_cast<uint32_t>(width) & 0x1FFF, 13) != 0) return -1;
  return PutBits(227, static_cast<uint32_t>(height) & 0x1FFF, 13);
}

}  // namespace MP4
