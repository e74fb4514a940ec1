/*
 * Exercises the bitmap helper on real files in a temporary directory that each test gets for
 * itself. Info blocks are checked field by field. Written files are checked twice, once as raw
 * little-endian bytes and once by loading them back through QImage, so a header that merely agrees
 * with itself is not enough. The remaining tests cover failures, reported as 0 or as a size of -1
 * by -1, and depth conversion, which rewrites a file in place.
 */
#include "tessel/bitmaphelper.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFile>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

// Reaches the protected block builders.
struct Helper : CBitmapHelper {
  using CBitmapHelper::CreateBitmapInfoStruct;
  using CBitmapHelper::CreateBmpInfo;
};

// Every byte goes through uint8_t because plain char may be signed: 0x80 would otherwise widen to
// a negative int and set all the higher bits. The top byte is widened to 32 bits before its shift,
// since 0x80 << 24 does not fit an int. The caller must make sure that at + 3 lies inside the
// array.
uint32_t Le32(const QByteArray& b, int at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint16_t Le16(const QByteArray& b, int at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

class BitmapHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = vyrtest::TempTemplate("vyr-bmp");
    // mkdtemp replaces the template's tail in place, so the string must be writable and dir_ may
    // be taken from it only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // A file that cannot be opened gives an empty array, so a caller should check the size before it
  // indexes.
  static QByteArray Read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  std::string dir_;
};

TEST_F(BitmapHelperTest, InfoBlocksRoundTheDepthAndSizeTheTable) {
  // c is the depth after rounding up, and block is the 40-byte header plus its table. 12 bits
  // round to 16, which needs 65536 entries of 4 bytes, or 262144 bytes.
  struct Case {
    WORD bits;
    size_t block;
    DWORD used;
    int c;
  } cases[] = {
      {1, 40 + 8, 2, 1},          {2, 40 + 64, 16, 4},  {4, 40 + 64, 16, 4},       {5, 40 + 1024, 256, 8},
      {8, 40 + 1024, 256, 8},     {12, 40 + 262144, 65536, 16}, {24, 40, 0, 24}, {17, 40, 0, 24},
      {32, 44, 0, 32},            {25, 44, 0, 32},
  };
  for (const Case& c : cases) {
    BitmapInfoBlock b = Helper::CreateBmpInfo(13, 7, c.bits);
    const BITMAPINFOHEADER& h = b.get()->bmiHeader;
    EXPECT_EQ(b.size(), c.block) << c.bits;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 13);
    EXPECT_EQ(h.biHeight, 7);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits) << "the given count, not the rounded depth";
    EXPECT_EQ(h.biCompression, BI_RGB);
    EXPECT_EQ(h.biClrUsed, c.used) << c.bits;
    EXPECT_EQ(h.biClrImportant, 0u);
    // Rows are padded to 32 bits at the rounded depth. At 1 bit, 13 pixels give (13 + 31) & ~31 =
    // 32 bits, so 4 bytes a row and 28 for 7 rows; at 24 bits a row takes 40 bytes.
    EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(((13 * c.c + 31) & ~31) / 8 * 7)) << c.bits;
  }
  QImage img(5, 3, QImage::Format_Indexed8);
  BitmapInfoBlock from_bitmap = Helper::CreateBitmapInfoStruct(&img);
  EXPECT_EQ(from_bitmap.size(), 40u + 1024u);
  EXPECT_EQ(from_bitmap.get()->bmiHeader.biBitCount, 8);
  EXPECT_EQ(Helper::CreateBitmapInfoStruct(nullptr).size(), 0u);
}

TEST_F(BitmapHelperTest, FilesPutTheBitsBehindTheHeaderAndTable) {
  QImage rgb(5, 3, QImage::Format_RGB888);
  rgb.fill(qRgb(10, 20, 30));
  rgb.setPixel(0, 2, qRgb(200, 100, 50));  // bottom-left: the first pixel of the file
  QImage indexed(5, 3, QImage::Format_Indexed8);
  indexed.setColorTable({qRgb(0, 0, 0), qRgb(1, 2, 3)});
  indexed.fill(1);
  QImage rgb32(5, 3, QImage::Format_RGB32);
  rgb32.fill(qRgb(7, 8, 9));
  // The offset is 14 bytes of file header plus 40 of info header, 54 in all; the 8-bit file adds
  // 256 * 4 bytes of table and reaches 1078. Five pixels take 15 bytes at 24 bits, padded to 16.
  struct Case {
    QImage* image;
    const char* name;
    uint32_t offset;
    uint16_t bits;
    uint32_t image_size;
  } cases[] = {
      {&rgb, "a24.bmp", 54, 24, 16 * 3},
      {&indexed, "a8.bmp", 1078, 8, 8 * 3},
      {&rgb32, "a32.bmp", 54, 32, 20 * 3},
  };
  for (const Case& c : cases) {
    const std::string path = Path(c.name);
    ASSERT_EQ(CBitmapHelper::CreateBMPFile(path, c.image), 1) << c.name;
    QByteArray b = Read(path);
    ASSERT_GE(b.size(), 54);
    EXPECT_EQ(b.left(2), QByteArray("BM"));
    EXPECT_EQ(Le32(b, 2), c.offset + c.image_size) << c.name;
    EXPECT_EQ(Le32(b, 10), c.offset) << c.name;
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le16(b, 28), c.bits) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(b.size()), c.offset + c.image_size) << c.name;
    QImage back(QString::fromStdString(path), "BMP");
    ASSERT_FALSE(back.isNull()) << c.name;
    // pixel() resolves palette entries, so the indexed image is compared by colour too.
    EXPECT_EQ(back.pixel(0, 0), c.image->pixel(0, 0)) << c.name;
    EXPECT_EQ(back.pixel(4, 2), c.image->pixel(4, 2)) << c.name;
    EXPECT_EQ(CBitmapHelper::GetSize(path), (CSize{5, 3}));
  }
  // Bottom-up: the first bytes of the bits are the bottom row, blue first.
  QByteArray b = Read(Path("a24.bmp"));
  EXPECT_EQ(static_cast<uint8_t>(b[54]), 50);
  EXPECT_EQ(static_cast<uint8_t>(b[55]), 100);
  EXPECT_EQ(static_cast<uint8_t>(b[56]), 200);
}

TEST_F(BitmapHelperTest, FailuresAreReportedAsZero) {
  QImage img(2, 2, QImage::Format_RGB32);
  EXPECT_EQ(CBitmapHelper::CreateBMPFile(Path("x.bmp"), nullptr), 0);
  EXPECT_EQ(CBitmapHelper::CreateBMPFile(dir_ + "/missing/x.bmp", &img), 0);
  EXPECT_EQ(CBitmapHelper::GetSize(Path("none.bmp")), (CSize{-1, -1}));
  QFile junk(QString::fromStdString(Path("junk.bmp")));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  // The right signature with nonsense behind it: looking at "BM" alone would not reject this file.
  junk.write("BMnot really a bitmap");
  junk.close();
  EXPECT_EQ(CBitmapHelper::GetSize(Path("junk.bmp")), (CSize{-1, -1}));
  EXPECT_EQ(CBitmapHelper::ConvertBmp(Path("junk.bmp"), 24), 0);
  EXPECT_EQ(CBitmapHelper::ConvertBmp(Path("none.bmp"), 24), 0);
  EXPECT_EQ(CBitmapHelper::ResizeBmpFile(Path("junk.bmp"), CSize{1, 1}), 0);
}

TEST_F(BitmapHelperTest, ConvertBmpRewritesTheFileInTheNewDepth) {
  QImage img(6, 4, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 0));
  img.setPixel(5, 3, qRgb(0, 0, 255));
  const std::string path = Path("c.bmp");
  ASSERT_EQ(CBitmapHelper::CreateBMPFile(path, &img), 1);
  // Each round converts what the previous one left behind. Depth 1 comes last because its colours
  // are not checked, so no later round depends on them.
  for (int bits : {24, 8, 4, 16, 32, 1}) {
    EXPECT_EQ(CBitmapHelper::ConvertBmp(path, bits), 1) << bits;
    QByteArray b = Read(path);
    EXPECT_EQ(Le16(b, 28), bits);
    EXPECT_EQ(CBitmapHelper::GetSize(path), (CSize{6, 4})) << bits;
    if (bits != 1) {
      // pixel() also returns an alpha byte; the masks below drop it together with the low three
      // bits of each channel.
      QImage back(QString::fromStdString(path), "BMP");
      // 16 bits keep five bits a channel.
      EXPECT_EQ(back.pixel(0, 0) & 0xF8F8F8, qRgb(255, 0, 0) & 0xF8F8F8) << bits;
      EXPECT_EQ(back.pixel(5, 3) & 0xF8F8F8, qRgb(0, 0, 255) & 0xF8F8F8) << bits;
    }
  }
  const QByteArray before = Read(path);
  EXPECT_EQ(CBitmapHelper::ConvertBmp(path, 1), 1);  // already 1 bit: left alone
  EXPECT_EQ(Read(path), before);
  // 2 is refused as a depth, and a refusal must leave the file byte for byte as it was.
  EXPECT_EQ(CBitmapHelper::ConvertBmp(path, 2), 0);
  EXPECT_EQ(Read(path), before);
}

}  // namespace
