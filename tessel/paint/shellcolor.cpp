/*
 * Converts colours between RGB and hue, luminance and saturation in integer arithmetic, and
 * changes a colour's luminance by going through both conversions with hue and saturation kept.
 */
#include "shellcolor.h"

#include <algorithm>

namespace tessel::shell {

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// One channel along the hue circle: it rises from n1 to n2 over hues 0-40, stays there to 120,
// falls back by 160 and then rests at n1. For hues of 0-240 the callers' shift of 80 needs one
// wrap at most.
int HueToRgb(int n1, int n2, int hue) {
  if (hue < 0) hue += kHlsMax;
  if (hue > kHlsMax) hue -= kHlsMax;
  if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6));
  if (hue < kHlsMax / 2) return n2;
  if (hue < kHlsMax * 2 / 3) return n1 + (((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
  return n1;
}

BYTE ToByte(int v) { return static_cast<BYTE>(std::clamp(v, 0, kRgbMax)); }

}  // namespace

void ColorRGBToHLS(COLORREF rgb, WORD* hue, WORD* luminance, WORD* saturation) {
  const int r = GetRValue(rgb), g = GetGValue(rgb), b = GetBValue(rgb);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  int l = ((mx + mn) * kHlsMax + kRgbMax) / (2 * kRgbMax);
  int h = kUndefinedHue, s = 0;
  if (mx != mn) {
    const int d = mx - mn;
    // Neither divisor can be 0 here, since mx and mn differ.
    if (l <= kHlsMax / 2) {
      s = (d * kHlsMax + (mx + mn) / 2) / (mx + mn);
    } else {
      s = (d * kHlsMax + (2 * kRgbMax - mx - mn) / 2) / (2 * kRgbMax - mx - mn);
    }
    const int rd = ((mx - r) * (kHlsMax / 6) + d / 2) / d;
    const int gd = ((mx - g) * (kHlsMax / 6) + d / 2) / d;
    const int bd = ((mx - b) * (kHlsMax / 6) + d / 2) / d;
    if (r == mx) {
      h = bd - gd;
    } else if (g == mx) {
      h = kHlsMax / 3 + rd - bd;
    } else {
      h = kHlsMax * 2 / 3 + gd - rd;
    }
    // A red with more blue than green falls below 0: RGB 255, 0, 128 gives 20 - 40 = -20, stored
    // as 220.
    if (h < 0) h += kHlsMax;
    if (h > kHlsMax) h -= kHlsMax;
  }
  *hue = static_cast<WORD>(h);
  *luminance = static_cast<WORD>(l);
  *saturation = static_cast<WORD>(s);
}

COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation) {
  const int h = hue, l = luminance, s = saturation;
  if (s == 0) {
    // This division truncates: grey 128 has luminance 120 and comes back as 127.
    BYTE v = ToByte(l * kRgbMax / kHlsMax);
    return RGB(v, v, v);
  }
  const int m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                   : l + s - (l * s + kHlsMax / 2) / kHlsMax;
  const int m1 = 2 * l - m2;
  const int r = (HueToRgb(m1, m2, h + kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const int g = (HueToRgb(m1, m2, h) * kRgbMax + kHlsMax / 2) / kHlsMax;
  const int b = (HueToRgb(m1, m2, h - kHlsMax / 3) * kRgbMax + kHlsMax / 2) / kHlsMax;
  return RGB(ToByte(r), ToByte(g), ToByte(b));
}

COLORREF ColorAdjustLuma(COLORREF rgb, int n, BOOL scale) {
  WORD h, l, s;
  ColorRGBToHLS(rgb, &h, &l, &s);
  int lum = l;
  if (scale) {
    // From luminance 120, n = 500 gives 180 and n = -500 gives 60.
    lum += n > 0 ? (kHlsMax - lum) * n / 1000 : lum * n / 1000;
  } else {
    lum += n;
  }
  // Clamped before the cast, as a negative sum would wrap to a large WORD.
  return ColorHLSToRGB(h, static_cast<WORD>(std::clamp(lum, 0, kHlsMax)), s);
}

}  // namespace tessel::shell
