/*
 * Checks two HLS conversions on a 240 scale and the functions that recolour pixels with them. The
 * tagHLS form reports red as hue 240 and greys as hue 0, while the form with separate WORDs
 * reports 0 and 160, so their results must not be mixed. Two colour layouts meet here as well:
 * COLORREF has red in the low byte, buffer words have blue there. Raw buffers are stored bottom
 * row first, yet rectangles count from the top, so most buffer checks are about finding the right
 * word.
 */
#include "tessel/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct HlsCase {
  COLORREF rgb;
  int h, l, s;
};

// Degrees shrink by 240/360, so green at 120 becomes 80 and blue at 240 becomes 160. Grey 128 has
// lightness 128 * 240 / 255 = 120.47, cut to 120.
TEST(OwnHlsTest, ConvertsColoursOnThe240Scale) {
  const HlsCase cases[] = {
      {RGB(255, 0, 0), 240, 120, 240},  // 360 degrees is not reduced
      {RGB(0, 255, 0), 80, 120, 240},
      {RGB(0, 0, 255), 160, 120, 240},
      {RGB(255, 255, 255), 0, 240, 0},
      {RGB(128, 128, 128), 0, 120, 0},
      {RGB(0, 0, 0), 0, 0, 0},
  };
  for (const HlsCase& c : cases) {
    tagHLS hls = CColor::Rgb2Hls(c.rgb);
    EXPECT_EQ(hls.hue, c.h) << std::hex << c.rgb;
    EXPECT_EQ(hls.lightness, c.l) << std::hex << c.rgb;
    EXPECT_EQ(hls.saturation, c.s) << std::hex << c.rgb;
    EXPECT_EQ(hls.reserved, 0);
  }
}

TEST(OwnHlsTest, ConvertsBack) {
  // Both ends of the hue circle must give red, because the two conversions report it differently.
  EXPECT_EQ(CColor::Hls2Rgb(tagHLS{240, 120, 240, 0}), 0x000000FFu);
  EXPECT_EQ(CColor::Hls2Rgb(tagHLS{0, 120, 240, 0}), 0x000000FFu);
  // Half of 255 is 127.5 and is cut to 127, so grey 128 does not survive a round trip.
  EXPECT_EQ(CColor::Hls2Rgb(tagHLS{0, 120, 0, 0}), RGB(127, 127, 127));
  EXPECT_EQ(CColor::Hls2Rgb(tagHLS{160, 120, 240, 0}), RGB(0, 0, 255));
}

TEST(OwnHlsTest, PixelFormReadsTheBufferWord) {
  // As a COLORREF the same number would be red; the pointer form must read it as blue.
  DWORD blue_pixel = 0x000000FF;  // 0x00RRGGBB
  tagHLS hls = CColor::Rgb2Hls(&blue_pixel);
  EXPECT_EQ(hls.hue, 160);
}

TEST(ShellHlsTest, FollowsTheDocumentedModel) {
  struct Case {
    COLORREF rgb;
    WORD h, l, s;
  } cases[] = {
      {RGB(255, 0, 0), 0, 120, 240},
      {RGB(0, 255, 0), 80, 120, 240},
      {RGB(0, 0, 255), 160, 120, 240},
      {RGB(128, 128, 128), 160, 120, 0},  // greys: hue undefined, reported as 160
      {RGB(255, 255, 255), 160, 240, 0},
  };
  for (const Case& c : cases) {
    // Started at 1, which no case expects, so an output that is never written shows up.
    WORD h = 1, l = 1, s = 1;
    CColor::Rgb2Hls(c.rgb, h, l, s);
    EXPECT_EQ(h, c.h) << std::hex << c.rgb;
    EXPECT_EQ(l, c.l) << std::hex << c.rgb;
    EXPECT_EQ(s, c.s) << std::hex << c.rgb;
    if (c.rgb != RGB(128, 128, 128)) {
      EXPECT_EQ(CColor::Hls2Rgb(c.h, c.l, c.s), c.rgb);
    }
  }
  EXPECT_EQ(CColor::Hls2Rgb(160, 120, 0), RGB(127, 127, 127));
  // Round trips of ordinary colours stay within one step.
  for (COLORREF c : {RGB(10, 200, 90), RGB(145, 182, 127), RGB(250, 3, 128)}) {
    WORD h, l, s;
    CColor::Rgb2Hls(c, h, l, s);
    COLORREF back = CColor::Hls2Rgb(h, l, s);
    // One step of the 240 scale is slightly more than one RGB unit, and the rounding of several
    // components can add up, hence the wider tolerance.
    EXPECT_NEAR(GetRValue(back), GetRValue(c), 3);
    EXPECT_NEAR(GetGValue(back), GetGValue(c), 3);
    EXPECT_NEAR(GetBValue(back), GetBValue(c), 3);
  }
}

TEST(ColorAdjustTest, ShiftsOneChannelWithinItsLimits) {
  const COLORREF c = RGB(100, 150, 200);
  // Sums are clamped to a byte: 100 + 300 gives 255 and 150 - 300 gives 0. The letter works in
  // either case.
  EXPECT_EQ(GetRValue(CColor::ColorAdjust(c, 'r', 300)), 255);
  EXPECT_EQ(GetGValue(CColor::ColorAdjust(c, 'G', -300)), 0);
  EXPECT_EQ(GetBValue(CColor::ColorAdjust(c, 'b', 5)), 205);
  // Red is the low byte of a COLORREF, so this mask compares green and blue.
  EXPECT_EQ(CColor::ColorAdjust(c, 'R', 1) & 0xFFFF00, c & 0xFFFF00);  // other channels stay
  EXPECT_EQ(CColor::ColorAdjust(c, 'L', -300), RGB(0, 0, 0));
  EXPECT_EQ(CColor::ColorAdjust(c, 'l', 300), RGB(255, 255, 255));  // limited to 240, not 239
  EXPECT_EQ(CColor::ColorAdjust(c, 'X', 50), c);
}

// A bottom-up buffer of one row per entry of rows (top row first).
std::vector<DWORD> Buffer(const std::vector<std::vector<DWORD>>& rows) {
  std::vector<DWORD> buf;
  // Walking the rows backwards puts the last one first in memory; in a 2 by 2 image the top row
  // lands at indexes 2 and 3.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) buf.insert(buf.end(), it->begin(), it->end());
  return buf;
}

// The pointer belongs to the vector and is good only until the vector reallocates.
BYTE* Bytes(std::vector<DWORD>& v) { return reinterpret_cast<BYTE*>(v.data()); }

TEST(ReplaceHlsTest, RecoloursToTheHueAndSkipsTheKeyOnlyWithTheFlag) {
  const DWORD red = 0x00FF0000, magenta = 0x00FF00FF;
  const tagHLS blue = CColor::Rgb2Hls(RGB(0, 0, 255));
  struct Case {
    DWORD flag;
    DWORD magenta_after;
  } cases[] = {
      {1, magenta},
      {3, magenta},  // only the low bit counts
      {0, 0x000000FF},
      {2, 0x000000FF},
  };
  for (const Case& c : cases) {
    std::vector<DWORD> buf = {red | 0xAB000000u, magenta};
    // After the rectangle come the new value and the component it replaces: 0 for hue, 1 for
    // lightness, 2 for saturation. Then follow the key colour and the flag.
    EXPECT_EQ(CColor::ReplaceHls(Bytes(buf), 2, 1, 0, 0, 2, 1, blue.hue, 0, 0xFF00FF, c.flag), 1);
    EXPECT_EQ(buf[0], 0xAB0000FFu) << "the fourth byte keeps its value";
    EXPECT_EQ(buf[1], c.magenta_after) << c.flag;
  }
}

TEST(ReplaceHlsTest, ComponentsAndTopDownRectangles) {
  // Two rows; the rectangle names the top row, which is the second in memory.
  std::vector<DWORD> buf = Buffer({{0x00808080, 0x00808080}, {0x00808080, 0x00808080}});
  // Top row, column 1: one row below it in memory, 1 * 2 + 1 = index 3. Lightness 240 turns any
  // colour white.
  CColor::ReplaceHls(Bytes(buf), 2, 2, 1, 0, 1, 1, 240, 1, 0, 0);  // lightness of the top-right pixel
  EXPECT_EQ(buf[3], 0x00FFFFFFu);
  EXPECT_EQ(buf[0], 0x00808080u);
  EXPECT_EQ(buf[1], 0x00808080u);
  EXPECT_EQ(buf[2], 0x00808080u);
  // Saturation to 0 makes grey; another component number changes nothing.
  std::vector<DWORD> one = {0x00FF0000};
  // Red has lightness 120, so without saturation it becomes the grey 127, or 0x7F.
  CColor::ReplaceHls(Bytes(one), 1, 1, 0, 0, 1, 1, 0, 2, 0, 0);
  EXPECT_EQ(one[0], 0x007F7F7Fu);
  one = {0x00FF0000};
  CColor::ReplaceHls(Bytes(one), 1, 1, 0, 0, 1, 1, 0, 3, 0, 0);
  EXPECT_EQ(one[0], 0x00FF0000u);
}

TEST(ReplaceHlsTest, RectanglesOutsideTheImageAreClipped) {
  std::vector<DWORD> buf(4, 0x00FF0000);
  CColor::ReplaceHls(Bytes(buf), 2, 2, 1, 1, 100, 100, 160, 0, 0, 0);  // bottom-right pixel only
  EXPECT_EQ(buf[1], 0x000000FFu);  // bottom row is first in memory
  EXPECT_EQ(buf[0], 0x00FF0000u);
  EXPECT_EQ(buf[2], 0x00FF0000u);
  // Starting at -5 with a size of 6 ends at 1, which leaves column 0 of the top row, index 2.
  CColor::ReplaceHls(Bytes(buf), 2, 2, -5, -5, 6, 6, 160, 0, 0, 0);  // reaches (0, 0) only
  EXPECT_EQ(buf[2], 0x000000FFu);
  EXPECT_EQ(buf[0], 0x00FF0000u);
  // One rectangle starts beyond the right edge and the next has no width; neither may touch a
  // pixel.
  CColor::ReplaceHls(Bytes(buf), 2, 2, 5, 0, 1, 1, 160, 0, 0, 0);
  CColor::ReplaceHls(Bytes(buf), 2, 2, 0, 0, 0, 5, 160, 0, 0, 0);
  EXPECT_EQ(buf[0], 0x00FF0000u);
}

TEST(AdjustHlsTest, DeltasAreLimitedTo0And239AndZeroDeltasKeepTheComponent) {
  // Packs the COLORREF into buffer order, applies a lightness delta to that single pixel and
  // returns the new lightness with the raw word.
  auto lightness_after = [](COLORREF start, int dl) {
    std::vector<DWORD> buf = {(DWORD{GetRValue(start)} << 16) | (DWORD{GetGValue(start)} << 8) | GetBValue(start)};
    EXPECT_EQ(CColor::AdjustHls(Bytes(buf), 1, 1, 0, 0, 1, 1, 0, dl, 0, 0, 0), 1);
    COLORREF out = RGB(static_cast<BYTE>(buf[0] >> 16), static_cast<BYTE>(buf[0] >> 8), static_cast<BYTE>(buf[0]));
    WORD h, l, s;
    CColor::Rgb2Hls(out, h, l, s);
    return std::make_pair(l, buf[0]);
  };
  const COLORREF light = CColor::Hls2Rgb(40, 230, 120);
  const COLORREF dark = CColor::Hls2Rgb(40, 10, 120);
  // 230 + 20 would be 250 and is limited to 239, while 10 - 20 stops at 0, which is black.
  EXPECT_NEAR(lightness_after(light, 20).first, 239, 1);
  EXPECT_EQ(lightness_after(dark, -20).second, 0u);
  // A delta of 0 leaves lightness 240 (white) at 240.
  std::vector<DWORD> white = {0xAAFFFFFF};
  CColor::AdjustHls(Bytes(white), 1, 1, 0, 0, 1, 1, 10, 0, 0, 0, 0);
  EXPECT_EQ(white[0], 0x00FFFFFFu) << "the whole word is written: the fourth byte becomes 0";
}

TEST(AdjustHlsTest, SkipsTheKeyWithTheFlag) {
  std::vector<DWORD> buf = {0x00FF00FF, 0x00404040};
  // The grey rises from lightness 60 to about 160; the key pixel beside it would change too
  // without the flag.
  CColor::AdjustHls(Bytes(buf), 2, 1, 0, 0, 2, 1, 0, 100, 0, 0xFF00FF, 1);
  EXPECT_EQ(buf[0], 0x00FF00FFu);
  EXPECT_NE(buf[1], 0x00404040u);
}

TEST(BitmapFormsTest, WorkOnImagesAndCompareTheKeyWithoutTheTopByte) {
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(qRgb(255, 0, 0));
  img.setPixel(1, 0, qRgb(255, 0, 255));
  const tagHLS blue = CColor::Rgb2Hls(RGB(0, 0, 255));
  // A width or height of -1 takes in the whole image. RGB32 pixels carry 0xFF in the top byte, so
  // a plain comparison with 0xFF00FF would never match the key.
  EXPECT_EQ(CColor::ReplaceHls(&img, 0, 0, -1, -1, blue.hue, 0, 0xFF00FF, 1), 1);
  EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 255));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(img.pixel(2, 1), qRgb(0, 0, 255));
  // Only the top row: x and y as given, the height from cy.
  QImage img2(2, 2, QImage::Format_RGB32);
  img2.fill(qRgb(255, 0, 0));
  CColor::ReplaceHls(&img2, 0, 0, -1, 1, blue.hue, 0, 0, 0);
  EXPECT_EQ(img2.pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(img2.pixel(0, 1), qRgb(255, 0, 0));
  EXPECT_EQ(CColor::ReplaceHls(nullptr, 0, 0, -1, -1, 0, 0, 0, 0), 0);
  EXPECT_EQ(CColor::AdjustHls(nullptr, 0, 0, -1, -1, 0, 0, 0, 0, 0), 0);
  QImage null_image;
  EXPECT_EQ(CColor::AdjustHls(&null_image, 0, 0, -1, -1, 1, 0, 0, 0, 0), 0);
}

TEST(TransparentBmpTest, ModeOneReplacesEachRowsLeftmostColour) {
  QImage img(3, 2, QImage::Format_RGB32);
  img.setPixel(0, 0, qRgb(1, 1, 1));
  img.setPixel(1, 0, qRgb(9, 9, 9));
  img.setPixel(2, 0, qRgb(1, 1, 1));
  img.setPixel(0, 1, qRgb(9, 9, 9));
  img.setPixel(1, 1, qRgb(1, 1, 1));
  img.setPixel(2, 1, qRgb(9, 9, 9));
  QImage before = img;
  CColor::TransparentBmp(img, 0, RGB(255, 0, 255));
  EXPECT_EQ(img, before);
  // The colour to replace is picked anew for each row: 1,1,1 in the top row and 9,9,9 in the
  // bottom one. The middle pixels hold the other row's colour and must stay.
  CColor::TransparentBmp(img, 1, RGB(255, 0, 255));
  const QRgb m = qRgb(255, 0, 255);
  EXPECT_EQ(img.pixel(0, 0), m);
  EXPECT_EQ(img.pixel(1, 0), qRgb(9, 9, 9));
  EXPECT_EQ(img.pixel(2, 0), m);
  EXPECT_EQ(img.pixel(0, 1), m);
  EXPECT_EQ(img.pixel(1, 1), qRgb(1, 1, 1));
  EXPECT_EQ(img.pixel(2, 1), m);
}

}  // namespace
