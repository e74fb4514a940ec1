/*
 * Checks the video decoder: key frame detection from the first bytes of a unit, the choice of
 * thread count, refusal of bad input, and the pictures themselves. Clips are encoded once for the
 * whole suite, cut into access units and also decoded by the ffmpeg program, whose pictures serve
 * as the reference. A test creates a decoder, feeds the units in order and compares what comes
 * out. Pictures may come out later than their units, so pictures and units are counted separately.
 * Failed calls must leave a zeroed output record, which many tests check.
 */
#include "videodecoder.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "support/media_fixtures.h"
#include "support/picture_capture.h"
#include "support/wait.h"
#include "videodecoder_ffmpeg_qiv.h"

namespace {

namespace mf = media_fixtures;

// A refused call must clear the whole record, so that no stale pointer or size reaches the caller.
bool IsZero(const tagVideoDecodeOutputInfo& o) {
  return !o.pData && !o.nDataSize && !o.nWidth && !o.nHeight && !o.pY && !o.pU && !o.pV && !o.nYStride &&
         !o.nUStride && !o.nVStride;
}

// Compares the plane pointers too, so two records are the same just when they describe the same
// buffer and not merely equal pictures.
bool Same(const tagVideoDecodeOutputInfo& a, const tagVideoDecodeOutputInfo& b) {
  return a.pData == b.pData && a.nDataSize == b.nDataSize && a.nWidth == b.nWidth && a.nHeight == b.nHeight &&
         a.pY == b.pY && a.pU == b.pU && a.pV == b.pV && a.nYStride == b.nYStride && a.nUStride == b.nUStride &&
         a.nVStride == b.nVStride;
}

// Rows of a plane equal the tightly packed reference plane.
bool PlaneEquals(const uint8_t* p, int stride, const mf::Bytes& ref, int w, int h) {
  for (int r = 0; r < h; ++r) {
    // Steps by stride in the decoder's plane but by width in the reference, and compares w bytes,
    // so padding at the end of a row is ignored.
    if (std::memcmp(p + static_cast<size_t>(r) * stride, ref.data() + static_cast<size_t>(r) * w, w) != 0) return false;
  }
  return true;
}

TEST(VideoDecoderKeyFrame, H264Table) {
  struct Case {
    uint8_t b0, b1;
    int key;
  } cases[] = {{0x65, 0x88, 1}, {0x67, 0x42, 1}, {0x09, 0xF0, 1}, {0x41, 0x88, 1},
               {0x41, 0x9A, 0}, {0x68, 0xCE, 0}, {0x06, 0x05, 0}, {0x25, 0x00, 1}};
  for (const Case& c : cases) {
    uint8_t p[2] = {c.b0, c.b1};
    EXPECT_EQ(VideoDecoder::IsH264IFrame(p), c.key) << std::hex << int(c.b0) << " " << int(c.b1);
  }
}

// The type is (b0 >> 1) & 0x3F, so 0x26 gives 19 and 0x40 gives 32. Types 16, 19 and 21 and the
// parameter sets 32 to 34 count as key; 1, 15, 35 and 39 do not. 0xC0 also gives 32, as the top
// bit is masked away.
TEST(VideoDecoderKeyFrame, H265Table) {
  struct Case {
    uint8_t b0;
    int key;
  } cases[] = {{0x40, 1}, {0x42, 1}, {0x44, 1}, {0x26, 1}, {0x2A, 1}, {0x20, 1},
               {0x02, 0}, {0x46, 0}, {0x4E, 0}, {0x1E, 0}, {0xC0, 1}};
  for (const Case& c : cases) {
    uint8_t p[2] = {c.b0, 0x01};
    EXPECT_EQ(VideoDecoder::IsH265IFrame(p), c.key) << std::hex << int(c.b0);
  }
}

// With multi at 0, codec 96 stays at 0 threads even at width 1920, while 99 and 42 get 4 from
// width 1280 and 8 at 1920. With multi set, codec 96 gets threads too, 4 even at width 640. The
// pair 1279 and 1280 marks the limit.
TEST(VideoDecoder, ThreadRule) {
  struct Case {
    int width, codec, multi, threads;
  } cases[] = {{1920, 96, 0, 0}, {1280, 99, 0, 4}, {1920, 99, 0, 8}, {640, 96, 1, 4},
               {1279, 99, 0, 0}, {3840, 96, 1, 8}, {1280, 42, 0, 4}};
  for (const Case& c : cases) {
    VideoDecoder_ffmpeg_Qiv d;
    ASSERT_EQ(d.Create(c.width, c.width * 9 / 16, c.codec, c.multi), 0);
    EXPECT_EQ(d.GetThreadCount(), c.threads) << c.width << " " << c.codec << " " << c.multi;
    d.Close();
  }
}

TEST(VideoDecoder, ClosedDecoderRefusesWithZeroRecord) {
  std::unique_ptr<VideoDecoder> d(VideoDecoderFactory::CreateVideoDecoder());
  ASSERT_TRUE(d);
  uint8_t au[8] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
  tagVideoDecodeOutputInfo out;
  // A non-zero field is planted before the call, so that a zero record afterwards is the call's
  // doing.
  out.nWidth = 7;
  EXPECT_EQ(d->Decode(au, sizeof(au), &out), -1);
  EXPECT_TRUE(IsZero(out));
  out.nWidth = 7;
  EXPECT_EQ(d->DecodeOnce(au, sizeof(au), &out), -1);
  EXPECT_TRUE(IsZero(out));
  EXPECT_EQ(d->GetLastOutputInfo(&out), -1);

  ASSERT_EQ(d->Create(640, 480, 96, 0), 0);
  // The decoder is open now, so these refusals come from the empty length and the null pointer.
  EXPECT_EQ(d->Decode(au, 0, &out), -1);
  EXPECT_EQ(d->Decode(nullptr, 8, &out), -1);
  EXPECT_EQ(d->GetLastOutputInfo(&out), -1);  // open, but no picture yet
  EXPECT_EQ(d->Close(), 0);
  // Closing twice is allowed and reports success.
  EXPECT_EQ(d->Close(), 0);
}

// Bytes the process holds from the allocator (heap and mapped blocks).
size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // Large blocks are mapped outside the heap and counted apart, so both figures are needed to see
  // a picture buffer.
  return m.uordblks + m.hblkhd;
}

// A device whose stream no pane shows makes a decoder and never decodes:
// such a decoder holds next to nothing (an opened 720p H.264 decoder holds
// most of a megabyte before its first picture).
TEST(VideoDecoderMemory, DecoderThatNeverDecodesStaysSmall) {
  constexpr int kDecoders = 8;
  const size_t before = HeapInUse();
  std::vector<std::unique_ptr<VideoDecoder_ffmpeg_Qiv>> decoders;
  for (int i = 0; i < kDecoders; ++i) {
    // The decoders stay in the vector until after the measurement; freed ones would not show in
    // it.
    decoders.push_back(std::make_unique<VideoDecoder_ffmpeg_Qiv>());
    ASSERT_EQ(decoders.back()->Create(1280, 720, i % 2 ? 99 : 96, 0), 0);
  }
  const size_t grown = HeapInUse() - before;
  // The limit is 16 KiB for each decoder, 128 KiB in all, far below the cost of even one opened
  // decoder.
  EXPECT_LT(grown, size_t{kDecoders} * 16 * 1024) << grown;
}

// Shares the encoded clips among the tests of the suite, because encoding and reference decoding
// are slow. The clips are built once, before the first test, and must be treated as read-only from
// then on.
class DecoderFixtures : public ::testing::Test {
 protected:
  struct Clip {
    mf::ClipSpec spec;
    bool hevc;
    std::string path;
    std::vector<mf::Bytes> units;
    std::vector<mf::RawPicture> ref;
  };

  static void SetUpTestSuite() {
    // Leaves clips_ null when ffmpeg is absent. The assertion in SetUp then fails each test before
    // its body can use the pointer.
    if (!mf::HaveFfmpeg()) return;
    dir_ = mf::MakeTempDir("decoder");
    clips_ = new std::vector<Clip>{
        {{"libx264", 640, 480, 30, 25}, false, "", {}, {}},
        {{"libx265", 1280, 720, 25, 25}, true, "", {}, {}},
        {{"libx265", 1920, 1080, 12, 25}, true, "", {}, {}},
    };
    std::vector<std::thread> makers;
    for (Clip& c : *clips_) {
      // Each thread fills its own element, and the vector is not resized while they run, so no
      // lock is needed. The file names are built from the width, which therefore has to differ
      // between clips.
      makers.emplace_back([&c] {
        c.path = dir_ + "/" + std::to_string(c.spec.width) + (c.hevc ? ".265" : ".264");
        // A failed encode leaves units and ref empty, which the size checks in the tests then
        // report.
        if (!mf::MakeClip(c.spec, c.path)) return;
        c.units = mf::SplitAccessUnits(mf::ReadFile(c.path), c.hevc);
        c.ref = mf::DecodeWithFfmpeg(c.path, c.spec.width, c.spec.height, dir_ + "/" + std::to_string(c.spec.width));
      });
    }
    // The clips may be read only after this point, when all the threads have finished writing.
    for (auto& t : makers) t.join();
  }
  static void TearDownTestSuite() {
    delete clips_;
    clips_ = nullptr;
    mf::RemoveTree(dir_);
  }
  void SetUp() override {
    ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  }

  static std::string dir_;
  static std::vector<Clip>* clips_;
};
std::string DecoderFixtures::dir_;
std::vector<DecoderFixtures::Clip>* DecoderFixtures::clips_ = nullptr;

// Every picture that comes out equals ffmpeg's picture of the same index, for
// one thread and for frame threads (4 and 8 by the width rule).
TEST_F(DecoderFixtures, PlanesEqualFfmpegOutput) {
  for (const Clip& c : *clips_) {
    SCOPED_TRACE(c.path);
    ASSERT_EQ(c.units.size(), static_cast<size_t>(c.spec.frames));
    ASSERT_EQ(c.ref.size(), static_cast<size_t>(c.spec.frames));
    // The H.264 clip at width 640 has no threads at multi 0 and gets 4 at multi 1. The H.265 clips
    // already have 4 and 8 at multi 0 through their codec and width.
    for (int multi = 0; multi <= 1; ++multi) {
      std::unique_ptr<VideoDecoder> d(VideoDecoderFactory::CreateVideoDecoder());
      ASSERT_EQ(d->Create(c.spec.width, c.spec.height, c.hevc ? 99 : 96, multi), 0);
      // The offset of 4 skips the start code 00 00 00 01, so the checks see the unit's header
      // byte. One of the two must recognise the first unit of the clip.
      EXPECT_EQ(VideoDecoder::IsH264IFrame(const_cast<uint8_t*>(c.units[0].data()) + 4) ||
                    VideoDecoder::IsH265IFrame(const_cast<uint8_t*>(c.units[0].data()) + 4),
                1);
      size_t got = 0;
      for (size_t i = 0; i < c.units.size(); ++i) {
        mf::Bytes au = c.units[i];
        tagVideoDecodeOutputInfo out;
        // Decode and DecodeOnce take turns on one stream, so they must share the same decoder
        // state.
        int r = (i % 2) ? d->DecodeOnce(au.data(), au.size(), &out) : d->Decode(au.data(), au.size(), &out);
        if (r != 0) {
          EXPECT_TRUE(IsZero(out));
          continue;
        }
        ASSERT_LT(got, c.ref.size());
        // got advances with pictures and not with units, so delayed output is still compared with
        // the right reference: the first picture with ref[0], whichever unit released it.
        const mf::RawPicture& ref = c.ref[got++];
        ASSERT_EQ(out.nWidth, c.spec.width);
        ASSERT_EQ(out.nHeight, c.spec.height);
        EXPECT_EQ(out.pData, out.pY);
        // The size is that of tightly packed 4:2:0 data, 640 * 480 * 3 / 2 = 460800 for the
        // smallest clip, even where the strides are wider than the picture.
        EXPECT_EQ(out.nDataSize, static_cast<unsigned>(c.spec.width * c.spec.height * 3 / 2));
        EXPECT_GE(out.nYStride, out.nWidth);
        EXPECT_TRUE(PlaneEquals(out.pY, out.nYStride, ref.y, out.nWidth, out.nHeight)) << "Y of " << got;
        EXPECT_TRUE(PlaneEquals(out.pU, out.nUStride, ref.u, out.nWidth / 2, out.nHeight / 2)) << "U of " << got;
        EXPECT_TRUE(PlaneEquals(out.pV, out.nVStride, ref.v, out.nWidth / 2, out.nHeight / 2)) << "V of " << got;

        tagVideoDecodeOutputInfo last;
        ASSERT_EQ(d->GetLastOutputInfo(&last), 0);
        EXPECT_TRUE(Same(last, out));
      }
      // Frame threads and reordering hold a few pictures back; never more than that.
      EXPECT_GE(got + 10, c.units.size()) << "multi=" << multi;
      EXPECT_GT(got, 0u);
      d->Close();
      tagVideoDecodeOutputInfo last;
      // Closing also drops the latest picture, so its record must not be handed out any more.
      EXPECT_EQ(d->GetLastOutputInfo(&last), -1);
      EXPECT_TRUE(IsZero(last));
    }
  }
}

// The latest picture stays readable while later units give no picture.
TEST_F(DecoderFixtures, LastPictureSurvivesFramesWithoutOutput) {
  const Clip& c = (*clips_)[0];
  ASSERT_FALSE(c.units.empty());
  VideoDecoder_ffmpeg_Qiv d;
  ASSERT_EQ(d.Create(640, 480, 96, 0), 0);
  tagVideoDecodeOutputInfo out;
  mf::Bytes first = c.units[0];
  // Without frame threads the key frame's picture comes out of the very first call.
  ASSERT_EQ(d.Decode(first.data(), first.size(), &out), 0);
  mf::Bytes sei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};  // no picture in it
  EXPECT_EQ(d.Decode(sei.data(), sei.size(), &out), -1);
  tagVideoDecodeOutputInfo last;
  ASSERT_EQ(d.GetLastOutputInfo(&last), 0);
  // Compares the pixels and not just the record, since the pointers could stay valid while the
  // failed call overwrote the buffer.
  EXPECT_TRUE(PlaneEquals(last.pY, last.nYStride, c.ref[0].y, 640, 480));
}

// A second Create starts from nothing and decodes again from the next key frame.
TEST_F(DecoderFixtures, CreateTwiceThenDecode) {
  const Clip& c = (*clips_)[0];
  VideoDecoder_ffmpeg_Qiv d;
  // The first Create asks for the other codec, so anything left over from it would keep the H.264
  // unit below from decoding.
  ASSERT_EQ(d.Create(640, 480, 99, 0), 0);
  ASSERT_EQ(d.Create(640, 480, 96, 0), 0);
  tagVideoDecodeOutputInfo out;
  mf::Bytes first = c.units[0];
  ASSERT_EQ(d.Decode(first.data(), first.size(), &out), 0);
  EXPECT_TRUE(PlaneEquals(out.pY, out.nYStride, c.ref[0].y, 640, 480));
}

// Garbage and truncated units give -1 (or, once the decoder knows the stream,
// at worst a concealed picture of the right size); the decoder then decodes the
// clean stream again.
TEST_F(DecoderFixtures, BadUnitsDoNotBreakTheDecoder) {
  for (const Clip& c : *clips_) {
    SCOPED_TRACE(c.path);
    VideoDecoder_ffmpeg_Qiv d;
    ASSERT_EQ(d.Create(c.spec.width, c.spec.height, c.hevc ? 99 : 96, 0), 0);
    // The fixed seed makes the garbage the same in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    tagVideoDecodeOutputInfo out;
    for (int i = 0; i < 20; ++i) {
      mf::Bytes g(1 + rng() % 3000);
      for (auto& b : g) b = static_cast<uint8_t>(rng());
      // Every second block gets a start code, so the decoder also meets garbage that looks like a
      // unit and not just bytes without any structure.
      if (i % 2) {
        g.insert(g.begin(), {0, 0, 0, 1});
      }
      EXPECT_EQ(d.Decode(g.data(), g.size(), &out), -1);
      EXPECT_TRUE(IsZero(out));
    }
    // Keeps the start code and 8 bytes after it.
    mf::Bytes cut(c.units[0].begin(), c.units[0].begin() + 12);  // parameter set cut short
    EXPECT_EQ(d.Decode(cut.data(), cut.size(), &out), -1);
    mf::Bytes tiny = {0, 0, 0, 1};
    EXPECT_EQ(d.Decode(tiny.data(), tiny.size(), &out), -1);

    // Clean stream with every third unit truncated to half its size.
    int good = 0;
    for (size_t i = 0; i < c.units.size(); ++i) {
      mf::Bytes au = c.units[i];
      // Cuts units 2, 5, 8 and so on. Unit 0 stays whole because it carries what the decoder needs
      // to start on the stream.
      if (i % 3 == 2) au.resize(au.size() / 2);
      if (d.Decode(au.data(), au.size(), &out) == 0) {
        EXPECT_EQ(out.nWidth, c.spec.width);
        // A damaged unit may still give a picture, but its size has to be that of the stream, or a
        // caller would read past the planes.
        EXPECT_EQ(out.nHeight, c.spec.height);
        ++good;
      } else {
        EXPECT_TRUE(IsZero(out));
      }
    }
    EXPECT_GT(good, 0);
  }
}

// FFmpeg's messages come from its frame threads, several at once, into the
// trace; run under the race detector, the callback is checked too.
TEST_F(DecoderFixtures, FfmpegMessagesFromFrameThreadsReachTheTrace) {
  // Declared ahead of the decoders, so it outlives them and is still in place when their threads
  // write messages.
  BaseTraceCapture capture;
  for (const Clip& c : *clips_) {
    SCOPED_TRACE(c.path);
    VideoDecoder_ffmpeg_Qiv d;
    ASSERT_EQ(d.Create(c.spec.width, c.spec.height, c.hevc ? 99 : 96, 1), 0);
    tagVideoDecodeOutputInfo out;
    std::mt19937 rng(3);
    // The stream's first unit whole, then every unit with its second half
    // scrambled: each thread conceals and says so.
    for (size_t i = 0; i < c.units.size(); ++i) {
      mf::Bytes au = c.units[i];
      if (i > 0) {
        // The first half is kept so that the headers still parse and the error arises inside the
        // picture data, where concealment starts.
        for (size_t b = au.size() / 2; b < au.size(); ++b) au[b] = static_cast<uint8_t>(rng());
      }
      d.Decode(au.data(), au.size(), &out);
    }
  }
  bool said = false;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    // said keeps a hit from an earlier poll, so the result does not depend on what later calls of
    // Take return.
    for (const std::string& line : capture.Take()) said = said || line.find("|ffmpeg: ") != std::string::npos;
    return said;
  }));
}

// Pictures in other formats than 8-bit limited-range 4:2:0 come out converted
// to it, as ffmpeg converts them.
TEST_F(DecoderFixtures, OtherPictureFormatsComeOutAs8Bit420) {
  // The rows vary bit depth, chroma layout and value range. The codec number has to match the
  // encoder, as it also selects the file extension and the way units are split.
  struct Case {
    const char* encoder;
    const char* pixFmt;
    int codec;
  } cases[] = {
      {"libx265", "yuv420p10le", 99}, {"libx264", "yuv422p", 96}, {"libx264", "yuv444p", 96},
      {"libx264", "gray", 96},        {"libx264", "yuvj420p", 96}, {"libx264", "yuv420p10le", 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + c.pixFmt);
    std::string path = dir_ + "/fmt_" + c.pixFmt + (c.codec == 99 ? ".265" : ".264");
    ASSERT_TRUE(mf::MakeClip({c.encoder, 96, 64, 4, 25, c.pixFmt}, path));
    auto units = mf::SplitAccessUnits(mf::ReadFile(path), c.codec == 99);
    auto reference = mf::DecodeWithFfmpeg(path, 96, 64, path);
    ASSERT_EQ(units.size(), 4u);
    ASSERT_EQ(reference.size(), 4u);
    VideoDecoder_ffmpeg_Qiv d;
    ASSERT_EQ(d.Create(96, 64, c.codec, 0), 0);
    int pictures = 0;
    for (auto& au : units) {
      tagVideoDecodeOutputInfo out;
      if (d.Decode(au.data(), static_cast<unsigned>(au.size()), &out) != 0) continue;
      ASSERT_EQ(out.nWidth, 96);
      ASSERT_EQ(out.nHeight, 64);
      mf::RawPicture ours;
      ours.width = 96;
      ours.height = 64;
      // Copies the 96 visible bytes of each row, which removes the stride and gives the packed
      // layout of the reference. The chroma planes follow with 32 rows of 48 bytes.
      for (int row = 0; row < 64; ++row) ours.y.insert(ours.y.end(), out.pY + row * out.nYStride, out.pY + row * out.nYStride + 96);
      for (int row = 0; row < 32; ++row) {
        ours.u.insert(ours.u.end(), out.pU + row * out.nUStride, out.pU + row * out.nUStride + 48);
        ours.v.insert(ours.v.end(), out.pV + row * out.nVStride, out.pV + row * out.nVStride + 48);
      }
      // Asks for closeness and not equality, because two conversions to 8-bit 4:2:0 may round
      // differently. The index counts pictures that came out, so a unit without output does not
      // shift the comparison.
      EXPECT_GE(picturetest::Psnr(ours, reference[static_cast<size_t>(pictures)]), 45.0) << "picture " << pictures;
      ++pictures;
    }
    // H.265 holds pictures back for reordering.
    EXPECT_GE(pictures, c.codec == 99 ? 2 : 4);
  }
}

}  // namespace
