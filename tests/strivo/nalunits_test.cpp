// The units of a frame found in one pass, against a plain byte-by-byte scan:
// boundaries as the writer takes them, kinds, and the picture, slice and key
// answers of AccessUnit's own scans, for hand-made H.264 and H.265 frames
// (delimiters, SEI, parameter sets in band, 3- and 4-byte start codes,
// emulation-prevention bytes, later slices), ffmpeg-made multi-slice clips
// and random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "accessunit.h"
#include "camerarecorder.h"
#include "nalunits.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "videodecoder.h"

namespace {

using media_fixtures::Bytes;
constexpr int kH264 = VideoDecoder::kCodecH264;
constexpr int kH265 = VideoDecoder::kCodecH265;

struct RefUnit {
  int start, header, end, type;
  bool operator==(const RefUnit&) const = default;
};

int StartCodeAt(const Bytes& d, size_t i) {
  if (i + 4 <= d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) return 4;
  if (i + 3 <= d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return 3;
  return 0;
}

// Every position looked at in turn: a unit runs from its start code to the
// next one; a frame without a leading start code is one unit.
std::vector<RefUnit> ReferenceScan(int codec, const Bytes& d) {
  std::vector<RefUnit> out;
  const int len = static_cast<int>(d.size());
  auto type = [&](int header, int end) {
    if (end <= header) return -1;
    return codec == kH265 ? (d[header] >> 1) & 0x3F : d[header] & 0x1F;
  };
  if (len == 0) return out;
  const int sc = StartCodeAt(d, 0);
  if (sc == 0) return {{0, 0, len, type(0, len)}};
  int start = 0, header = sc;
  for (int i = sc; i + 3 <= len; ++i) {
    const int next = StartCodeAt(d, static_cast<size_t>(i));
    if (next == 0) continue;
    out.push_back({start, header, i, type(header, i)});
    start = i;
    header = i + next;
    i += next - 1;
  }
  out.push_back({start, header, len, type(header, len)});
  return out;
}

// What a recording may start at, unit by unit.
bool ReferenceRecordKey(const Bytes& d, const std::vector<RefUnit>& units) {
  for (const RefUnit& u : units) {
    const int size = u.end - u.header;
    if (size <= 0 || u.type == 9) continue;
    if (u.type == 5 || u.type == 7) {
      if (u.type == 5 && (size < 2 || (d[u.header + 1] & 0x80) == 0)) continue;
      return true;
    }
    if (u.type == 1 && size >= 2 && d[u.header + 1] == 0x88) return true;
  }
  return false;
}

void ExpectSameAsReference(int codec, const Bytes& d, const std::string& name) {
  SCOPED_TRACE(name + (codec == kH265 ? " h265" : " h264"));
  NalUnits units;
  const int len = static_cast<int>(d.size());
  units.Scan(codec, d.data(), len);
  const std::vector<RefUnit> ref = ReferenceScan(codec, d);
  std::vector<RefUnit> got;
  for (const NalUnit& u : units.Units()) got.push_back({u.start, u.header, u.end, u.type});
  EXPECT_EQ(ref, got);
  for (const NalUnit& u : units.Units()) {
    EXPECT_LE(u.header, u.nalEnd);
    EXPECT_LE(u.nalEnd, u.end);
  }
  for (bool held : {false, true}) {
    EXPECT_EQ(AccessUnit::StartsPicture(codec, d.data(), len, held), units.StartsPicture(d.data(), held)) << held;
  }
  EXPECT_EQ(AccessUnit::HasSlice(codec, d.data(), len), units.HasSlice(d.data()));
  EXPECT_EQ(AccessUnit::HasKeyFrame(codec, d.data(), len), units.HasKeyFrame(d.data()));
  if (codec == kH264) {
    EXPECT_EQ(ReferenceRecordKey(d, ref), units.IsRecordKeyFrame(d.data()));
    EXPECT_EQ(ReferenceRecordKey(d, ref), CameraRecorder::IsRecordKeyFrame(codec, d.data(), len));
  } else {
    EXPECT_FALSE(units.IsRecordKeyFrame(d.data()));
  }
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Case {
  const char* name;
  int codec;
  Bytes frame;
  // Expected kinds, unit by unit (-1: a unit without bytes).
  std::vector<int> types;
  // Whether the frame begins with a start code; one that does not is one
  // unit whose header is its first byte.
  bool framed = true;
};

TEST(NalUnitsTest, HandMadeFramesGiveTheKindsAndAnswersOfAByteScan) {
  // H.264: 09 delimiter, 06 SEI, 67 SPS, 68 PPS, 65 IDR slice, 41 slice (next
  // byte's top bit set: macroblock 0). H.265 (type << 1): 46 AUD (35), 40 VPS,
  // 42 SPS, 44 PPS, 4E prefix SEI (39), 26 IDR_W_RADL (19), 02 TRAIL_R (1).
  const Bytes aud4 = {0, 0, 0, 1, 0x09, 0xF0};
  const Bytes sei3 = {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
  const Bytes sps4 = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0x00, 0x03, 0x00, 0x40};
  const Bytes pps3 = {0, 0, 1, 0x68, 0xCB, 0x83, 0xCB, 0x20};
  const Bytes idr1 = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x01, 0x7F};
  const Bytes idr2 = {0, 0, 1, 0x65, 0x3C, 0x21, 0x00, 0x00, 0x03, 0x00, 0x11};
  const Bytes p1 = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0x00, 0x00, 0x03, 0x02, 0x00};
  const Bytes p2 = {0, 0, 1, 0x41, 0x3C, 0x02};
  const Bytes intraP = {0, 0, 0, 1, 0x01, 0x88, 0x10};
  const Bytes vps = {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, 0x90};
  const Bytes hsps = {0, 0, 1, 0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00};
  const Bytes hpps = {0, 0, 0, 1, 0x44, 0x01, 0xC1, 0x72, 0xB4};
  const Bytes hsei = {0, 0, 1, 0x4E, 0x01, 0x05, 0x10, 0x80};
  const Bytes haud = {0, 0, 0, 1, 0x46, 0x01, 0x50};
  const Bytes hidr1 = {0, 0, 0, 1, 0x26, 0x01, 0xAF, 0x00, 0x00, 0x03, 0x01, 0x20};
  const Bytes hidr2 = {0, 0, 1, 0x26, 0x01, 0x2F, 0x11};
  const Bytes htrail = {0, 0, 0, 1, 0x02, 0x01, 0xD0, 0x00, 0x00, 0x03, 0x00, 0x01};
  const std::vector<Case> cases = {
      {"one slice", kH264, p1, {1}},
      {"key picture with sets in band", kH264, Cat({aud4, sps4, pps3, sei3, idr1}), {9, 7, 8, 6, 5}},
      {"two slices of a key picture", kH264, Cat({idr1, idr2}), {5, 5}},
      {"a key picture's later slice", kH264, idr2, {5}},
      {"a predicted picture's later slice", kH264, p2, {1}},
      {"delimiter before a slice", kH264, Cat({aud4, p1, p2}), {9, 1, 1}},
      {"all-intra predicted slice", kH264, intraP, {1}},
      {"SEI alone", kH264, sei3, {6}},
      {"five-byte start code", kH264, Cat({Bytes{0}, p1, Bytes{0, 0}, idr1}), {0}, false},
      {"zeros before a four-byte code", kH264, Cat({sps4, Bytes{0, 0}, pps3, Bytes{0}, idr1}), {7, 8, 5}},
      {"an empty unit between codes", kH264, Cat({Bytes{0, 0, 0, 1}, idr1}), {-1, 5}},
      {"one-byte last unit", kH264, Cat({p1, Bytes{0, 0, 1, 0x41}}), {1, 1}},
      {"start code only", kH264, Bytes{0, 0, 1}, {-1}},
      {"no start code", kH264, Bytes{0x65, 0x88, 0, 0, 1, 0x41, 0x9A}, {5}, false},
      {"codes of 3 and 4 bytes with escapes", kH264, Cat({sps4, pps3, idr1, idr2}), {7, 8, 5, 5}},
      {"key picture with sets and SEI", kH265, Cat({haud, vps, hsps, hpps, hsei, hidr1}), {35, 32, 33, 34, 39, 19}},
      {"two slices of a key picture", kH265, Cat({hidr1, hidr2}), {19, 19}},
      {"a later slice", kH265, hidr2, {19}},
      {"trailing picture", kH265, htrail, {1}},
      {"delimiter and trailing picture", kH265, Cat({haud, htrail}), {35, 1}},
      {"zeros before a four-byte code", kH265, Cat({vps, Bytes{0}, hsps, Bytes{0, 0, 0}, hpps}), {32, 33, 34}},
  };
  for (const Case& c : cases) {
    ExpectSameAsReference(c.codec, c.frame, c.name);
    NalUnits units;
    units.Scan(c.codec, c.frame.data(), static_cast<int>(c.frame.size()));
    EXPECT_EQ(c.framed, units.Framed()) << c.name;
    std::vector<int> types;
    for (const NalUnit& u : units.Units()) types.push_back(u.type);
    EXPECT_EQ(c.types, types) << c.name;
  }
}

TEST(NalUnitsTest, ClipsOfSeveralSlicesGiveTheKindsOfAByteScan) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("nalunits");
  for (bool hevc : {false, true}) {
    const int codec = hevc ? kH265 : kH264;
    const auto pictures = mp4box::EncodePictures(dir, hevc, 320, 240, 12, 6, 3);
    ASSERT_EQ(12u, pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      Bytes whole;
      for (const Bytes& nal : pictures[i]) {
        whole.insert(whole.end(), nal.begin(), nal.end());
        ExpectSameAsReference(codec, nal, "unit of picture " + std::to_string(i));
      }
      ExpectSameAsReference(codec, whole, "picture " + std::to_string(i));
    }
  }
  media_fixtures::RemoveTree(dir);
}

TEST(NalUnitsTest, RandomBytesRichInZerosGiveTheUnitsOfAByteScan) {
  std::mt19937 rng(112);
  for (int round = 0; round < 3000; ++round) {
    Bytes d(rng() % 64);
    // Mostly zeros and ones, so that start codes of every length and escapes
    // come often.
    for (auto& b : d) {
      const unsigned r = rng() % 8;
      b = r < 4 ? 0 : r < 6 ? 1 : r == 6 ? 3 : static_cast<unsigned char>(rng());
    }
    if (round % 2 == 0 && d.size() >= 4) d[0] = d[1] = 0, d[2] = round % 4 == 0 ? 1 : 0, d[3] = 1;
    ExpectSameAsReference(round % 3 == 0 ? kH265 : kH264, d, "round " + std::to_string(round));
    if (HasFailure()) break;
  }
}

}  // namespace
