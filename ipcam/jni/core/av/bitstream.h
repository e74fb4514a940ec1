#pragma once
// Bit buffer over a byte array, bits numbered from the most significant bit of
// byte 0. Used to patch the picture size into the MPEG-4 Visual configuration.
#include <cstdint>

namespace MP4 {

class CBitStream {
 public:
  CBitStream() = default;
  virtual ~CBitStream();
  CBitStream(const CBitStream&) = delete;
  CBitStream& operator=(const CBitStream&) = delete;

  // Takes a private copy of bytes; 0, or -1 for a null or empty input.
  int Init(const uint8_t* bytes, int byteCount);
  // Frees the copy; the stream is empty afterwards.
  void Reset();

  // Sets (bit != 0) or clears the bit at pos; -1 for a position outside.
  int PutBit(int pos, int bit);
  // Writes the low n bits (n <= 32) of value, most significant first, from
  // pos on; the bit position ends behind them. -1, nothing written, when
  // they do not fit.
  int PutBits(int pos, uint32_t value, int n);

  const uint8_t* Data() const { return m_pBuffer; }
  int LengthBits() const { return m_nLengthBits; }
  int Position() const { return m_nPosition; }

 protected:
  uint8_t* m_pBuffer = nullptr;  // = m_pOwned
  int m_nLengthBits = 0;
  int m_nPosition = 0;
  uint8_t* m_pOwned = nullptr;  // owned, freed by Reset
};

// MPEG-4 Visual configuration (VOS + VO + VOL headers) of the "esds" box.
class CMpeg4BitStream : public CBitStream {
 public:
  static constexpr int kConfigBytes = 32;
  // Loads the fixed 32-byte template and writes width and height into its
  // VOL header (13 bits each at bits 213 and 227). 0, or -1.
  int BuildConfig(int width, int height);
};

}  // namespace MP4
