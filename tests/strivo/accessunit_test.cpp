// Picture boundaries in slice-by-slice streams: the NAL units of ffmpeg-made
// multi-slice clips, regrouped by AccessUnit's rules, give exactly ffmpeg's
// pictures; and the key-frame test looks past a delimiter or SEI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessunit.h"
#include "support/media_fixtures.h"
#include "support/mp4box_recording.h"
#include "videodecoder.h"

namespace {

using media_fixtures::Bytes;

TEST(AccessUnitTest, RegroupsSlicesIntoThePicturesOfTheClip) {
  ASSERT_TRUE(media_fixtures::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  const std::string dir = media_fixtures::MakeTempDir("au");
  for (bool hevc : {false, true}) {
    SCOPED_TRACE(hevc ? "h265" : "h264");
    const int codec = hevc ? VideoDecoder::kCodecH265 : VideoDecoder::kCodecH264;
    // The last three numbers ask for 12 pictures, a key frame every 6 and 3 slices per picture,
    // which the checks below rely on: 12 * 3 = 36 slices at least, with room for NAL units that
    // are not slices.
    auto pictures = mp4box::EncodePictures(dir, hevc, 320, 240, 12, 6, 3);
    ASSERT_EQ(12u, pictures.size());
    std::vector<Bytes> nals;
    // Flattening the list drops the picture boundaries, so the loop below has to find them again
    // from the NAL units alone.
    for (const auto& p : pictures) nals.insert(nals.end(), p.begin(), p.end());
    ASSERT_GE(nals.size(), 36u);

    std::vector<Bytes> regrouped;
    AccessUnit unit;
    for (Bytes& nal : nals) {
      // A picture's end shows only when the first NAL unit of the next one arrives. The test
      // therefore comes before Append, and the held bytes are copied out before Clear.
      if (!unit.Empty() && AccessUnit::StartsPicture(codec, nal.data(), static_cast<int>(nal.size()), unit.HasSlice())) {
        regrouped.emplace_back(unit.Data(), unit.Data() + unit.Size());
        unit.Clear();
      }
      ASSERT_TRUE(unit.Append(codec, nal.data(), static_cast<int>(nal.size()), 0));
    }
    // No NAL unit follows the last picture, so it is taken out here; without this the count would
    // be 11.
    regrouped.emplace_back(unit.Data(), unit.Data() + unit.Size());
    ASSERT_EQ(pictures.size(), regrouped.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      Bytes whole;
      for (const Bytes& nal : pictures[i]) whole.insert(whole.end(), nal.begin(), nal.end());
      EXPECT_EQ(whole, regrouped[i]) << "picture " << i;
      // With 12 pictures, 0 and 6 must be key frames and the other ten must not.
      EXPECT_EQ(i % 6 == 0, AccessUnit::HasKeyFrame(codec, whole.data(), static_cast<int>(whole.size())))
          << "picture " << i;
    }
  }
  media_fixtures::RemoveTree(dir);
}

TEST(AccessUnitTest, BoundariesOfHandMadeUnits) {
  // H.264 NAL headers: 0x09 delimiter, 0x06 SEI, 0x65 IDR slice, 0x41 slice;
  // a slice's next byte starts first_mb_in_slice (bit 7 set: macroblock 0).
  const Bytes aud = {0, 0, 0, 1, 0x09, 0xF0};
  const Bytes sei = {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
  const Bytes idrFirst = {0, 0, 0, 1, 0x65, 0x88, 0x84};
  const Bytes pFirst = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
  // 0x3C has bit 7 clear, so this slice continues a picture even when the held unit already has a
  // slice.
  const Bytes pLater = {0, 0, 0, 1, 0x41, 0x3C, 0x02};  // first_mb 7
  const int h264 = VideoDecoder::kCodecH264;
  // The same NAL unit can give either answer. A delimiter, an SEI or a first slice opens a new
  // picture once a slice is held; before that it joins the unit being gathered, as a delimiter
  // followed by its first slice must.
  struct Case {
    const Bytes* frame;
    bool heldHasSlice;
    bool starts;
  } cases[] = {
      {&pFirst, true, true},    {&pFirst, false, false}, {&pLater, true, false},
      {&aud, true, true},       {&aud, false, false},    {&sei, true, true},
      {&idrFirst, false, false},
  };
  for (const Case& c : cases) {
    // The message reads the header at index 3 for the SEI, whose start code has three bytes, and
    // at 4 for the others.
    EXPECT_EQ(c.starts, AccessUnit::StartsPicture(h264, c.frame->data(), static_cast<int>(c.frame->size()),
                                                  c.heldHasSlice))
        << "NAL header 0x" << std::hex << static_cast<int>((*c.frame)[c.frame == &sei ? 3 : 4]);
  }
  Bytes seiIdr = sei;
  seiIdr.insert(seiIdr.end(), idrFirst.begin(), idrFirst.end());
  EXPECT_TRUE(AccessUnit::HasKeyFrame(h264, seiIdr.data(), static_cast<int>(seiIdr.size())));
  EXPECT_FALSE(AccessUnit::HasKeyFrame(h264, pFirst.data(), static_cast<int>(pFirst.size())));
  // H.265: a CRA slice (type 21) with first_slice_segment_in_pic_flag 0.
  const Bytes craLater = {0, 0, 0, 1, 0x2A, 0x01, 0x00};
  // The type is 0x2A >> 1 = 21, and the top bit of the third NAL byte is the flag. The two
  // questions are independent: a later slice starts no picture, yet still marks its picture as a
  // key frame.
  EXPECT_FALSE(AccessUnit::StartsPicture(VideoDecoder::kCodecH265, craLater.data(), 7, true));
  EXPECT_TRUE(AccessUnit::HasKeyFrame(VideoDecoder::kCodecH265, craLater.data(), 7));
  // Nothing to read: no start, no key, nothing kept.
  AccessUnit unit;
  EXPECT_FALSE(AccessUnit::StartsPicture(h264, nullptr, 0, true));
  EXPECT_FALSE(unit.Append(h264, nullptr, 0, 0));
  EXPECT_TRUE(unit.Empty());
}

}  // namespace
