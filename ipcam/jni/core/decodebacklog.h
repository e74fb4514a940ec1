#pragma once
// CDecodeBacklog: notices that a camera device's thread cannot keep up with
// its stream. The channel bounds each read pass; when the passes keep ending
// at that bound (input still waiting) for kBehindMs, the live path drops
// pictures up to the next key picture instead of letting the backlog grow.
// Used on the device thread only.
#include <cstdint>

class CDecodeBacklog {
 public:
  static constexpr uint64_t kBehindMs = 1000;

  // After every read pass: whether input was still waiting when it ended, and
  // the current 64-bit tick. True when the live path should skip to the next
  // key picture now; then the count starts again.
  bool OnReadPass(bool inputWaiting, uint64_t nowMs);

  // Whether a frame (NAL units behind 4-byte start codes) begins a picture that
  // decodes on its own: an H.264 IDR slice or SPS, an H.265 IRAP picture or
  // parameter set. Frames of other codecs always are.
  static bool IsKeyPicture(const unsigned char* data, int len, unsigned long codec);

 private:
  bool behind_ = false;
  uint64_t since_ = 0;
};
