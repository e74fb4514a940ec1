#pragma once
// Colour conversions between RGB and hue, lightness and saturation (HLS, each
// on the scale 0 to 240; hue 0 red, 80 green, 160 blue) and the recolouring of
// skin images. UI thread (the functions keep no state; they are safe anywhere).
//
// Pixel buffers of the buffer forms: 32-bit words 0x00RRGGBB, `height` rows of
// `width` words without padding, stored bottom-up (memory row 0 is the bottom
// row). Their rectangles are in top-down image coordinates and are clipped to
// the image. The bitmap forms take a QImage (converted to Format_RGB32 when it
// is not), run the buffer form on its pixels and write them back.
#include <QImage>

#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

using CBitmap = QImage;
using HBITMAP = QImage*;

struct tagHLS {
  BYTE hue = 0;
  BYTE lightness = 0;
  BYTE saturation = 0;
  BYTE reserved = 0;  // 0 from the conversion
};
static_assert(sizeof(tagHLS) == 4);

class TESSEL_API CColor {
 public:
  virtual ~CColor();

  // The library's own conversion, in single precision (pure red gives hue 240).
  static tagHLS Rgb2Hls(COLORREF rgb);
  // The same for a buffer pixel 0x00RRGGBB.
  static tagHLS Rgb2Hls(const DWORD* pixel);
  // The shell's conversion (integer rounding; greys get hue 160).
  static void Rgb2Hls(COLORREF rgb, WORD& hue, WORD& luminance, WORD& saturation);
  static void Rgb2Hls(const DWORD* pixel, WORD& hue, WORD& luminance, WORD& saturation);
  // The shell's conversion back.
  static COLORREF Hls2Rgb(WORD hue, WORD luminance, WORD saturation);
  // The library's own conversion back, in single precision.
  static COLORREF Hls2Rgb(tagHLS hls);
  static COLORREF ColorAdjustLuma(COLORREF rgb, int n, BOOL scale);
  // Shifts one channel: letter R, G, B (limited to 0-255) or H, L, S (limited
  // to 0-240, through the shell's conversion), in either case; any other
  // letter returns the colour unchanged. The fourth argument is not used.
  static COLORREF ColorAdjust(COLORREF rgb, char channel, int amount, int unused = 0);

  // Adds the deltas to the HLS components of each pixel of the rectangle
  // (shell conversion; a changed component is limited to 0-239) and writes the
  // whole word 0x00RRGGBB. With the low bit of use_key set, pixels equal to
  // key are skipped. Returns 1.
  static int AdjustHls(BYTE* buffer, int width, int height, int x, int y, int cx, int cy, int dh, int dl, int ds,
                       DWORD key, DWORD use_key);
  // cx and cy of -1 mean the image's width and height. 0 for a null bitmap.
  static int AdjustHls(HBITMAP bitmap, int x, int y, int cx, int cy, int dh, int dl, int ds, DWORD key,
                       DWORD use_key);
  // Sets one component (0 hue, 1 lightness, 2 saturation; others change
  // nothing) of each pixel to the low byte of value (own conversion), keeping
  // the fourth byte. Key as above. Returns 1.
  static int ReplaceHls(BYTE* buffer, int width, int height, int x, int y, int cx, int cy, int value,
                        int component, DWORD key, DWORD use_key);
  static int ReplaceHls(HBITMAP bitmap, int x, int y, int cx, int cy, int value, int component, DWORD key,
                        DWORD use_key);

  // Mode 1: in each row, every pixel of the row's leftmost colour becomes
  // colour. Other modes change nothing.
  static void TransparentBmp(CBitmap& bitmap, int mode, COLORREF colour);
};
