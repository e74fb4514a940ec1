#include "decodebacklog.h"

#include "videodecoder.h"

bool CDecodeBacklog::OnReadPass(bool inputWaiting, uint64_t nowMs) {
  if (!inputWaiting) {
    behind_ = false;
    return false;
  }
  if (!behind_) {
    behind_ = true;
    since_ = nowMs;
    return false;
  }
  if (nowMs - since_ < kBehindMs) return false;
  since_ = nowMs;
  return true;
}

namespace {

bool IsKeyNalUnit(unsigned char header, unsigned long codec) {
  if (codec == VideoDecoder::kCodecH265) {
    int type = (header & 0x7F) >> 1;
    return (type >= 16 && type <= 21) || (type >= 32 && type <= 34);
  }
  int type = header & 0x1F;
  return type == 5 || type == 7;
}

}  // namespace

bool CDecodeBacklog::IsKeyPicture(const unsigned char* data, int len, unsigned long codec) {
  if (codec != VideoDecoder::kCodecH264 && codec != VideoDecoder::kCodecH265) return true;
  if (data == nullptr) return false;
  // Every NAL unit of the frame: a whole access unit may start with a
  // delimiter or SEI before its parameter sets and slices.
  for (int i = 0; i + 3 < len; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (IsKeyNalUnit(data[i + 3], codec)) return true;
      i += 2;
    }
  }
  return false;
}
