/*
 * Draws small images into in-memory canvases through CPainter and reads single pixels back, so no
 * window is needed. In the tiling and copying tests the source colours carry their column or row,
 * which lets a target pixel name the source pixel it came from, and black marks what was not
 * drawn. Where a QPainter is used it lives in an inner block, so painting has ended before the
 * canvas is read.
 */
#include "tessel/painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

namespace {

// The key reads the same in COLORREF and QRgb byte order, since red and blue are equal; it matches
// qRgb(255, 0, 255).
constexpr COLORREF kKey = 0xFF00FF;
const QRgb kBlack = qRgb(0, 0, 0);

// A source whose column x has the colour (x, 100, 50) and whose last row is
// a different colour, so pieces and their offsets show in the target.
QImage Columns(int w, int h) {
  // The column goes into the red byte, so widths must stay at or below 256; the tests use up to
  // 30.
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img.setPixel(x, y, y == h - 1 ? qRgb(x, 200, 9) : qRgb(x, 100, 50));
  }
  return img;
}

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  // A new QImage holds undefined pixels until it is filled.
  img.fill(kBlack);
  return img;
}

TEST(PainterTest, HorTilePlacesWholePiecesAndCutsTheLast) {
  QImage src = Columns(30, 10);
  QImage dst = Canvas(120, 10);
  {
    QPainter p(&dst);
    EXPECT_EQ(CPainter(&p).HorTile(src, CRect(0, 0, 100, 10), CRect(), kKey), 1);
  }
  // Pieces start at 0, 30, 60 and a last one of 10 pixels at 90.
  for (int x : {0, 30, 60, 90}) EXPECT_EQ(dst.pixel(x, 0), qRgb(0, 100, 50)) << x;
  EXPECT_EQ(dst.pixel(29, 0), qRgb(29, 100, 50));
  EXPECT_EQ(dst.pixel(99, 0), qRgb(9, 100, 50));
  EXPECT_EQ(dst.pixel(100, 0), kBlack);
  EXPECT_EQ(dst.pixel(95, 9), qRgb(5, 200, 9));
}

TEST(PainterTest, KeyedPixelsAreLeftOutAndTallerDestinationsDrawNothing) {
  QImage src = Columns(4, 4);
  src.setPixel(1, 1, qRgb(255, 0, 255));
  QImage dst = Canvas(8, 8);
  {
    QPainter p(&dst);
    CPainter painter(&p);
    painter.HorTile(src, CRect(0, 0, 8, 4), CRect(), kKey);
    // The source would have to be 6 rows high: the blit is refused.
    painter.HorTile(src, CRect(0, 2, 8, 8), CRect(), kKey);
  }
  EXPECT_EQ(dst.pixel(1, 1), kBlack);
  EXPECT_EQ(dst.pixel(5, 1), kBlack);
  EXPECT_EQ(dst.pixel(2, 1), qRgb(2, 100, 50));
  EXPECT_EQ(dst.pixel(0, 5), kBlack);
}

TEST(PainterTest, VerTileStepsDownBySourceHeight) {
  // Red is 10 times the row. With pieces at 0, 4 and 8, target row 9 is source row 1 and shows red
  // 10.
  QImage src(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) src.setPixel(x, y, qRgb(10 * y, x, 0));
  }
  QImage dst = Canvas(6, 12);
  {
    QPainter p(&dst);
    CPainter(&p).VerTile(src, CRect(0, 0, 6, 10), CRect(), kKey);
  }
  for (int y : {0, 4, 8}) EXPECT_EQ(dst.pixel(3, y), qRgb(0, 3, 0)) << y;
  EXPECT_EQ(dst.pixel(3, 9), qRgb(10, 3, 0));
  EXPECT_EQ(dst.pixel(3, 10), kBlack);
}

TEST(PainterTest, HorTileExUsesTheEndsOnlyWhenTheSourceIsWideEnough) {
  QImage src = Columns(30, 5);
  // 12 + 12 + 8 = 32 > 30: the whole source tiles.
  QImage whole = Canvas(100, 5);
  {
    QPainter p(&whole);
    CPainter(&p).HorTileEx(src, CRect(0, 0, 100, 5), CRect(), 12, 12, kKey);
  }
  // With ends of 12 in use this pixel would be slice column 12 + (30 - 12) % 8 = 14, so red 0
  // proves that the ends were ignored.
  EXPECT_EQ(whole.pixel(30, 0), qRgb(0, 100, 50));
  EXPECT_EQ(whole.pixel(99, 0), qRgb(9, 100, 50));
  // Ends of 10: left end 0..9, the 8-pixel slice 10..17 repeated, right end 20..29.
  QImage three = Canvas(100, 5);
  {
    QPainter p(&three);
    // 10 + 10 + 8 = 28 fits into 30, so the ends are used; source columns 18 and 19 belong to no
    // piece.
    CPainter(&p).HorTileEx(src, CRect(0, 0, 100, 5), CRect(), 10, 10, kKey);
  }
  EXPECT_EQ(three.pixel(9, 0), qRgb(9, 100, 50));
  EXPECT_EQ(three.pixel(10, 0), qRgb(10, 100, 50));
  EXPECT_EQ(three.pixel(17, 0), qRgb(17, 100, 50));
  EXPECT_EQ(three.pixel(18, 0), qRgb(10, 100, 50));
  EXPECT_EQ(three.pixel(89, 0), qRgb(17, 100, 50));  // 80 pixels of middle: ten whole slices
  EXPECT_EQ(three.pixel(90, 0), qRgb(20, 100, 50));
  EXPECT_EQ(three.pixel(99, 0), qRgb(29, 100, 50));
}

TEST(PainterTest, DrawCopiesOpaquelyAndTransparentDrawStretches) {
  QImage src = Columns(4, 4);
  src.setPixel(0, 0, qRgb(255, 0, 255));
  QImage dst = Canvas(10, 10);
  {
    QPainter p(&dst);
    CPainter painter(&p);
    EXPECT_EQ(painter.Draw(src, CPoint(2, 2), CRect()), 1);  // the key is copied too
    EXPECT_TRUE(painter.TransparentDraw(src, CRect(0, 0, 2, 1), kKey, CRect(6, 0, 10, 2)));
    // A source rectangle wider than the 4-pixel image is refused, and so is an empty one, which
    // Draw above takes as the whole image.
    EXPECT_FALSE(painter.TransparentDraw(src, CRect(0, 0, 5, 1), kKey, CRect(6, 6, 10, 8)));
    EXPECT_FALSE(painter.TransparentDraw(src, CRect(), kKey, CRect(6, 6, 10, 8)));
  }
  EXPECT_EQ(dst.pixel(2, 2), qRgb(255, 0, 255));
  EXPECT_EQ(dst.pixel(5, 5), qRgb(3, 200, 9));
  // Source pixel (0,0) is the key and stays out; (1,0) covers x 8..9, y 0..1.
  EXPECT_EQ(dst.pixel(6, 0), kBlack);
  EXPECT_EQ(dst.pixel(7, 1), kBlack);
  EXPECT_EQ(dst.pixel(8, 0), qRgb(1, 100, 50));
  EXPECT_EQ(dst.pixel(9, 1), qRgb(1, 100, 50));
  EXPECT_EQ(dst.pixel(8, 6), kBlack);
}

TEST(PainterTest, CaptionBarRowsFollowTheLuminanceTable) {
  struct Case {
    WORD lm;
    int l0, s0, s1;
  } cases[] = {
      {120, 105, 200, 235}, {150, 109, 210, 235}, {170, 138, 140, 235},
      {200, 158, 13, 80},   {240, 166, 13, 80},   {250, 105, 200, 80},
  };
  for (const Case& c : cases) {
    const int h = 10;
    QImage dst = Canvas(5, h + 4);
    {
      QPainter p(&dst);
      CPainter(&p).DrawCaptionBar(CRect(0, 0, 5, h), 100, c.lm, 150);
    }
    // COLORREF and QRgb order red and blue differently, so the channels are taken apart and put
    // together again.
    auto colour = [](int hue, int l, int s) {
      COLORREF rgb = CColor::Hls2Rgb(static_cast<WORD>(hue), static_cast<WORD>(l), static_cast<WORD>(s));
      return qRgb(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
    };
    EXPECT_EQ(dst.pixel(2, 0), colour(100, std::max(c.lm - 10, 10), 110)) << c.lm;
    EXPECT_EQ(dst.pixel(2, 1), colour(102, 223, 240)) << c.lm;
    EXPECT_EQ(dst.pixel(2, 2), colour(100, c.l0, c.s0)) << c.lm;
    // The gradient begins at row 2, so row 11 is its tenth step, with t = 0.9. For 120 the
    // lightness is 105 + 0.9 * 125 = 217.5, cut to 217, and the saturation 200 + 0.9 * 35 = 231.5,
    // cut to 231.
    const double t = 9.0 / h;
    EXPECT_EQ(dst.pixel(2, 11),
              colour(100, static_cast<int>(c.l0 + t * (230 - c.l0)), static_cast<int>(c.s0 + t * (c.s1 - c.s0))))
        << c.lm;
    EXPECT_EQ(dst.pixel(2, 12), kBlack) << "H + 2 rows";
  }
}

TEST(PainterTest, CopyBitmapTakesThePartUnderTheRectangle) {
  QImage src = Columns(10, 4);
  // The 1 x 1 target is replaced by one of the rectangle's size, (7 - 3) x (3 - 1).
  QImage dst(1, 1, QImage::Format_RGB32);
  EXPECT_EQ(CPainter::CopyBitmap(dst, src, CRect(3, 1, 7, 3)), 1);
  EXPECT_EQ(dst.size(), QSize(4, 2));
  EXPECT_EQ(dst.pixel(0, 0), qRgb(3, 100, 50));
}

}  // namespace
