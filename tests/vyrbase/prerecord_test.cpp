// The pre-record buffer and the key-frame tests it and the live player use:
// limits, the group-of-pictures length, trimming one group at a time, and a
// buffer without key frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "KeyFrame.h"
#include "PreRecordMgn.h"

using namespace vyrbase;

namespace {

// Makes a frame of a 4-byte start code, the NAL header byte, one further byte and filler. The
// default second byte 0x9a differs from 0x88, which alone would make a 0x41 frame count as a key
// frame. The size must be at least 5.
std::vector<uint8_t> Frame(uint8_t nal, uint8_t next = 0x9a, size_t size = 16) {
  std::vector<uint8_t> f(size, 0x11);
  f[0] = 0;
  f[1] = 0;
  f[2] = 0;
  f[3] = 1;
  f[4] = nal;
  if (size > 5) f[5] = next;
  return f;
}

const std::vector<uint8_t> kKey = Frame(0x65);  // H.264 IDR
const std::vector<uint8_t> kP = Frame(0x41);    // H.264 non-IDR
const std::vector<uint8_t> kAudio(40, 0x55);

// Pushes one frame that must be accepted; refusals are tested by calling PushAVData directly.
void Push(CPreRecordMgn& buf, const std::vector<uint8_t>& f, int isVideo = 1) {
  ASSERT_EQ(buf.PushAVData(isVideo, f.data(), static_cast<unsigned>(f.size()), 0), 1);
}

TEST(KeyFrame, H264AndH265Types) {
  for (int t = 0; t < 32; ++t) {
    const bool key = t == 5 || t == 7 || t == 8;
    // H.264 keeps the type in the low five bits, so 0x60 | t tries each one; 0x65, 0x67 and 0x68
    // are the key ones.
    EXPECT_EQ(IsH264KeyFrame(Frame(static_cast<uint8_t>(0x60 | t)).data(), 16), key) << t;
  }
  EXPECT_TRUE(IsH264KeyFrame(Frame(0x41, 0x88).data(), 16)) << "an intra slice some cameras send";
  EXPECT_FALSE(IsH264KeyFrame(Frame(0x41, 0x88).data(), 5)) << "the second byte is not there";
  // Four bytes hold only the start code, so there is no type to read.
  EXPECT_FALSE(IsH264KeyFrame(Frame(0x65).data(), 4));
  EXPECT_FALSE(IsH264KeyFrame(nullptr, 16));
  for (int t = 0; t < 64; ++t) {
    const bool key = (t >= 16 && t <= 21) || t == 32 || t == 33 || t == 34 || t == 39 || t == 40;
    // H.265 keeps the type in bits 1 to 6, hence the shift: type 32 becomes 0x40.
    EXPECT_EQ(IsH265KeyFrame(Frame(static_cast<uint8_t>(t << 1)).data(), 16), key) << t;
  }
  EXPECT_TRUE(IsKeyFrameOfCodec(6, kP.data(), kP.size())) << "other codecs: every frame";
}

TEST(PreRecordMgn, Limits) {
  CPreRecordMgn zeroFrames(0, 1, 1920 * 1080 / 8);
  EXPECT_EQ(zeroFrames.GetMaxVideoFrames(), 250);
  EXPECT_EQ(zeroFrames.GetVideoDataMax(), 263168u) << "259200 raised to 262144, then + 1024 rounded down";
  CPreRecordMgn tooMany(90001, 1, 1);
  EXPECT_EQ(tooMany.GetMaxVideoFrames(), 250);
  EXPECT_EQ(tooMany.GetVideoDataMax(), 263168u);
  EXPECT_EQ(tooMany.SetVideoDataMax(0), 0);
  EXPECT_EQ(tooMany.GetVideoDataMax(), 263168u);
  EXPECT_EQ(tooMany.SetVideoDataMax(300000), 1);
  // 300000 + 1024 = 301024, rounded down to a multiple of 1024: 293 * 1024 = 300032.
  EXPECT_EQ(tooMany.GetVideoDataMax(), 300032u);
  EXPECT_EQ(tooMany.SetMaxVideoFrames(0), 0);
  EXPECT_EQ(tooMany.SetMaxVideoFrames(90001), 0);
  // Puts a frame in first, so that the emptying by the accepted limit can be seen.
  Push(tooMany, kKey);
  EXPECT_EQ(tooMany.SetMaxVideoFrames(90000), 1);
  EXPECT_EQ(tooMany.GetFrameCount(), 0) << "a new limit empties the buffer";
}

TEST(PreRecordMgn, ABufferWithoutALimitRefusesEveryFrame) {
  // A size of 0 is not raised to the minimum as a size of 1 is; the buffer then has no room for
  // any frame.
  CPreRecordMgn buf(25, 1, 0);
  EXPECT_EQ(buf.PushAVData(1, kKey.data(), static_cast<unsigned>(kKey.size()), 0), 0);
  EXPECT_EQ(buf.GetFrameCount(), 0);
}

TEST(PreRecordMgn, ALongFrameRaisesTheLimit) {
  CPreRecordMgn buf(25, 1, 1);
  // Longer than the starting limit of 263168, so the push has to raise the limit by the same
  // rounding as SetVideoDataMax and still keep the frame whole.
  const std::vector<uint8_t> big = Frame(0x65, 0, 300000);
  Push(buf, big);
  EXPECT_EQ(buf.GetVideoDataMax(), 300032u);
  const PreRecordFrame* f = buf.GetFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->length, 300000u);
  EXPECT_EQ(f->data[4], 0x65);
}

TEST(PreRecordMgn, GroupLengthCountsEntriesBetweenKeyFrames) {
  CPreRecordMgn buf(250, 1, 1);
  EXPECT_EQ(buf.GetGopLength(), -1);
  Push(buf, kP);  // before the first key frame: not counted
  Push(buf, kKey);
  Push(buf, kKey);  // a key frame right after the first does not end the group
  Push(buf, kP);
  Push(buf, kAudio, 0);
  Push(buf, kP);
  EXPECT_EQ(buf.GetGopLength(), -1);
  EXPECT_EQ(buf.FindFirstKeyFrame(), 1);
  Push(buf, kKey);
  // The first key frame is entry 1 and the one that closes the group is entry 6, so the length is
  // 6 - 1 = 5. The key frame at entry 2 is counted like any other entry.
  EXPECT_EQ(buf.GetGopLength(), 5) << "entries 1 to 6, audio included";
  EXPECT_EQ(buf.GetVideoFrameCount(), 6);
}

TEST(PreRecordMgn, TrimsOneGroupPerPushOnceFull) {
  CPreRecordMgn buf(250, 1, 1);
  // Sound goes in before each picture, so the first key frame is entry 1 and a group of 50
  // pictures spans 100 entries.
  auto pushGroup = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      Push(buf, kAudio, 0);
      Push(buf, i == 0 ? kKey : kP);
    }
  };
  for (int g = 0; g < 5; ++g) pushGroup(50);
  EXPECT_EQ(buf.GetVideoFrameCount(), 250);
  EXPECT_EQ(buf.GetGopLength(), 100) << "50 pictures and their audio";
  Push(buf, kKey);  // 250 >= 1.5 x 100: the oldest group goes first
  EXPECT_EQ(buf.GetVideoFrameCount(), 201);
  EXPECT_EQ(buf.FindFirstKeyFrame(), 0);
  // Of 500 entries, 0 to 100 go: the leading sound and the first group's 100 entries. That leaves
  // 399, and the new key frame makes 400.
  EXPECT_EQ(buf.GetFrameCount(), 400) << "the group's first sound went with it";
  Push(buf, kAudio, 0);
  EXPECT_EQ(buf.GetVideoFrameCount(), 201) << "one group per push, and only while full";
}

TEST(PreRecordMgn, NoTrimWhileTheGroupIsLongerThanTwoThirdsOfTheLimit) {
  // The group of 8 is longer than two thirds of 10, so the buffer is allowed to grow past its
  // limit rather than lose a group.
  CPreRecordMgn buf(10, 1, 1);
  for (int i = 0; i < 8; ++i) Push(buf, i == 0 ? kKey : kP);
  Push(buf, kKey);
  for (int i = 0; i < 3; ++i) Push(buf, kP);
  EXPECT_EQ(buf.GetGopLength(), 8);
  EXPECT_EQ(buf.GetVideoFrameCount(), 12) << "12 < 1.5 x 8: nothing trimmed";
}

TEST(PreRecordMgn, ABufferWithoutKeyFramesStopsAtTwiceItsLimit) {
  CPreRecordMgn buf(25, 1, 1);
  for (int i = 0; i < 100; ++i) {
    std::vector<uint8_t> p = kP;
    // Byte 8 lies behind the header bytes, so the mark does not change the frame's type.
    p[8] = static_cast<uint8_t>(i);  // marks the frame
    Push(buf, p);
    Push(buf, kAudio, 0);
  }
  EXPECT_EQ(buf.GetVideoFrameCount(), 50) << "twice the limit at most, oldest dropped";
  // The newest frames stay, oldest first; the audio of dropped frames went with them.
  int firstVideo = -1;
  for (int i = 0; i < buf.GetFrameCount() && firstVideo < 0; ++i) {
    if (buf.GetFrame(i)->isVideo) firstVideo = i;
  }
  ASSERT_GE(firstVideo, 0);
  EXPECT_LE(firstVideo, 1);
  // Frames 0 to 49 were dropped, so the oldest one left carries mark 50.
  EXPECT_EQ(buf.GetFrame(firstVideo)->data[8], 100 - 50);
  EXPECT_EQ(buf.GetFrame(buf.GetFrameCount() - 1)->isVideo, 0);
  EXPECT_LE(buf.GetFrameCount(), 2 * 50 + 1);
  // With no key frame the result is the limit, not a negative number, and 25 is also a valid entry
  // here. It has to be checked with IsKeyFrame, as is done below.
  EXPECT_EQ(buf.FindFirstKeyFrame(), 25) << "none: the limit";
  // A key frame later on brings the usual trimming back.
  for (int i = 0; i < 60; ++i) Push(buf, i % 10 == 0 ? kKey : kP);
  EXPECT_LE(buf.GetVideoFrameCount(), 50);
  EXPECT_EQ(buf.IsKeyFrame(buf.GetFrame(buf.FindFirstKeyFrame())), 1);
  buf.ClearFrames();
  EXPECT_EQ(buf.GetFrameCount(), 0);
  EXPECT_EQ(buf.GetVideoFrameCount(), 0);
}

TEST(PreRecordMgn, H265Buffer) {
  // The second argument 0 selects H.265. IDR_W_RADL gives the header 19 << 1 = 0x26, which read as
  // H.264 would be type 6 and no key frame, so the result depends on the codec choice.
  CPreRecordMgn buf(250, 0, 1);
  Push(buf, Frame(0x02));        // TRAIL_R
  Push(buf, Frame(19 << 1));     // IDR_W_RADL
  EXPECT_EQ(buf.FindFirstKeyFrame(), 1);
  EXPECT_EQ(buf.IsKeyFrame(buf.GetFrame(0)), 0);
  EXPECT_EQ(buf.IsKeyFrame(nullptr), 0);
}

}  // namespace
