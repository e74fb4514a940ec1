// The pre-record buffer on its own: which pictures it keeps (the newest 30
// and back to the newest key picture, within its caps), where a recording
// starts, what a flush hands on, and the stream's parameter sets, for
// one-slice and multi-slice H.264 and H.265 streams with sets in band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nalunits.h"
#include "prerecordbuffer.h"
#include "videodecoder.h"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kH264 = VideoDecoder::kCodecH264;
constexpr int kH265 = VideoDecoder::kCodecH265;

struct Stream {
  int codec = kH264;
  int gop = 10;          // a key picture every gop pictures; 0: none
  int slices = 1;        // frames (slices) per picture
  bool inBandSets = false;  // SPS and PPS (and VPS) frames before each key picture
  int sliceBytes = 16;
};

Bytes Slice(const Stream& s, bool key, bool first, int n) {
  Bytes f = {0, 0, 0, 1};
  if (s.codec == kH265) {
    f.push_back(key ? 0x26 : 0x02);  // IDR_W_RADL, TRAIL_R
    f.push_back(0x01);
  } else {
    f.push_back(key ? 0x65 : 0x41);
  }
  // The first slice's first bit set (0x88 would make a predicted slice all-intra).
  f.push_back(first ? (key ? 0x88 : 0x9A) : 0x3C);
  while (static_cast<int>(f.size()) < s.sliceBytes) f.push_back(static_cast<unsigned char>(0x10 + n % 0x40));
  return f;
}

Bytes Sets(const Stream& s) {
  if (s.codec == kH265) {
    return {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0x01, 0, 0, 0, 1, 0x44, 0x01, 0xC1};
  }
  return {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 1, 0x68, 0xCB, 0x83};
}

void Feed(PreRecordBuffer& buffer, const Stream& s, int pictures, int from = 0) {
  NalUnits units;
  for (int p = from; p < from + pictures; ++p) {
    const bool key = s.gop > 0 && p % s.gop == 0;
    const unsigned long stamp = static_cast<unsigned long>(p) * 3600;
    std::vector<Bytes> frames;
    if (key && s.inBandSets) frames.push_back(Sets(s));
    for (int i = 0; i < s.slices; ++i) frames.push_back(Slice(s, key, i == 0, p));
    for (const Bytes& f : frames) {
      units.Scan(s.codec, f.data(), static_cast<int>(f.size()));
      ASSERT_TRUE(buffer.Add(s.codec, f.data(), static_cast<int>(f.size()), stamp, units));
      buffer.Trim();
    }
  }
}

struct KeepCase {
  const char* name;
  Stream stream;
  int fed;
  size_t kept;        // pictures in the buffer
  int firstPicture;   // the fed picture a start now begins with; -1: none
};

TEST(PreRecordBufferTest, KeepsTheNewestPicturesBackToTheNewestKeyPicture) {
  const std::vector<KeepCase> cases = {
      {"key every 10, the newest 30", {kH264, 10}, 45, 30, 40},
      {"key every 10, three slices each", {kH264, 10, 3}, 45, 30, 40},
      {"key every 10, sets in band", {kH264, 10, 1, true}, 45, 30, 40},
      {"key every 50: back to it", {kH264, 50}, 45, 45, 0},
      {"key every 50, fed past the second", {kH264, 50}, 75, 30, 50},
      {"key at 0 only: back to it, up to the picture cap", {kH264, 100000}, 1200, 1200, 0},
      {"one picture over the cap: the key picture goes", {kH264, 100000}, 1201, 30, -1},
      {"no key picture", {kH264, 0}, 45, 30, -1},
      {"H.265 key every 10", {kH265, 10}, 45, 30, 40},
      {"H.265 key every 10, sets in band, two slices", {kH265, 10, 2, true}, 45, 30, 40},
      {"H.265 without a key picture: the oldest", {kH265, 0}, 45, 30, 15},
      {"key at 0 only: up to the byte cap", {kH264, 100000, 1, false, 64 << 10}, 512, 512, 0},
      {"one picture over the byte cap", {kH264, 100000, 1, false, 64 << 10}, 513, 30, -1},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    PreRecordBuffer buffer;
    Feed(buffer, c.stream, c.fed);
    EXPECT_EQ(c.kept, buffer.Pictures());
    ASSERT_GT(buffer.Pictures(), 0u);
    const uint64_t oldestSeq = buffer.At(0).seq;
    EXPECT_EQ(static_cast<uint64_t>(c.fed) + 1, buffer.NextSeq());
    EXPECT_EQ(static_cast<uint64_t>(c.fed), buffer.CurrentPicture().seq);
    EXPECT_LE(buffer.Bytes(), PreRecordBuffer::kMaxBytes);
    const size_t first = buffer.FirstRecordedPicture(c.stream.codec, buffer.NextSeq());
    if (c.firstPicture < 0) {
      EXPECT_EQ(buffer.Pictures(), first);
    } else {
      ASSERT_LT(first, buffer.Pictures());
      EXPECT_EQ(static_cast<uint64_t>(c.firstPicture) + 1, buffer.At(first).seq) << "oldest " << oldestSeq;
    }
    const int framesPerPicture = c.stream.slices;
    for (size_t i = 0; i < buffer.Pictures(); ++i) {
      const int fed = static_cast<int>(buffer.At(i).seq) - 1;
      const bool key = c.stream.gop > 0 && fed % c.stream.gop == 0;
      EXPECT_EQ(key, buffer.At(i).key) << "picture " << fed;
      EXPECT_EQ(framesPerPicture + (key && c.stream.inBandSets ? 1 : 0),
                static_cast<int>(buffer.At(i).frames.size()))
          << "picture " << fed;
    }
    EXPECT_EQ(c.firstPicture >= 0 && (c.stream.gop > 0), buffer.NewestKeyWallMs() != 0);
  }
}

TEST(PreRecordBufferTest, AStartBeforeAKeyPictureTakesTheOneBeforeItAndAFlushHandsOnFromThere) {
  for (int codec : {kH264, kH265}) {
    SCOPED_TRACE(codec == kH265 ? "h265" : "h264");
    const Stream s{codec, 10, 2, true};
    PreRecordBuffer buffer;
    Feed(buffer, s, 38);
    const uint64_t startSeq = buffer.NextSeq();  // a start now: picture 30 is the newest key before it
    Feed(buffer, s, 5, 38);                      // key picture 40 comes after the start
    const size_t first = buffer.FirstRecordedPicture(codec, startSeq);
    ASSERT_LT(first, buffer.Pictures());
    EXPECT_EQ(31u, buffer.At(first).seq);
    std::vector<uint64_t> seqs;
    std::vector<Bytes> frames;
    const bool found = buffer.Flush(
        codec, startSeq,
        [&](const PreRecordBuffer::Picture& p, const PreRecordBuffer::Frame& f) {
          if (seqs.empty() || seqs.back() != p.seq) seqs.push_back(p.seq);
          frames.push_back(f.data);
          // The units travel with the frame: they match a scan of it.
          NalUnits units;
          units.Scan(codec, f.data.data(), f.Len());
          ASSERT_EQ(units.Units().size(), f.units.size());
          for (size_t i = 0; i < f.units.size(); ++i) EXPECT_EQ(units.Units()[i].start, f.units[i].start);
        },
        [](const PreRecordBuffer::Sound&) {});
    EXPECT_TRUE(found);
    ASSERT_EQ(13u, seqs.size());  // pictures 30 to 42
    EXPECT_EQ(31u, seqs.front());
    EXPECT_EQ(43u, seqs.back());
    EXPECT_EQ(13u * 2 + 2, frames.size());  // two slices each, sets before 30 and 40
    EXPECT_EQ(Sets(s), frames.front());
    EXPECT_EQ(0u, buffer.Pictures());
    EXPECT_EQ(0, buffer.Bytes());
    EXPECT_EQ(0, buffer.NewestKeyWallMs());
    // The next frame goes on in a new picture of the same sequence.
    Feed(buffer, s, 1, 43);
    EXPECT_EQ(44u, buffer.At(0).seq);
  }
}

TEST(PreRecordBufferTest, KeepsTheNewestParameterSetsTheStreamBrought) {
  for (int codec : {kH264, kH265}) {
    SCOPED_TRACE(codec == kH265 ? "h265" : "h264");
    PreRecordBuffer buffer;
    Feed(buffer, {codec, 10, 1, true}, 25);
    const PreRecordBuffer::ParamSets& sets = buffer.StreamSets();
    EXPECT_TRUE(sets.Complete(codec));
    if (codec == kH265) {
      EXPECT_EQ((Bytes{0x40, 0x01, 0x0C}), sets.vps);
      EXPECT_EQ((Bytes{0x42, 0x01, 0x01}), sets.sps);
      EXPECT_EQ((Bytes{0x44, 0x01, 0xC1}), sets.pps);
    } else {
      EXPECT_TRUE(sets.vps.empty());
      EXPECT_EQ((Bytes{0x67, 0x42, 0xC0, 0x1E}), sets.sps);
      EXPECT_EQ((Bytes{0x68, 0xCB, 0x83}), sets.pps);
    }
    const PreRecordBuffer::ParamSets from = buffer.SetsFrom(codec, buffer.FirstRecordedPicture(codec, buffer.NextSeq()));
    EXPECT_EQ(sets.sps, from.sps);
    EXPECT_EQ(sets.pps, from.pps);
    PreRecordBuffer without;
    Feed(without, {codec, 10}, 25);
    EXPECT_FALSE(without.StreamSets().Complete(codec));
  }
}

TEST(PreRecordBufferTest, TrimmedPicturesLendTheirStorageWithoutKeepingAKeyPicturesSize) {
  // Key pictures of 256 KB every 25, predicted ones of 8 KB and a little.
  PreRecordBuffer buffer;
  NalUnits units;
  int lent = 0;
  for (int p = 0; p < 300; ++p) {
    const bool key = p % 25 == 0;
    const Stream s{kH264, 25, 1, false, key ? 256 << 10 : (8 << 10) + (p * 37) % 700};
    const Bytes f = Slice(s, key, true, p);
    units.Scan(kH264, f.data(), static_cast<int>(f.size()));
    ASSERT_TRUE(buffer.Add(kH264, f.data(), static_cast<int>(f.size()), static_cast<unsigned long>(p) * 3600, units));
    buffer.Trim();
    // Storage made for the frame is exactly its size; lent storage had room.
    const PreRecordBuffer::Frame& added = buffer.At(buffer.Pictures() - 1).frames.back();
    if (p >= 100 && added.data.capacity() > added.data.size()) ++lent;
    int frames = 0;
    for (size_t i = 0; i < buffer.Pictures(); ++i) frames += static_cast<int>(buffer.At(i).frames.size());
    ASSERT_LE(buffer.ReservedBytes(), 2 * buffer.Bytes() + 4096 * frames) << "picture " << p;
  }
  EXPECT_GT(lent, 50);
}

TEST(PreRecordBufferTest, ANewSessionOpensAPictureEvenAtTheSameStamp) {
  PreRecordBuffer buffer;
  const Stream s{kH264, 10, 2};
  Feed(buffer, s, 3);
  buffer.OnSessionStart();
  Feed(buffer, s, 1, 2);  // the same stamp and a later slice first would not
  ASSERT_EQ(4u, buffer.Pictures());
  EXPECT_TRUE(buffer.At(3).newSession);
  EXPECT_FALSE(buffer.At(2).newSession);
  EXPECT_TRUE(buffer.At(0).newSession);
}

}  // namespace
