/*
 * Converts whole buffers between G.711 bytes and 16-bit PCM. G711Codec copies the input into its
 * own staging buffers, converts there and copies the result out, so the caller's input and output
 * may overlap. CG711muAudioDecoder checks the caller's pointers, and the output size when
 * decoding, before it passes the call on; the factory makes one for a given law type.
 */
#include "g711codec.h"

#include <cstring>
#include <new>

#include "adpcm.h"
#include "alaw.h"

namespace {
constexpr int kSegEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
}  // namespace

G711Codec::G711Codec()
    : m_pByteBuf(new unsigned char[kMaxInput]),
      m_pEncodePcm(new short[kMaxInput]),
      m_pDecodePcm(new short[kMaxInput]),
      m_nLawType(0) {}

G711Codec::~G711Codec() {
  delete[] m_pByteBuf;
  delete[] m_pEncodePcm;
  delete[] m_pDecodePcm;
}

// Packs sign, segment and four step bits into one byte, then flips bits with the mask. For 1000
// the segment is 2 (up to 0x3FF) and the step bits are (1000 >> 5) & 15 = 15, so the result is
// 0x2F ^ 0xD5 = 0xFA.
unsigned char G711Codec::ALawCompress(short sample) {
  int magnitude;
  int mask;
  if (sample >= 0) {
    magnitude = sample;
    mask = 0xD5;
  } else {
    // -32768 becomes 32760, still inside the last segment; -1 to -7 would fall below zero and are
    // clamped.
    magnitude = -static_cast<int>(sample) - 8;
    if (magnitude < 0) magnitude = 0;
    mask = 0x55;
  }
  int seg = 0;
  while (seg < 8 && magnitude > kSegEnd[seg]) ++seg;
  // Every 16-bit magnitude lies within the last end point.
  const int quant = (seg < 2) ? (magnitude >> 4) & 0x0F : (magnitude >> (seg + 3)) & 0x0F;
  return static_cast<unsigned char>(((seg << 4) | quant) ^ mask);
}

int G711Codec::Decode(const unsigned char* in, int len, unsigned char*& out, int& outLen) {
  if (in == nullptr || len < 1 || len > kMaxInput) return -1;
  memcpy(m_pByteBuf, in, len);
  if (m_nLawType == 0) {
    for (int i = 0; i < len; ++i) m_pDecodePcm[i] = CAdpcm::ExpandSample(m_pByteBuf[i]);
  } else {
    for (int i = 0; i < len; ++i) m_pDecodePcm[i] = alaw_ExpandSample(m_pByteBuf[i]);
  }
  outLen = 2 * len;
  memcpy(out, m_pDecodePcm, outLen);
  return 0;
}

int G711Codec::Encode(const unsigned char* in, int len, unsigned char*& out, int& outLen) {
  if (in == nullptr || len < 1 || len > kMaxInput) return -1;
  memcpy(m_pEncodePcm, in, len);
  // An odd last byte is dropped, so a one-byte input succeeds with outLen 0.
  const int samples = len / 2;
  for (int i = 0; i < samples; ++i) m_pByteBuf[i] = ALawCompress(m_pEncodePcm[i]);
  outLen = samples;
  if (samples > 0) memcpy(out, m_pByteBuf, samples);
  return 0;
}

CG711muAudioDecoder::CG711muAudioDecoder(int lawType) { m_codec.SetLawType(lawType); }

int CG711muAudioDecoder::Decode(const unsigned char* in, int inLen, int extra1, int extra2,
                                unsigned char* out, int outSize, int* outLen) {
  if (out == nullptr || outLen == nullptr) return -1;
  // The product is taken in 64 bits so it cannot overflow; a negative inLen passes here and is
  // refused by the codec.
  if (static_cast<long long>(outSize) < 2LL * inLen) return -1;
  int produced = 0;
  if (m_codec.Decode(in, inLen, out, produced) != 0) return -1;
  *outLen = produced;
  // Called before this method returns, and only after a successful decode, with the samples
  // already in out.
  if (m_pCallback != nullptr) m_pCallback(out, produced, extra1, extra2, m_pUser);
  return 0;
}

int CG711muAudioDecoder::Encode(const unsigned char* in, int len, unsigned char* out, int* outLen) {
  if (out == nullptr || outLen == nullptr) return -1;
  int produced = 0;
  if (m_codec.Encode(in, len, out, produced) != 0) return -1;
  *outLen = produced;
  return 0;
}

static_assert(G711Codec::kMaxInput == IG711AudioCodec::kMaxInput, "one input limit for the codec and its interface");

std::unique_ptr<IG711AudioCodec> AudioDecoderFactory::CreateG711Decoder(int lawType) {
  return std::unique_ptr<IG711AudioCodec>(new (std::nothrow) CG711muAudioDecoder(lawType));
}
