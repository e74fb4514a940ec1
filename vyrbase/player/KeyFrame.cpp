/*
 * Tells from the NAL type byte after the 4-byte start code whether decoding, a buffered group or a
 * record can begin at a frame.
 */
#include "KeyFrame.h"

namespace vyrbase {

namespace {
constexpr size_t kStartCode = 4;
}

bool IsH264KeyFrame(const unsigned char* frame, size_t length) {
  if (frame == nullptr || length <= kStartCode) return false;
  // The type is the low five bits: 0x65 gives 5, 0x41 gives 1.
  const int type = frame[kStartCode] & 0x1F;
  if (type == 5 || type == 7 || type == 8) return true;
  return type == 1 && length > kStartCode + 1 && frame[kStartCode + 1] == 0x88;
}

bool IsH265KeyFrame(const unsigned char* frame, size_t length) {
  if (frame == nullptr || length <= kStartCode) return false;
  // The type is bits 1 to 6: 0x26 gives 19, a key frame, and 0x02 gives 1.
  const int type = (frame[kStartCode] >> 1) & 0x3F;
  return (type >= 16 && type <= 21) || type == 32 || type == 33 || type == 34 || type == 39 || type == 40;
}

bool IsKeyFrameOfCodec(int codec, const unsigned char* frame, size_t length) {
  if (codec == kCodecH264) return IsH264KeyFrame(frame, length);
  if (codec == kCodecH265) return IsH265KeyFrame(frame, length);
  return true;
}

}  // namespace vyrbase
