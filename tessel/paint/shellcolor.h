#pragma once
// Our stand-ins for the shell's colour functions: the documented HLS model on
// the 0-240 scale with integer rounding (hue 160 for greys, as documented).
#include "tessel/wintypes.h"

namespace tessel::shell {

void ColorRGBToHLS(COLORREF rgb, WORD* hue, WORD* luminance, WORD* saturation);
COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation);
// n in parts per thousand of the way to white (n > 0) or black (n < 0) when
// scale is set, else in luminance steps of the 0-240 scale.
COLORREF ColorAdjustLuma(COLORREF rgb, int n, BOOL scale);

}  // namespace tessel::shell
