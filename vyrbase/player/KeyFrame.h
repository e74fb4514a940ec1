#pragma once
// Key-frame tests on the NAL header that follows a video frame's 4-byte start
// code. False for a frame too short to hold the bytes looked at.
#include <cstddef>

namespace vyrbase {

// Types 5 (IDR), 7 (SPS) and 8 (PPS), or a type 1 slice whose next byte is
// 0x88 (what some cameras send for an intra slice).
bool IsH264KeyFrame(const unsigned char* frame, size_t length);
// IRAP types 16 to 21, VPS, SPS, PPS (32 to 34) and SEI (39, 40).
bool IsH265KeyFrame(const unsigned char* frame, size_t length);

inline constexpr int kCodecH264 = 4;
inline constexpr int kCodecH265 = 5;

// The test the stream's codec asks for: H.264 for 4, H.265 for 5; any other
// codec counts every frame as a key frame.
bool IsKeyFrameOfCodec(int codec, const unsigned char* frame, size_t length);

}  // namespace vyrbase
