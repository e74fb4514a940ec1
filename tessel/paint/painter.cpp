/*
 * Paints parts of skin bitmaps through a borrowed QPainter, which must outlive the CPainter.
 * HorTileEx is built from HorTile calls, and both tiling directions place each piece with
 * TransparentDraw, which checks the source and draws a copy made by Keyed. Draw skips the key and
 * goes straight to the painter. DrawCaptionBar uses no bitmap: it works out one HLS colour per row
 * and converts it with CColor.
 */
#include "tessel/painter.h"

#include <algorithm>

namespace {

CRect WholeIfEmpty(const CBitmap& bitmap, CRect src) {
  if (src.IsRectEmpty()) return CRect(0, 0, bitmap.width(), bitmap.height());
  return src;
}

bool InsideBitmap(const CBitmap& bitmap, const CRect& rc) {
  // right and bottom are exclusive, so they may equal the bitmap's width and height.
  return !rc.IsRectEmpty() && rc.left >= 0 && rc.top >= 0 && rc.right <= bitmap.width() &&
         rc.bottom <= bitmap.height();
}

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The source part with the key's pixels made transparent.
QImage Keyed(const CBitmap& bitmap, const CRect& src, COLORREF key) {
  // copy() detaches the part from the bitmap, so clearing pixels below does not touch the caller's
  // image.
  QImage part = bitmap.copy(src.ToQRect()).convertToFormat(QImage::Format_ARGB32);
  const QRgb k = qRgb(GetRValue(key), GetGValue(key), GetBValue(key)) & 0x00FFFFFFu;
  for (int y = 0; y < part.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(part.scanLine(y));
    for (int x = 0; x < part.width(); ++x) {
      // The alpha byte is masked out because opaque pixels carry 0xFF there, which a COLORREF key
      // lacks. The value 0 is fully transparent.
      if ((line[x] & 0x00FFFFFFu) == k) line[x] = 0;
    }
  }
  return part;
}

}  // namespace

CPainter::~CPainter() = default;

int CPainter::Draw(const CBitmap& bitmap, CPoint dest, CRect src) {
  if (m_pDC == nullptr || bitmap.isNull()) return 1;
  src = WholeIfEmpty(bitmap, src);
  m_pDC->drawImage(dest, bitmap, src.ToQRect());
  return 1;
}

BOOL CPainter::TransparentDraw(const CBitmap& bitmap, CRect src, COLORREF key, CRect dest) {
  if (m_pDC == nullptr || bitmap.isNull() || dest.IsRectEmpty() || !InsideBitmap(bitmap, src)) return FALSE;
  m_pDC->drawImage(dest.ToQRect(), Keyed(bitmap, src, key));
  return TRUE;
}

int CPainter::HorTile(const CBitmap& bitmap, CRect dest, CRect src, COLORREF key) {
  src = WholeIfEmpty(bitmap, src);
  const int step = src.Width();
  // A null bitmap has width 0, and a step of 0 would keep the loop below from ever ending.
  if (step <= 0) return 1;
  for (int x = dest.left; x < dest.right; x += step) {
    // The last piece is cut to fit: a destination 25 wide with a step of 10 gets pieces of 10, 10
    // and 5.
    const int w = std::min(step, dest.right - x);
    // The source is as high as the destination, never stretched.
    TransparentDraw(bitmap, CRect(src.left, src.top, src.left + w, src.top + dest.Height()), key,
                    CRect(x, dest.top, x + w, dest.bottom));
  }
  return 1;
}

int CPainter::VerTile(const CBitmap& bitmap, CRect dest, CRect src, COLORREF key) {
  src = WholeIfEmpty(bitmap, src);
  const int step = src.Height();
  if (step <= 0) return 1;
  for (int y = dest.top; y < dest.bottom; y += step) {
    const int h = std::min(step, dest.bottom - y);
    // The source is as wide as the destination, so if that reaches past the bitmap's right edge
    // TransparentDraw refuses each piece and nothing appears.
    TransparentDraw(bitmap, CRect(src.left, src.top, src.left + dest.Width(), src.top + h), key,
                    CRect(dest.left, y, dest.right, y + h));
  }
  return 1;
}

int CPainter::HorTileEx(const CBitmap& bitmap, CRect dest, CRect src, int left_end, int right_end, COLORREF key) {
  src = WholeIfEmpty(bitmap, src);
  // Both ends and a middle of 8 columns must fit in the source; ends of 10 and 12 need at least
  // 30. Narrower sources are tiled whole.
  if (src.Width() < left_end + right_end + 8) return HorTile(bitmap, dest, src, key);
  const int h = src.Height();
  // On this path the height comes from the source and dest.bottom is not used. An end of width 0
  // gives an empty destination, so its loop draws nothing.
  HorTile(bitmap, CRect(dest.left, dest.top, dest.left + left_end, dest.top + h),
          CRect(src.left, src.top, src.left + left_end, src.bottom), key);
  // The 8 columns right after the left end are repeated to fill the space between the ends.
  HorTile(bitmap, CRect(dest.left + left_end, dest.top, dest.right - right_end, dest.top + h),
          CRect(src.left + left_end, src.top, src.left + left_end + 8, src.bottom), key);
  HorTile(bitmap, CRect(dest.right - right_end, dest.top, dest.right, dest.top + h),
          CRect(src.right - right_end, src.top, src.right, src.bottom), key);
  return 1;
}

void CPainter::DrawCaptionBar(CRect rc, WORD hue, WORD luminance, WORD saturation) {
  if (m_pDC == nullptr) return;
  const int lm = luminance, sm = saturation;
  auto row = [&](int y, int h, int l, int s) {
    COLORREF c = CColor::Hls2Rgb(static_cast<WORD>(h), static_cast<WORD>(l), static_cast<WORD>(s));
    m_pDC->fillRect(QRect(rc.left, y, rc.Width(), 1), ToQColor(c));
  };
  // The lower limits keep dark or dull captions in range: luminance 5 gives 10, not -5.
  row(rc.top, hue, std::max(lm - 10, 10), std::max(sm - 40, 20));
  row(rc.top + 1, hue + 2, 223, 240);
  int l0 = 105, s0 = 200;
  if (lm <= 148) {
    l0 = 105, s0 = 200;
  } else if (lm <= 162) {
    // The start lightness of the gradient depends on the caption's luminance: 162 gives 2 * 162 -
    // 191 = 133, 188 gives 156 and 240 gives 166. Values above 240 keep the defaults.
    l0 = 2 * lm - 191, s0 = 210;
  } else if (lm <= 188) {
    l0 = lm - 32, s0 = 140;
  } else if (lm <= 240) {
    l0 = static_cast<int>((lm - 188) * 10 / 52.0 + 156), s0 = 13;
  }
  const int s1 = lm < 200 ? 235 : 80;
  const int h = rc.Height();
  for (int i = 0; i < h; ++i) {
    // t stays below 1, so the end values are approached but not reached: with h = 20 and l0 = 105
    // the last row has lightness 105 + 0.95 * 125, cut to 223. A height of 0 never gets to this
    // division.
    const double t = static_cast<double>(i) / h;
    row(rc.top + 2 + i, hue, static_cast<int>(l0 + t * (230 - l0)), static_cast<int>(s0 + t * (s1 - s0)));
  }
}

int CPainter::CopyBitmap(CBitmap& dest, const CBitmap& src, CRect rc) {
  // copy() builds a new image before the assignment, so dest and src may be the same object.
  dest = src.copy(rc.ToQRect());
  return 1;
}
