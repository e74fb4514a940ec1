#pragma once
// Small value types of the camera core's interfaces: a picture size and a
// point, and RECT as the platform rectangle.
#include "platform/winmsg.h"

struct CSize {
  int cx = 0;
  int cy = 0;
  CSize() = default;
  CSize(int w, int h) : cx(w), cy(h) {}
  bool operator==(const CSize&) const = default;
};

struct CPoint {
  int x = 0;
  int y = 0;
  CPoint() = default;
  CPoint(int px, int py) : x(px), y(py) {}
  bool operator==(const CPoint&) const = default;
};

using RECT = platform::Rect;
