#pragma once
// Drawing of skin bitmaps into a painter: opaque and keyed copies, horizontal
// and vertical tiling, three-piece tiling with fixed ends, and the gradient
// caption bar. Rectangles are passed by value with exclusive right and bottom
// edges; for Draw and the tiling functions an empty source means the whole
// bitmap. A keyed copy whose source does not lie inside the bitmap draws
// nothing (the platform's transparent blit refuses it). UI thread.
#include <QPainter>

#include "tessel/color.h"
#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

using CDC = QPainter;

class TESSEL_API CPainter {
 public:
  explicit CPainter(CDC* dc) : m_pDC(dc) {}  // dc is borrowed
  virtual ~CPainter();
  CPainter(const CPainter&) = default;
  CPainter& operator=(const CPainter&) = default;

  int Draw(const CBitmap& bitmap, CPoint dest, CRect src);
  // Stretches src onto dest, leaving out pixels of the key colour; FALSE when
  // src is empty or not inside the bitmap, or dest is empty.
  BOOL TransparentDraw(const CBitmap& bitmap, CRect src, COLORREF key, CRect dest);
  int HorTile(const CBitmap& bitmap, CRect dest, CRect src, COLORREF key);
  int HorTileEx(const CBitmap& bitmap, CRect dest, CRect src, int left_end, int right_end, COLORREF key);
  int VerTile(const CBitmap& bitmap, CRect dest, CRect src, COLORREF key);
  // Fills H + 2 rows from rc's top (H = rc's height), one colour a row.
  void DrawCaptionBar(CRect rc, WORD hue, WORD luminance, WORD saturation);
  // dest becomes a copy of the part of src under rc.
  static int CopyBitmap(CBitmap& dest, const CBitmap& src, CRect rc);

 private:
  CDC* m_pDC;
};
