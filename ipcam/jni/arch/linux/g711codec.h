#pragma once
// G.711 decoding (mu-law or A-law, per codec object) and A-law encoding of
// whole buffers, through preallocated staging buffers. One thread at a time.
#include "StrivoExport.h"
#include "iaudiodecoder.h"

// Law type: 0 mu-law, any other value A-law.
class STRIVO_API G711Codec {
 public:
  static constexpr int kMaxInput = 2048;

  G711Codec();
  virtual ~G711Codec();
  G711Codec(const G711Codec&) = delete;
  G711Codec& operator=(const G711Codec&) = delete;

  // Expands len G.711 bytes (1..2048) into out, which must hold 2 x len bytes;
  // outLen = 2 x len. 0, or -1 when refused (nothing written).
  int Decode(const unsigned char* in, int len, unsigned char*& out, int& outLen);
  // Compresses len PCM bytes (1..2048; len / 2 whole samples) with A-law,
  // whatever the law type; outLen = len / 2. 0, or -1 when refused.
  int Encode(const unsigned char* in, int len, unsigned char*& out, int& outLen);
  void SetLawType(int lawType) { m_nLawType = lawType; }
  int GetLawType() const { return m_nLawType; }

  static unsigned char ALawCompress(short sample);

 private:
  unsigned char* m_pByteBuf;   // G.711 in (decode) or out (encode), kMaxInput bytes
  short* m_pEncodePcm;         // PCM in when encoding, 2 x kMaxInput bytes
  short* m_pDecodePcm;         // PCM out when decoding, 2 x kMaxInput bytes
  int m_nLawType;
};

// G.711 decoder of the given law type; encodes A-law.
class STRIVO_API CG711muAudioDecoder : public IG711AudioCodec {
 public:
  explicit CG711muAudioDecoder(int lawType);
  // Refuses outSize below 2 x inLen; 0, or -1 when refused.
  int Decode(const unsigned char* in, int inLen, int extra1, int extra2, unsigned char* out,
             int outSize, int* outLen) override;
  ~CG711muAudioDecoder() override = default;
  // A-law; 0, or -1 when refused.
  int Encode(const unsigned char* in, int len, unsigned char* out, int* outLen) override;

 private:
  G711Codec m_codec;
};
