#pragma once
// Motion areas over a camera snapshot: the operator drags rectangles with the
// left button; RectsToCells turns them into a grid of 22 x 18 cells that the
// owner reads (and clears, with the rectangles, to start over). The snapshot
// is "motion.jpg" in the program folder, read again at every paint. UI thread.
#include <array>
#include <cstdint>
#include <vector>

#include "PictureWnd.h"

class MotionAreaWnd : public CPictureWnd {
 public:
  static constexpr int kCols = 22;
  static constexpr int kRows = 18;

  // Left/top/right/bottom, normalised (left <= right, top <= bottom).
  struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
  };

  explicit MotionAreaWnd(QWidget* parent = nullptr);

  // Clears the grid, sets each cell that overlaps a drawn rectangle (a shared
  // border is no overlap), repaints.
  void RectsToCells();

  // Cell (row, col) of a w x h client: edges truncated from floating-point
  // cell sizes, so the last column and row end at the client edge.
  static Rect CellRect(int row, int col, int w, int h);

  std::vector<Rect> mRects;                      // in the order drawn
  std::array<uint8_t, kCols * kRows> mCells{};  // row-major, 1 = motion area

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int mStartX = 0, mStartY = 0;
  int mCurX = 0, mCurY = 0;
  bool mDragging = false;
};
