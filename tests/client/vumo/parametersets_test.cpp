// Parameter sets and picture size taken from the Annex-B frames of a cloud
// stream: real ffmpeg clips and hand-made frames for the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "SpsResolution.h"
#include "support/media_fixtures.h"

namespace {

using media_fixtures::Bytes;

// The scanner is run over access units cut from encoded clips and over small frames put together
// by Frame(), and the tests check which units are stored, how long they are and what size comes
// out. Codec 0 goes with H.264 and 1 with H.265. ParameterSets keeps what it has found between
// calls, so the order of the frames matters: complete sets shut out later frames until
// CheckDecodedSize drops them.
struct ClipCase {
  const char* encoder;
  int width, height;
  int codec;
  int wantWidth, wantHeight;
};

// Puts a four-byte start code before each unit, so {0x68, 1} becomes 0, 0, 0, 1, 0x68, 1.
Bytes Frame(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& u : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

class ParameterSetsTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = media_fixtures::MakeTempDir("paramsets"); }
  void TearDown() override { media_fixtures::RemoveTree(dir_); }
  // An empty result means the encoder failed, so callers check the size before they index. Encoder
  // and width form the file name, which keeps the clips of one test apart.
  std::vector<Bytes> Clip(const char* encoder, int w, int h) {
    const std::string path = dir_ + "/" + encoder + std::to_string(w) + ".es";
    media_fixtures::ClipSpec spec{encoder, w, h, 3, 10};
    if (!media_fixtures::MakeClip(spec, path)) return {};
    return media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(path), std::string(encoder) == "libx265");
  }
  std::string dir_;
};

TEST_F(ParameterSetsTest, RealClipsGiveTheirSetsAndSize) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  // The H.264 heights are whole blocks of 16: 360 needs 23 of them, giving 368, and 1080 needs 68,
  // giving 1088. The H.265 heights are expected unrounded.
  const ClipCase cases[] = {
      {"libx264", 640, 360, 0, 640, 368},    // map units of 16, no cropping
      {"libx264", 1920, 1080, 0, 1920, 1088},
      {"libx265", 1920, 1080, 1, 1920, 1080},
      {"libx265", 640, 360, 1, 640, 360},
  };
  for (const ClipCase& k : cases) {
    SCOPED_TRACE(std::string(k.encoder) + " " + std::to_string(k.height));
    const std::vector<Bytes> units = Clip(k.encoder, k.width, k.height);
    ASSERT_GE(units.size(), 2u);
    ParameterSets sets;
    // A frame holding only a slice changes nothing.
    ExtractParameterSets(sets, k.codec, units[1].data(), static_cast<int>(units[1].size()));
    EXPECT_EQ(sets.sps.length, 0);
    EXPECT_EQ(sets.width, 0);
    ExtractParameterSets(sets, k.codec, units[0].data(), static_cast<int>(units[0].size()));
    EXPECT_EQ(sets.codec, k.codec);
    EXPECT_TRUE(sets.Complete());
    EXPECT_EQ(sets.width, k.wantWidth);
    EXPECT_EQ(sets.height, k.wantHeight);
    // H.264 keeps the unit type in the low five bits: 7 is an SPS, 8 a PPS. H.265 keeps it one bit
    // higher, so types 33 and 34 read as 0x42 and 0x44 under the mask 0x7E.
    EXPECT_EQ(sets.sps.data[0] & (k.codec ? 0x7E : 0x1F), k.codec ? 0x42 : 7);
    EXPECT_EQ(sets.pps.data[0] & (k.codec ? 0x7E : 0x1F), k.codec ? 0x44 : 8);
    if (k.codec) {
      EXPECT_EQ(sets.vps.data[0] & 0x7E, 0x40);
    }
    // The stored SPS is the unit as it stood in the frame.
    const Bytes& f = units[0];
    // std::search finds an empty pattern at the very start, so this says something only because
    // the sets were checked to be complete above.
    const auto at = std::search(f.begin(), f.end(), sets.sps.data, sets.sps.data + sets.sps.length);
    EXPECT_NE(at, f.end());
  }
}

TEST_F(ParameterSetsTest, OnceStoredFramesAreNoLongerScannedUntilTheSizeChanges) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::vector<Bytes> small = Clip("libx264", 640, 360);
  const std::vector<Bytes> big = Clip("libx264", 1920, 1080);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(big.empty());
  ParameterSets sets;
  ExtractParameterSets(sets, 0, small[0].data(), static_cast<int>(small[0].size()));
  ASSERT_EQ(sets.height, 368);
  ExtractParameterSets(sets, 0, big[0].data(), static_cast<int>(big[0].size()));
  EXPECT_EQ(sets.height, 368);  // not scanned
  sets.CheckDecodedSize(640, 360);  // same size rounded to 32: kept
  EXPECT_TRUE(sets.Complete());
  // At multiples of 32, the stored 368 and a decoded 360 both round to 384, so the call above kept
  // the sets. 1080 rounds to 1088, so the sets are dropped and the next frame is scanned.
  sets.CheckDecodedSize(1920, 1080);
  EXPECT_FALSE(sets.Complete());
  ExtractParameterSets(sets, 0, big[0].data(), static_cast<int>(big[0].size()));
  EXPECT_EQ(sets.width, 1920);
  EXPECT_EQ(sets.height, 1088);
}

TEST(ParameterUnitTest, EdgesOfTheScan) {
  const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
  // One byte more than a slot holds; fitSps below is exactly the slot's size.
  Bytes longSps(261, 0x11);
  longSps[0] = 0x67;
  Bytes fitSps(260, 0x11);
  fitSps[0] = 0x67;
  struct Case {
    const char* name;
    Bytes frame;
    bool found;
    int length;
  };
  const Case cases[] = {
      {"ends the frame", Frame({{0x65, 1, 2}, {0x68, 1, 2, 3, 4, 5}}), true, 6},
      {"begins in the last five bytes", Frame({{0x65, 1, 2}, pps}), false, 0},
      {"five bytes", {0, 0, 0, 1, 0x68}, false, 0},
      {"ended by the next start code", Frame({pps, {0x65, 1, 2, 3, 4}}), true, 4},
      {"none", Frame({{0x65, 1, 2, 3, 4, 5}}), false, 0},
      {"three-byte start codes begin no unit", {0, 0, 1, 0x68, 1, 2, 3, 4, 5, 6}, false, 0},
      {"but end one", {0, 0, 0, 1, 0x68, 1, 2, 0, 0, 1, 0x06, 5, 5, 5, 5, 5, 5}, true, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const uint8_t* unit = nullptr;
    int length = 0;
    // Mask 0x1F and type 8 ask for an H.264 PPS, so the 0x65 units, of type 5, must be passed
    // over.
    EXPECT_EQ(FindParameterUnit(k.frame.data(), static_cast<int>(k.frame.size()), 0x1F, 8, &unit, &length), k.found);
    if (k.found) {
      EXPECT_EQ(length, k.length);
    }
  }
  // A slot holds 260 bytes: a longer SPS is not taken, one that fits is.
  ParameterSets sets;
  // The slice at the end is needed: without it the PPS would begin in the last five bytes and not
  // be found.
  Bytes f = Frame({longSps, pps, {0x65, 1, 2, 3}});
  ExtractParameterSets(sets, 0, f.data(), static_cast<int>(f.size()));
  EXPECT_EQ(sets.sps.length, 0);
  EXPECT_EQ(sets.pps.length, 4);
  f = Frame({fitSps, pps, {0x65, 1, 2, 3}});
  // The same sets are used again: the PPS is stored but the SPS is missing, so the frame is still
  // scanned.
  ExtractParameterSets(sets, 0, f.data(), static_cast<int>(f.size()));
  EXPECT_EQ(sets.sps.length, 260);
}

TEST(ParameterUnitTest, TruncatedAndHugeUeSpsLeaveTheSizeUntouched) {
  // Exp-Golomb runs of zeros to the end of the unit: the parse fails.
  const Bytes zeros = {0x67, 100, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Ends right after the profile, constraint and level bytes, so the first Exp-Golomb value has no
  // bits at all.
  const Bytes cut = {0x67, 66, 0, 0x1F};
  for (const Bytes& sps : {zeros, cut}) {
    ParameterSets sets;
    // Sizes no clip would give, so any write by a failed parse would show.
    sets.width = 7;
    sets.height = 9;
    const Bytes f = Frame({sps, {0x68, 1, 2, 3}, {0x65, 1, 2, 3}});
    ExtractParameterSets(sets, 0, f.data(), static_cast<int>(f.size()));
    EXPECT_EQ(sets.width, 7);
    EXPECT_EQ(sets.height, 9);
  }
  ParameterSets sets;
  ExtractParameterSets(sets, 1, nullptr, 0);  // an empty frame
  EXPECT_FALSE(sets.Complete());
}

}  // namespace
