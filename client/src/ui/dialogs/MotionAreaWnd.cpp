/*
 * Lets the user drag rectangles over a picture and turns them into a grid of marked cells. Press,
 * move and release build one rectangle from the mStart and mCur points and append it to mRects;
 * mCells changes only when RectsToCells is called. paintEvent draws the picture first, then the
 * marked cells in black, the rectangles in dotted red and the one being dragged on top. Rectangles
 * are kept in window pixels, so the cells they mark depend on the window's size at the time of the
 * call.
 */
#include "MotionAreaWnd.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "debugtrace.h"
#include "platform/appdir.h"

namespace {

// A drag may run in either direction: from (50, 40) to (10, 90) gives left 10, top 40, right 50,
// bottom 90.
MotionAreaWnd::Rect Normalised(int x0, int y0, int x1, int y1) {
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Outline from the top-left corner: down, right, up and back.
void Outline(QPainter& dc, const MotionAreaWnd::Rect& r) {
  const QPoint points[] = {{r.left, r.top}, {r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}};
  dc.drawPolyline(points, 5);
}

QPen DottedRed() {
  QPen pen(QColor(255, 0, 0), 1, Qt::DotLine);
  // A cosmetic pen stays one pixel wide under any scaling of the painter.
  pen.setCosmetic(true);
  return pen;
}

}  // namespace

MotionAreaWnd::MotionAreaWnd(QWidget* parent) : CPictureWnd(parent) {
  setObjectName(QStringLiteral("MotionAreaWnd"));
  setCursor(Qt::ArrowCursor);
}

MotionAreaWnd::Rect MotionAreaWnd::CellRect(int row, int col, int w, int h) {
  // With w = 100 a column is 4.54 wide: column 1 spans 4 to 9 and column 2 spans 9 to 13.
  // Neighbours compute their common edge from the same product, so truncation leaves no gap
  // between them.
  const double cw = static_cast<double>(w) / kCols, ch = static_cast<double>(h) / kRows;
  return {static_cast<int>(col * cw), static_cast<int>(row * ch), static_cast<int>((col + 1) * cw),
          static_cast<int>((row + 1) * ch)};
}

void MotionAreaWnd::RectsToCells() {
  mCells.fill(0);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Rect c = CellRect(row, col, width(), height());
      for (const Rect& r : mRects) {
        // Strict comparisons: a cell from 30 to 40 is not marked by a rectangle starting at 40,
        // and a click without movement, whose rectangle has no width, marks nothing.
        if (std::max(c.left, r.left) < std::min(c.right, r.right) && std::max(c.top, r.top) < std::min(c.bottom, r.bottom)) {
          mCells[row * kCols + col] = 1;
          break;
        }
      }
    }
  }
  update();
}

void MotionAreaWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), Qt::black);
  const std::string path = platform::ProgramFolder() + "/motion.jpg";
  // Without a loadable picture the background stays black and the areas are still drawn.
  if (mHolder.Load(path)) {
    mFilePath = path;
    DrawPicture(dc);
  }
  dc.setPen(QPen(Qt::black, 1));  // the DC's default pen
  for (int i = 0; i < kCols * kRows; ++i) {
    // Undoes the row-major index: cell 47 is row 2, column 3.
    if (mCells[i] == 1) Outline(dc, CellRect(i / kCols, i % kCols, width(), height()));
  }
  dc.setPen(DottedRed());
  for (size_t i = 0; i < mRects.size(); ++i) {
    Outline(dc, mRects[i]);
    CDT_TRACE(5)("paint %d areas", static_cast<int>(i));
  }
  // The rectangle being dragged, drawn over everything until release.
  if (mDragging) Outline(dc, Normalised(mStartX, mStartY, mCurX, mCurY));
}

void MotionAreaWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return CPictureWnd::mousePressEvent(e);
  mStartX = mCurX = e->position().toPoint().x();
  mStartY = mCurY = e->position().toPoint().y();
  mDragging = true;
}

void MotionAreaWnd::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton) || !mDragging) return;
  mCurX = e->position().toPoint().x();
  mCurY = e->position().toPoint().y();
  update();
}

void MotionAreaWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !mDragging) return CPictureWnd::mouseReleaseEvent(e);
  const QPoint p = e->position().toPoint();
  // The corner comes from the release itself, which may lie beyond the last move event.
  mRects.push_back(Normalised(mStartX, mStartY, p.x(), p.y()));
  mDragging = false;
}
