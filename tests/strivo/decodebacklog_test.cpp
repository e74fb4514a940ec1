// When a device counts as behind its stream, and which frames it may resume
// decoding at.
#include "decodebacklog.h"

#include <gtest/gtest.h>

#include <vector>

#include "videodecoder.h"

namespace {

TEST(DecodeBacklog, BehindOnlyAfterPassesKeepEndingAtTheirBound) {
  CDecodeBacklog b;
  const uint64_t t0 = 50000;
  EXPECT_FALSE(b.OnReadPass(true, t0));
  EXPECT_FALSE(b.OnReadPass(true, t0 + CDecodeBacklog::kBehindMs - 1));
  // The bound is inclusive: one millisecond earlier the answer is still no.
  EXPECT_TRUE(b.OnReadPass(true, t0 + CDecodeBacklog::kBehindMs));
  // The count starts again after a skip.
  EXPECT_FALSE(b.OnReadPass(true, t0 + CDecodeBacklog::kBehindMs + 10));
  // The new count runs from the moment the device was reported behind, not from the pass 10 ms
  // later; counted from there, this pass would be 10 ms short.
  EXPECT_TRUE(b.OnReadPass(true, t0 + 2 * CDecodeBacklog::kBehindMs));
  // One drained pass (a burst, then caught up) clears it.
  EXPECT_FALSE(b.OnReadPass(true, t0 + 2 * CDecodeBacklog::kBehindMs + 100));
  // Without the drained pass the device would be due as behind at this very time, a full kBehindMs
  // after the last report.
  EXPECT_FALSE(b.OnReadPass(false, t0 + 3 * CDecodeBacklog::kBehindMs));
  EXPECT_FALSE(b.OnReadPass(true, t0 + 3 * CDecodeBacklog::kBehindMs + 1));
  // The count starts at the first bounded pass after the drained one, at 3 * kBehindMs + 1, so it
  // is due exactly here.
  EXPECT_TRUE(b.OnReadPass(true, t0 + 4 * CDecodeBacklog::kBehindMs + 1));
}

TEST(DecodeBacklog, KeyPictures) {
  struct Case {
    const char* name;
    unsigned long codec;
    std::vector<unsigned char> frame;
    bool key;
  };
  // H.264 keeps the unit type in the low five bits, so 0x65 is 5 and 0x41 is 1. H.265 keeps it in
  // the six bits above the lowest, so 0x26 is 19 and 0x02 is 1. In whole access units a leading
  // delimiter must not settle the answer; the later units count too.
  const Case cases[] = {
      {"H.264 IDR slice", 96, {0, 0, 0, 1, 0x65, 0x88}, true},
      {"H.264 SPS", 96, {0, 0, 0, 1, 0x67, 0x42}, true},
      {"H.264 P slice", 96, {0, 0, 0, 1, 0x41, 0x9a}, false},
      {"H.264 delimiter alone", 96, {0, 0, 0, 1, 0x09, 0x10}, false},
      {"H.264 PPS alone", 96, {0, 0, 0, 1, 0x68, 0xce}, false},
      {"H.264 access unit: delimiter, SPS, PPS, IDR", 96,
       {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88}, true},
      {"H.264 access unit: delimiter, SEI, P slices", 96,
       {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x41, 0x9a, 0, 0, 1, 0x41, 0x9b}, false},
      {"H.265 IDR_W_RADL", 99, {0, 0, 0, 1, 0x26, 0x01}, true},
      {"H.265 CRA", 99, {0, 0, 0, 1, 0x2a, 0x01}, true},
      {"H.265 VPS", 99, {0, 0, 0, 1, 0x40, 0x01}, true},
      {"H.265 trailing picture", 99, {0, 0, 0, 1, 0x02, 0x01}, false},
      {"H.265 delimiter", 99, {0, 0, 0, 1, 0x46, 0x01}, false},
      {"truncated start code", 96, {0, 0, 0, 1}, false},
      {"empty", 96, {}, false},
      {"MJPEG", 26, {0xff, 0xd8}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CDecodeBacklog::IsKeyPicture(c.frame.data(), static_cast<int>(c.frame.size()), c.codec), c.key)
        << c.name;
  }
  // A null frame is refused even when the length claims ten bytes.
  EXPECT_FALSE(CDecodeBacklog::IsKeyPicture(nullptr, 10, VideoDecoder::kCodecH264));
}

}  // namespace
