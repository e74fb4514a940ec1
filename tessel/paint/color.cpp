/*
 * Converts colours between RGB and HLS and recolours pixels with the result. There are two
 * conversions: a floating-point one on the bytes of tagHLS and the shell's integer one on WORDs.
 * AdjustHls and ColorAdjust use the shell's, ReplaceHls the floating-point one, and their values
 * differ for the same colour, so they should not be mixed. The bitmap forms put the image into a
 * PixelBuffer, call the buffer form and write the pixels back. Both buffer forms leave clipping,
 * row order and key skipping to Walk and supply only the change for one pixel.
 */
#include "tessel/color.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "pixelbuffer.h"
#include "shellcolor.h"

namespace {

// A COLORREF has red in its lowest byte while a pixel has blue there, so pixel 0x00FF8000 becomes
// 0x000080FF. The top byte is dropped.
COLORREF PixelToColorRef(DWORD pixel) {
  return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8), static_cast<BYTE>(pixel));
}

DWORD ColorRefToPixel(COLORREF c) {
  return (static_cast<DWORD>(GetRValue(c)) << 16) | (static_cast<DWORD>(GetGValue(c)) << 8) | GetBValue(c);
}

// The rectangle of a buffer form clipped to the image; false when nothing is left.
struct Span {
  int x0, x1, y0, y1;
};
bool Clip(int width, int height, int x, int y, int cx, int cy, Span* s) {
  if (cx <= 0 || cy <= 0 || width <= 0 || height <= 0) return false;
  // A negative start shortens the rectangle instead of moving it: x = -5 with cx = 8 leaves
  // columns 0 to 2, as x1 is exclusive.
  s->x0 = std::max(x, 0);
  s->y0 = std::max(y, 0);
  // The sum is taken in 64 bits so that a large x plus cx cannot overflow before it is limited to
  // the width.
  s->x1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(x) + cx, width));
  s->y1 = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(y) + cy, height));
  return s->x0 < s->x1 && s->y0 < s->y1;
}

// Visits the rectangle's pixels, skipping the key when asked, with a
// one-entry cache of the last converted source pixel: skin images are long
// runs of one colour.
template <typename Convert>
void Walk(BYTE* buffer, int width, int height, int x, int y, int cx, int cy, DWORD key, DWORD use_key,
          Convert convert) {
  Span s;
  if (buffer == nullptr || !Clip(width, height, x, y, cx, cy, &s)) return;
  const bool skip_key = (use_key & 1) != 0;
  bool cached = false;
  DWORD last_src = 0, last_out = 0;
  for (int row = s.y0; row < s.y1; ++row) {
    // row counts from the top of the image but memory starts with the bottom row: in an image 4
    // high, row 0 is memory row 3.
    BYTE* line = buffer + static_cast<size_t>(height - 1 - row) * static_cast<size_t>(width) * 4;
    for (int col = s.x0; col < s.x1; ++col) {
      DWORD px;
      memcpy(&px, line + static_cast<size_t>(col) * 4, 4);
      // The whole word is compared, so a pixel with a non-zero fourth byte does not match a key of
      // the form 0x00RRGGBB.
      if (skip_key && px == key) continue;
      // Without the cached flag, a first pixel of 0 would match the initial last_src and skip
      // convert. The reuse also requires convert to depend on nothing but the pixel.
      if (!cached || px != last_src) {
        last_src = px;
        last_out = convert(px);
        cached = true;
      }
      memcpy(line + static_cast<size_t>(col) * 4, &last_out, 4);
    }
  }
}

// Drops the fraction instead of rounding, so 239.9 gives 239.
BYTE TruncByte(float v) { return static_cast<BYTE>(static_cast<int>(v)); }

}  // namespace

CColor::~CColor() = default;

tagHLS CColor::Rgb2Hls(COLORREF rgb) {
  const float r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float d = mx - mn, sum = mx + mn;
  const float l = sum / 510.0f;
  float h = 0.0f, s = 0.0f;
  // Greys keep hue and saturation 0. Past this test d is above 0 and sum lies strictly between 0
  // and 510, so none of the divisions below has a zero divisor.
  if (mx != mn) {
    s = l <= 0.5f ? d / sum : d / (510.0f - sum);
    const float rr = (mx - r) / d, gg = (mx - g) / d, bb = (mx - b) / d;
    // Later tests win a tie, as in the original walk.
    if (r == mx) h = (bb + 6.0f - gg) * 60.0f;
    // Yellow (255, 255, 0) shows the tie: the red test gives 420, then this one replaces it with
    // (0 + 2 - 1) * 60 = 60, stored as hue 40.
    if (g == mx) h = (rr + 2.0f - bb) * 60.0f;
    if (b == mx) h = (gg + 4.0f - rr) * 60.0f;
    // Exactly 360 is kept, which is why pure red ends as hue 240 and not 0.
    if (h > 360.0f) h -= 360.0f;
  }
  tagHLS out;
  out.hue = TruncByte(h * 240.0f / 360.0f);
  out.lightness = TruncByte(l * 240.0f);
  out.saturation = TruncByte(s * 240.0f);
  out.reserved = 0;
  return out;
}

tagHLS CColor::Rgb2Hls(const DWORD* pixel) { return Rgb2Hls(PixelToColorRef(*pixel)); }

void CColor::Rgb2Hls(COLORREF rgb, WORD& hue, WORD& luminance, WORD& saturation) {
  hue = luminance = saturation = 0;
  tessel::shell::ColorRGBToHLS(rgb, &hue, &luminance, &saturation);
}

void CColor::Rgb2Hls(const DWORD* pixel, WORD& hue, WORD& luminance, WORD& saturation) {
  Rgb2Hls(PixelToColorRef(*pixel), hue, luminance, saturation);
}

COLORREF CColor::Hls2Rgb(WORD hue, WORD luminance, WORD saturation) {
  return tessel::shell::ColorHLSToRGB(hue, luminance, saturation);
}

COLORREF CColor::Hls2Rgb(tagHLS hls) {
  const float h = hls.hue * 360.0f / 240.0f;
  const float l = hls.lightness / 240.0f;
  const float s = hls.saturation / 240.0f;
  // Without saturation the hue has no meaning and all three channels equal the lightness.
  if (s == 0.0f) {
    BYTE v = TruncByte(l * 255.0f);
    return RGB(v, v, v);
  }
  // m2 is the highest channel level and m1 the lowest. Lightness 120 with saturation 240 gives l =
  // 0.5 and s = 1, so m2 = 1 and m1 = 0, a fully saturated colour.
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  auto v = [&](float hh) -> BYTE {
    // One turn is enough: the hue byte gives at most 382.5 degrees, and the callers shift it by
    // 120 at most. For hue 240 red is taken at 480 - 360 = 120 and gets m2, while green at 360 and
    // blue at 240 get m1.
    if (hh > 360.0f) hh -= 360.0f;
    if (hh < 0.0f) hh += 360.0f;
    if (hh < 60.0f) return TruncByte(255.0f * (m1 + (m2 - m1) * hh / 60.0f));
    if (hh < 180.0f) return TruncByte(255.0f * m2);
    if (hh < 240.0f) return TruncByte(255.0f * (m1 + (m2 - m1) * (240.0f - hh) / 60.0f));
    return TruncByte(255.0f * m1);
  };
  return RGB(v(h + 120.0f), v(h), v(h - 120.0f));
}

COLORREF CColor::ColorAdjustLuma(COLORREF rgb, int n, BOOL scale) {
  return tessel::shell::ColorAdjustLuma(rgb, n, scale);
}

COLORREF CColor::ColorAdjust(COLORREF rgb, char channel, int amount, int) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(channel)));
  // Results stop at the ends and do not wrap: red 250 plus 10 gives 255, and hue 230 plus 20 gives
  // 240, not a hue near 0.
  auto shift = [&](int v, int top) { return std::clamp(v + amount, 0, top); };
  switch (c) {
    case 'R':
      return RGB(static_cast<BYTE>(shift(GetRValue(rgb), 255)), GetGValue(rgb), GetBValue(rgb));
    case 'G':
      return RGB(GetRValue(rgb), static_cast<BYTE>(shift(GetGValue(rgb), 255)), GetBValue(rgb));
    case 'B':
      return RGB(GetRValue(rgb), GetGValue(rgb), static_cast<BYTE>(shift(GetBValue(rgb), 255)));
    case 'H':
    case 'L':
    case 'S': {
      WORD hls[3];
      Rgb2Hls(rgb, hls[0], hls[1], hls[2]);
      // The index follows the order in which Rgb2Hls fills the array: hue, lightness, saturation.
      const int i = c == 'H' ? 0 : c == 'L' ? 1 : 2;
      hls[i] = static_cast<WORD>(shift(hls[i], 240));
      return Hls2Rgb(hls[0], hls[1], hls[2]);
    }
    default:
      return rgb;
  }
}

int CColor::AdjustHls(BYTE* buffer, int width, int height, int x, int y, int cx, int cy, int dh, int dl, int ds,
                      DWORD key, DWORD use_key) {
  Walk(buffer, width, height, x, y, cx, cy, key, use_key, [&](DWORD px) {
    WORD hls[3];
    Rgb2Hls(&px, hls[0], hls[1], hls[2]);
    const int delta[3] = {dh, dl, ds};
    for (int i = 0; i < 3; ++i) {
      // A zero delta bypasses the limit, so a saturation of 240 stays 240 when ds is 0 but becomes
      // 239 when ds is 5.
      if (delta[i] != 0) hls[i] = static_cast<WORD>(std::clamp(hls[i] + delta[i], 0, 239));
    }
    return ColorRefToPixel(Hls2Rgb(hls[0], hls[1], hls[2]));
  });
  return 1;
}

int CColor::ReplaceHls(BYTE* buffer, int width, int height, int x, int y, int cx, int cy, int value,
                       int component, DWORD key, DWORD use_key) {
  // Leaving early matters, as a trip through HLS and back truncates and could alter pixels even
  // with no component replaced.
  if (component < 0 || component > 2) return 1;
  const BYTE v = static_cast<BYTE>(value);
  Walk(buffer, width, height, x, y, cx, cy, key, use_key, [&](DWORD px) {
    tagHLS hls = Rgb2Hls(&px);
    if (component == 0) hls.hue = v;
    if (component == 1) hls.lightness = v;
    if (component == 2) hls.saturation = v;
    return (px & 0xFF000000u) | ColorRefToPixel(Hls2Rgb(hls));
  });
  return 1;
}

int CColor::AdjustHls(HBITMAP bitmap, int x, int y, int cx, int cy, int dh, int dl, int ds, DWORD key,
                      DWORD use_key) {
  if (bitmap == nullptr || bitmap->isNull()) return 0;
  tessel::PixelBuffer buf(*bitmap);
  // Only the extents are replaced for -1, not the origin. With x = 10 in an image 100 wide the
  // rectangle reaches to 110, and Clip cuts it back to 100.
  AdjustHls(buf.data(), buf.width(), buf.height(), x, y, cx == -1 ? buf.width() : cx,
            cy == -1 ? buf.height() : cy, dh, dl, ds, key, use_key);
  buf.WriteTo(bitmap);
  return 1;
}

int CColor::ReplaceHls(HBITMAP bitmap, int x, int y, int cx, int cy, int value, int component, DWORD key,
                       DWORD use_key) {
  if (bitmap == nullptr || bitmap->isNull()) return 0;
  tessel::PixelBuffer buf(*bitmap);
  ReplaceHls(buf.data(), buf.width(), buf.height(), x, y, cx == -1 ? buf.width() : cx,
             cy == -1 ? buf.height() : cy, value, component, key, use_key);
  buf.WriteTo(bitmap);
  return 1;
}

void CColor::TransparentBmp(CBitmap& bitmap, int mode, COLORREF colour) {
  if (mode != 1 || bitmap.isNull()) return;
  // The rows are read as QRgb below, which needs 32-bit pixels. The conversion is done in place,
  // so the caller's bitmap changes format too.
  if (bitmap.format() != QImage::Format_RGB32) bitmap.convertTo(QImage::Format_RGB32);
  const QRgb to = qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  for (int y = 0; y < bitmap.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    // Taken as a copy, because the first step of the loop overwrites line[0] and the rest of the
    // row must still be compared with the old colour.
    const QRgb row_key = line[0];
    for (int x = 0; x < bitmap.width(); ++x) {
      if (line[x] == row_key) line[x] = to;
    }
  }
}
