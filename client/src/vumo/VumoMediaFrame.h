#pragma once
// One frame taken from the cloud streaming library; the device owns the copy.
#include <cstdint>
#include <vector>

struct VumoMediaFrame {
  // Data codes: 0 H.264, 1 H.265 (video); 2 PCM, 3 A-law, 4 mu-law (audio).
  enum : int { kH264 = 0, kH265 = 1, kPcm = 2, kAlaw = 3, kUlaw = 4 };
  std::vector<uint8_t> data;
  bool isVideo = false;
  bool keyFrame = false;
  int dataCode = 0;
  int64_t timeStamp = 0;  // ms
  int bitsPerSample = 0;  // audio only
  int samplesPerSecond = 0;
  int channels = 0;
};
