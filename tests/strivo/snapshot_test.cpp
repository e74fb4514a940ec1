/*
 * Checks the way from a planar YUV picture to a JPEG file. YV12ToBGR24 makes packed BGR,
 * SaveJpegToMemory compresses it, and Snapshot runs both and writes the file. Each stage has its
 * own reference: a floating-point formula for the colours, libjpeg's memory destination for the
 * bytes, and ffmpeg's decode for the whole. The Snapshot tests write into a temporary folder made
 * before and removed after each test, and two of them need ffmpeg to make their streams.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <random>

#include <jpeglib.h>

#include "savejpegtomemory.h"
#include "support/media_fixtures.h"
#include "videodecoder_ffmpeg_qiv.h"
#include "videorenderbase.h"
#include "yv12converter.h"

namespace {

namespace mf = media_fixtures;

// Blue comes first, as in the converter's output, so {0, 0, 255} is red. The fields are int so
// that differences can go below zero.
struct Rgb {
  int b, g, r;
};

struct Point {
  int x, y;
};

// Converts one 2 x 2 block, the smallest unit the converter writes, with the same luma four times,
// and returns its first pixel. The output needs 4 pixels of 3 bytes, hence 12.
Rgb Convert1(uint8_t y, uint8_t u, uint8_t v, int matrix = tagVideoDecodeOutputInfo::kMatrixBt601) {
  uint8_t Y[4] = {y, y, y, y};
  uint8_t out[12];
  CYV12Converter::YV12ToBGR24(out, Y, &u, &v, 2, 2, 2, 1, 2, matrix);
  return {out[0], out[1], out[2]};
}

// Limited-range YCbCr to full-range RGB in double precision, rounded: luma
// 16..235 and chroma 16..240 stretched, then the matrix of kr and kb.
Rgb Formula(int y, int u, int v, double kr = 0.299, double kb = 0.114) {
  auto clip = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
  // Luma 126 gives 110 * 255 / 219 = 128.1, so with neutral chroma 128 each channel is 128.
  const double l = (y - 16) * 255.0 / 219.0, cb = (u - 128) * 255.0 / 224.0, cr = (v - 128) * 255.0 / 224.0;
  // The three weights of a matrix add up to 1, so green follows from red and blue. The defaults
  // are those of BT.601.
  const double kg = 1 - kr - kb;
  // For 81, 90, 240 luma stretches to 75.7 and cr to 127.5, so red is 75.7 + 1.402 * 127.5 =
  // 254.4, while blue and green fall just below 0 and clip to it.
  return {clip(l + 2 * (1 - kb) * cb), clip(l - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr),
          clip(l + 2 * (1 - kr) * cr)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
}

// Black, white and the primaries of both matrices come out at the ends of
// the range, as a full-range JPEG stores them.
TEST(YV12ToBGR24, PixelTable) {
  constexpr int k601 = tagVideoDecodeOutputInfo::kMatrixBt601, k709 = tagVideoDecodeOutputInfo::kMatrixBt709;
  struct Case {
    uint8_t y, u, v;
    int matrix;
    Rgb bgr;
  } cases[] = {
      {16, 128, 128, k601, {0, 0, 0}},        {235, 128, 128, k601, {255, 255, 255}},
      {126, 128, 128, k601, {128, 128, 128}}, {81, 90, 240, k601, {0, 0, 255}},  // red
      {41, 240, 110, k601, {255, 0, 0}},      // blue
      {0, 128, 128, k601, {0, 0, 0}},         {255, 128, 128, k601, {255, 255, 255}},  // outside: clipped
      {16, 128, 128, k709, {0, 0, 0}},        {235, 128, 128, k709, {255, 255, 255}},
      {63, 102, 240, k709, {0, 0, 255}},      // BT.709 red
      {173, 42, 26, k709, {0, 255, 0}},       // BT.709 green
  };
  for (const Case& c : cases) {
    Rgb got = Convert1(c.y, c.u, c.v, c.matrix);
    // The casts make the bytes print as numbers instead of characters.
    EXPECT_TRUE(Near(got, c.bgr, 1)) << int(c.y) << "," << int(c.u) << "," << int(c.v) << " matrix " << c.matrix
                                     << ": " << got.b << "," << got.g << "," << got.r;
  }
  // A fixed seed gives the same triples in each run, so a failure can be repeated.
  std::mt19937 rng(1);
  for (int i = 0; i < 20000; ++i) {
    // Takes the whole byte range, so values outside limited range and their clipping are compared
    // too.
    int y = rng() & 255, u = rng() & 255, v = rng() & 255;
    ASSERT_TRUE(Near(Convert1(y, u, v), Formula(y, u, v), 1)) << y << "," << u << "," << v;
    ASSERT_TRUE(Near(Convert1(y, u, v, k709), Formula(y, u, v, 0.2126, 0.0722), 1)) << y << "," << u << "," << v;
  }
}

// Only whole 2 x 2 blocks are written; each block uses its own chroma pair and
// rows land dstWidth pixels apart, whatever the source strides.
TEST(YV12ToBGR24, BlocksStridesAndOddSizes) {
  // A 5 x 3 picture holds two whole blocks, 4 x 2 pixels. The strides and the target width all
  // differ from the picture's own width, so mixing up two of them shows.
  const int w = 5, h = 3, yStride = 9, uvStride = 4, dstWidth = 6;
  // Padding is 0xFF, so a read with the wrong stride brings in a value that does not belong to the
  // picture.
  std::vector<uint8_t> Y(yStride * h, 0xFF), U(uvStride * 2, 0xFF), V(uvStride * 2, 0xFF);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) Y[r * yStride + c] = static_cast<uint8_t>(10 * r + c);
  // The first block leans to red, the second is neutral, which shows whether each block takes its
  // own pair.
  U[0] = 90, V[0] = 240, U[1] = 128, V[1] = 128;
  std::vector<uint8_t> dst(dstWidth * 3 * h, 0xEE);
  // The matrix argument is left out, and the result is compared with the BT.601 defaults of
  // Formula.
  CYV12Converter::YV12ToBGR24(dst.data(), Y.data(), U.data(), V.data(), w, h, yStride, uvStride, dstWidth);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < dstWidth; ++c) {
      const uint8_t* px = &dst[(r * dstWidth + c) * 3];
      // Row 2 and column 4 belong to no whole block, and column 5 exists only because the target
      // is 6 wide. They must keep the filler.
      if (r >= 2 || c >= 4) {
        EXPECT_TRUE(px[0] == 0xEE && px[1] == 0xEE && px[2] == 0xEE) << r << "," << c;
        continue;
      }
      Rgb want = c < 2 ? Formula(10 * r + c, 90, 240) : Formula(10 * r + c, 128, 128);
      EXPECT_TRUE(Near({px[0], px[1], px[2]}, want, 1)) << r << "," << c;
    }
  }
}

// ---- JPEG helpers -------------------------------------------------------

struct DecErr {
  // Must stay the first member: libjpeg hands back a pointer to it, and the handlers cast that
  // pointer to the whole struct.
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// libjpeg does not allow error_exit to return, and its default one ends the process. The jump goes
// back to DecodeJpeg, which then reports false.
void DecErrExit(j_common_ptr c) { std::longjmp(reinterpret_cast<DecErr*>(c->err)->jump, 1); }

// Rows are packed, three bytes per pixel in the order red, green, blue.
struct Decoded {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes a JPEG with libjpeg; false when it is not a complete, valid file.
bool DecodeJpeg(const std::vector<uint8_t>& data, Decoded* out) {
  // Both objects live on the heap and their pointers are set before setjmp and not changed after
  // it, so they are still valid for the clean-up when a jump comes back.
  jpeg_decompress_struct* cinfo = new jpeg_decompress_struct;
  DecErr* err = new DecErr;
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = DecErrExit;
  err->pub.emit_message = [](j_common_ptr c, int level) {
    // libjpeg would carry on after such a warning and make up the lost part, so a cut file would
    // pass as a picture.
    if (level < 0) std::longjmp(reinterpret_cast<DecErr*>(c->err)->jump, 1);  // corrupt data warnings
  };
  bool ok = false;
  // Gives 0 on the first pass. After a jump it gives 1, the body is skipped and ok stays false,
  // but the clean-up below still runs.
  if (!setjmp(err->jump)) {
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data.data(), data.size());
    jpeg_read_header(cinfo, TRUE);
    // Has to stand between reading the header, which picks a default, and starting the
    // decompression, which uses it.
    cinfo->out_color_space = JCS_RGB;
    jpeg_start_decompress(cinfo);
    out->width = cinfo->output_width;
    out->height = cinfo->output_height;
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    // jpeg_read_scanlines moves output_scanline on by itself, so the row address is worked out
    // anew from it each time.
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = out->rgb.data() + static_cast<size_t>(cinfo->output_scanline) * out->width * 3;
      jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    ok = true;
  }
  jpeg_destroy_decompress(cinfo);
  delete err;
  delete cinfo;
  return ok;
}

// libjpeg's own memory destination with the same settings, as the reference.
std::vector<uint8_t> ReferenceJpeg(const std::vector<uint8_t>& bgr, int w, int h, int quality) {
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The standard handler ends the process on an error, so this helper is for valid input only.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // Starting from null lets libjpeg allocate the buffer. Pointer and size are final only after
  // jpeg_finish_compress, and the caller has to free the memory.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buf, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Comes after jpeg_set_defaults, which would otherwise overwrite the quality with its own.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> rgb(bgr.size());
  // Swaps red and blue, because libjpeg is told that its input is RGB.
  for (size_t i = 0; i < bgr.size(); i += 3) rgb[i] = bgr[i + 2], rgb[i + 1] = bgr[i + 1], rgb[i + 2] = bgr[i];
  for (int r = 0; r < h; ++r) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(r) * w * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<uint8_t> out(buf, buf + size);
  std::free(buf);
  return out;
}

// Returns a copy of the encoder's output and frees the original, which SaveJpegToMemory leaves to
// its caller. An empty result means that the encoder refused.
std::vector<uint8_t> Encode(int quality, const std::vector<uint8_t>& bgr, int w, int h) {
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (SaveJpegToMemory(quality, &jpeg, &size, w, h, 3, bgr.data()) != 0) return {};
  std::vector<uint8_t> out(jpeg, jpeg + size);
  std::free(jpeg);
  return out;
}

TEST(SaveJpegToMemory, SameBytesAsLibjpegAndQualityCap) {
  const int w = 160, h = 120;
  std::vector<uint8_t> bgr(w * h * 3);
  std::mt19937 rng(3);
  for (auto& b : bgr) b = static_cast<uint8_t>(rng());  // noise: far more than 3 bits per pixel
  std::vector<uint8_t> q94 = Encode(94, bgr, w, h);
  ASSERT_FALSE(q94.empty());
  // That is 160 * 120 * 3 / 8 = 7200 bytes, three bits for each pixel.
  EXPECT_GT(q94.size(), static_cast<size_t>(w * h * 3 / 8));  // the destination had to grow
  EXPECT_EQ(q94, ReferenceJpeg(bgr, w, h, 94));
  // 100 and 95 are cut to 94 and give the very same bytes, while 50 lies below the cap and is used
  // as asked.
  EXPECT_EQ(Encode(100, bgr, w, h), q94);
  EXPECT_EQ(Encode(95, bgr, w, h), q94);
  EXPECT_EQ(Encode(50, bgr, w, h), ReferenceJpeg(bgr, w, h, 50));
  Decoded d;
  ASSERT_TRUE(DecodeJpeg(q94, &d));
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
}

TEST(SaveJpegToMemory, TinyAndRefusedInputs) {
  std::vector<uint8_t> px = {10, 20, 30};
  std::vector<uint8_t> one = Encode(94, px, 1, 1);  // a start buffer of 1*1*3/8 = 0 bytes must not break it
  Decoded d;
  ASSERT_TRUE(DecodeJpeg(one, &d));
  EXPECT_EQ(d.width, 1);

  // Odd starting values, so that the null and 0 below can only have been written by the refused
  // call. The pointer is never followed.
  unsigned char* jpeg = reinterpret_cast<unsigned char*>(1);
  unsigned long size = 7;
  EXPECT_EQ(SaveJpegToMemory(94, &jpeg, &size, 0, 10, 3, px.data()), -1);
  EXPECT_EQ(jpeg, nullptr);
  EXPECT_EQ(size, 0u);
  // Four components per pixel are refused; the encoder takes three.
  EXPECT_EQ(SaveJpegToMemory(94, &jpeg, &size, 1, 1, 4, px.data()), -1);
  // Larger than JPEG allows: the library's error comes back as -1, silently.
  std::vector<uint8_t> row(70000 * 3, 0);
  EXPECT_EQ(SaveJpegToMemory(94, &jpeg, &size, 70000, 1, 3, row.data()), -1);
  EXPECT_EQ(jpeg, nullptr);
}

// ---- Snapshot -----------------------------------------------------------

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = mf::MakeTempDir("snap"); }
  void TearDown() override { mf::RemoveTree(dir_); }

  // Points into the planes without copying, so p must outlive the result; the casts are there
  // because the struct has no const pointers. nDataSize counts the picture without padding: 64 x
  // 48 gives 4608. The matrix keeps the struct's default.
  static tagVideoDecodeOutputInfo Info(const mf::Planes& p) {
    tagVideoDecodeOutputInfo i;
    i.pData = i.pY = const_cast<uint8_t*>(p.Y());
    i.pU = const_cast<uint8_t*>(p.U());
    i.pV = const_cast<uint8_t*>(p.V());
    i.nWidth = p.width;
    i.nHeight = p.height;
    i.nDataSize = p.width * p.height * 3 / 2;
    i.nYStride = p.yStride;
    i.nUStride = i.nVStride = p.uvStride;
    return i;
  }
  bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string dir_;
};

// Flat pictures of odd and large sizes, with padded strides, come back at
// their own size and colour: limited-range red is full red.
TEST_F(SnapshotTest, FlatPicturesDecodeAtTheirSize) {
  struct Case {
    int w, h, yPad, uvPad;
  } cases[] = {{64, 48, 0, 0}, {33, 17, 31, 7}, {720, 576, 48, 24}, {4096, 2304, 0, 0}, {3841, 2161, 63, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Red in limited range: luma 81, chroma 90 and 240.
    mf::Planes p = mf::FlatPlanes(c.w, c.h, 81, 90, 240, c.yPad, c.uvPad);
    tagVideoDecodeOutputInfo info = Info(p);
    std::string path = dir_ + "/snap.jpg";
    ASSERT_EQ(CVideoRenderBase::Snapshot(&info, path.c_str(), 50), 0);
    Decoded d;
    ASSERT_TRUE(DecodeJpeg(mf::ReadFile(path), &d));
    ASSERT_EQ(d.width, c.w);
    ASSERT_EQ(d.height, c.h);
    int worst = 0;
    // Checks every pixel, the last row and column of odd sizes included. The converter leaves
    // those untouched, so Snapshot has to fill them itself.
    for (size_t i = 0; i < d.rgb.size(); i += 3) {
      worst = std::max({worst, std::abs(d.rgb[i] - 255), std::abs(d.rgb[i + 1] - 0), std::abs(d.rgb[i + 2] - 0)});
    }
    // Leaves room for rounding in the conversion and for the loss in the JPEG.
    EXPECT_LE(worst, 3);
  }
}

// Quality is forced to 94 whatever the caller asks.
TEST_F(SnapshotTest, QualityIsAlways94) {
  mf::Planes p = mf::FlatPlanes(64, 64, 0, 0, 0);
  std::mt19937 rng(5);
  // Noise makes the file's bytes depend on the quality; a flat picture could come out the same at
  // several settings.
  for (auto& b : p.y) b = static_cast<uint8_t>(rng());
  tagVideoDecodeOutputInfo info = Info(p);
  std::vector<uint8_t> bgr(64 * 64 * 3);
  // Repeats by hand what Snapshot should do, so the file can be compared byte for byte.
  CYV12Converter::YV12ToBGR24(bgr.data(), p.Y(), p.U(), p.V(), 64, 64, 64, 32, 64);
  std::vector<uint8_t> want = Encode(94, bgr, 64, 64);
  // Two values below 94 and one above it.
  for (int q : {1, 50, 100}) {
    std::string path = dir_ + "/q" + std::to_string(q) + ".jpg";
    ASSERT_EQ(CVideoRenderBase::Snapshot(&info, path.c_str(), q), 0);
    EXPECT_EQ(mf::ReadFile(path), want) << q;
  }
}

TEST_F(SnapshotTest, FailuresLeaveNoFile) {
  mf::Planes p = mf::FlatPlanes(32, 32, 100, 128, 128);
  tagVideoDecodeOutputInfo info = Info(p);
  std::string missing = dir_ + "/no/such/folder/a.jpg";
  EXPECT_EQ(CVideoRenderBase::Snapshot(&info, missing.c_str(), 50), -1);
  EXPECT_FALSE(Exists(missing));

  std::string path = dir_ + "/bad.jpg";
  // A fresh struct, with no picture in it.
  tagVideoDecodeOutputInfo empty;
  EXPECT_EQ(CVideoRenderBase::Snapshot(&empty, path.c_str(), 50), -1);
  EXPECT_EQ(CVideoRenderBase::Snapshot(nullptr, path.c_str(), 50), -1);
  tagVideoDecodeOutputInfo narrow = info;
  // One byte short of the 32 pixels in a row.
  narrow.nYStride = 31;  // shorter than a row
  EXPECT_EQ(CVideoRenderBase::Snapshot(&narrow, path.c_str(), 50), -1);
  tagVideoDecodeOutputInfo huge = info;
  // One pixel over the limit. The strides grow along, so the size is the only fault, but the
  // planes behind it are still 32 x 32: the refusal has to come before any pixel is read.
  huge.nWidth = CVideoRenderBase::kMaxSnapshotSide + 1;
  huge.nYStride = huge.nUStride = huge.nWidth;
  EXPECT_EQ(CVideoRenderBase::Snapshot(&huge, path.c_str(), 50), -1);
  // The four refused calls share this path, so one look covers them all.
  EXPECT_FALSE(Exists(path));
}

// Decoded camera pictures: the snapshot has the stream's size and the table
// conversion's colours (up to JPEG loss).
TEST_F(SnapshotTest, DecodedStreamPicture) {
  // A missing ffmpeg fails the test and does not skip it, so the check cannot drop out unnoticed.
  ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  std::string clip = dir_ + "/c.264";
  ASSERT_TRUE(mf::MakeClip({"libx264", 352, 288, 2, 25}, clip));
  auto units = mf::SplitAccessUnits(mf::ReadFile(clip), false);
  ASSERT_FALSE(units.empty());
  VideoDecoder_ffmpeg_Qiv d;
  ASSERT_EQ(d.Create(352, 288, 96, 0), 0);
  tagVideoDecodeOutputInfo info;
  ASSERT_EQ(d.Decode(units[0].data(), units[0].size(), &info), 0);
  // Makes sure that the picture has padded rows, without which a mistake with strides would go
  // unseen.
  EXPECT_GT(info.nYStride, info.nWidth);  // 352 comes padded from the decoder
  std::string path = dir_ + "/cam.jpg";
  ASSERT_EQ(CVideoRenderBase::Snapshot(&info, path.c_str(), 50), 0);
  Decoded jpg;
  ASSERT_TRUE(DecodeJpeg(mf::ReadFile(path), &jpg));
  ASSERT_EQ(jpg.width, 352);
  ASSERT_EQ(jpg.height, 288);
  std::vector<uint8_t> bgr(352 * 288 * 3);
  CYV12Converter::YV12ToBGR24(bgr.data(), info.pY, info.pU, info.pV, 352, 288, info.nYStride, info.nUStride, 352);
  double sum = 0;
  for (size_t i = 0; i < bgr.size(); i += 3) {
    // The decoded JPEG is red first and the converted picture blue first, so the outer two indexes
    // are crossed.
    sum += std::abs(jpg.rgb[i] - bgr[i + 2]) + std::abs(jpg.rgb[i + 1] - bgr[i + 1]) + std::abs(jpg.rgb[i + 2] - bgr[i]);
  }
  // The mean over all channel bytes, so stronger loss at single edges does no harm.
  EXPECT_LT(sum / bgr.size(), 3.0);
}

// A camera's limited-range stream, snapped, looks as ffmpeg decodes it to
// full-range colour by the matrix the stream states: black 0 and white 255,
// the colour bars in their own hues.
TEST_F(SnapshotTest, MatchesFfmpegsFullRangeDecode) {
  ASSERT_TRUE(mf::HaveFfmpeg()) << "no ffmpeg (scripts/bootstrap installs it)";
  struct Case {
    const char* colorspace;  // the stream's tag
    const char* matrix;      // ffmpeg's name for the reference decode
    // The value the decoder must report for that tag, which is how Snapshot learns the matrix.
    int want;
  } cases[] = {{"smpte170m", "bt601", tagVideoDecodeOutputInfo::kMatrixBt601},
               {"bt709", "bt709", tagVideoDecodeOutputInfo::kMatrixBt709}};
  const int w = 320, h = 240;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorspace);
    const std::string clip = dir_ + "/bars-" + c.matrix + ".264";
    // The low qp keeps the loss in the stream small. Without B-frames pictures leave the decoder
    // in the order they are shown, so the first one out matches the first frame that the reference
    // takes.
    ASSERT_EQ(mf::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "smptebars=size=320x240:rate=25",
                       "-frames:v", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-color_range", "tv", "-colorspace", c.colorspace,
                       "-c:v", "libx264", "-qp", "4", "-f", "h264", clip}),
              0);
    const std::string ref = dir_ + "/ref-" + c.matrix + ".rgb";
    ASSERT_EQ(mf::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", clip, "-frames:v", "1", "-vf",
                       std::string("scale=in_range=tv:in_color_matrix=") + c.matrix + ":flags=accurate_rnd",
                       "-pix_fmt", "rgb24", "-f", "rawvideo", ref}),
              0);
    const mf::Bytes want = mf::ReadFile(ref);
    // 320 * 240 * 3 = 230400 bytes, exactly one packed frame.
    ASSERT_EQ(want.size(), static_cast<size_t>(w * h * 3));

    auto units = mf::SplitAccessUnits(mf::ReadFile(clip), false);
    ASSERT_FALSE(units.empty());
    VideoDecoder_ffmpeg_Qiv decoder;
    ASSERT_EQ(decoder.Create(w, h, 96, 0), 0);
    tagVideoDecodeOutputInfo info;
    // Starts as a failure, so a stream that never gives a picture is caught below. The loop feeds
    // units until the first picture comes out.
    int rc = -1;
    for (auto& unit : units)
      if ((rc = decoder.Decode(unit.data(), unit.size(), &info)) == 0) break;
    ASSERT_EQ(rc, 0);
    // With the wrong matrix the greys would still match but the coloured bars would shift.
    EXPECT_EQ(info.nColorMatrix, c.want);
    const std::string path = dir_ + "/snap-" + c.matrix + ".jpg";
    ASSERT_EQ(CVideoRenderBase::Snapshot(&info, path.c_str(), 50), 0);
    Decoded got;
    ASSERT_TRUE(DecodeJpeg(mf::ReadFile(path), &got));
    ASSERT_EQ(got.rgb.size(), want.size());

    double sum = 0;
    for (size_t i = 0; i < want.size(); ++i) sum += std::abs(got.rgb[i] - want[i]);
    EXPECT_LT(sum / want.size(), 3.0);  // JPEG loss and chroma at the bars' edges
    // The middle of each of the seven bars, and of the black and white
    // patches of the bottom row.
    std::vector<Point> points;
    // A bar is w / 7 wide, so its middle lies at an odd multiple of w / 14: 22 for the first bar,
    // 297 for the last. A third of the way down is well inside the tall bars.
    for (int bar = 0; bar < 7; ++bar) points.push_back({(2 * bar + 1) * w / 14, h / 3});
    for (const Point& p : points) {
      const size_t at = (static_cast<size_t>(p.y) * w + p.x) * 3;
      // There are no edges in the middle of a bar, so each channel is held to a narrow bound. The
      // mean above could hide a single bar with a wrong hue.
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(got.rgb[at + k], want[at + k], 4) << "bar at " << p.x << ", channel " << k;
    }
    // Each starts at the opposite end of the range, so the first pixel replaces both.
    int darkest = 255, lightest = 0;
    for (size_t i = 0; i < want.size(); i += 3) {
      darkest = std::min(darkest, int(got.rgb[i + 1]));
      lightest = std::max(lightest, int(got.rgb[i + 1]));
    }
    EXPECT_LE(darkest, 4) << "black stays black";
    EXPECT_GE(lightest, 230) << "bars reach the top of the range";
  }
}

// With no picture given the size is 0 x 0 and drawing returns -1, while stretching is already on
// and a zoom is accepted with 0.
TEST(VideoRenderBase, FreshBase) {
  CVideoRenderBase base;
  EXPECT_EQ(base.IsStretch(), 1);
  EXPECT_EQ(base.GetWidth(), 0);
  EXPECT_EQ(base.GetHeight(), 0);
  EXPECT_EQ(base.Draw(nullptr), -1);
  EXPECT_EQ(base.DrawReserved(0, 0, 0, 0), -1);
  EXPECT_EQ(base.SetZoom(2.5f), 0);
}

}  // namespace
