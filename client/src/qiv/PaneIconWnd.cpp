/*
 * Turns an image file into a window mask: SetImageFile scans the pixels against the key that
 * Create stores first, and an empty result makes setVisible refuse to show the window.
 */
#include "PaneIconWnd.h"

#include <QPainter>
#include <QRegion>
#include <vector>

PaneIconWnd::PaneIconWnd(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PaneIconWnd::Create(const std::string& path, uint32_t key, const QRect& rect) {
  setObjectName(QString::number(kId));
  setWindowTitle(QStringLiteral("CIconWnd"));
  setGeometry(rect);
  mKey = key;
  SetImageFile(path);
}

void PaneIconWnd::SetImageFile(const std::string& path) {
  QImage image;
  // A failed load returns here, so an earlier image and its mask stay.
  if (path.empty() || !image.load(QString::fromStdString(path))) return;
  mImage = image.convertToFormat(QImage::Format_ARGB32);
  std::vector<QRect> spans;
  for (int y = 0; y < mImage.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(mImage.constScanLine(y));
    int x = 0;
    while (x < mImage.width()) {
      while (x < mImage.width() && row[x] == mKey) ++x;
      const int start = x;
      while (x < mImage.width() && row[x] != mKey) ++x;
      // With K the key, a row K K A A K A gives x 2 width 2, then x 5 width 1; a trailing run of K
      // adds nothing.
      if (x > start) spans.emplace_back(start, y, x - start, 1);
    }
  }
  QRegion shape;
  shape.setRects(spans.data(), static_cast<int>(spans.size()));
  mEmptyShape = shape.isEmpty();
  if (mEmptyShape) {
    clearMask();
    QWidget::setVisible(false);
  } else {
    setMask(shape);
  }
  update();
}

void PaneIconWnd::setVisible(bool visible) {
  if (visible && mEmptyShape) return;
  QWidget::setVisible(visible);
}

void PaneIconWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), QColor(255, 0, 0));
  if (!mImage.isNull()) dc.drawImage(0, 0, mImage);
}
