/*
 * Turns a picture into a window outline and decides when the window may show. SetImageFile stores
 * the path and derives the mask through RegionOf, and paintEvent later draws from that same path.
 * The wish to be visible is kept apart from the emptiness of the shape, so a later picture with a
 * real shape can bring the window back.
 */
#include "iconwnd.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <sys/stat.h>
#include <vector>

// Qt erases nothing before an opaque paint, so paintEvent has to cover the whole rectangle; its
// red fill does.
CIconWnd::CIconWnd(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

bool CIconWnd::Create(const std::string& path, uint32_t key, const QRect& rect, QWidget* parent) {
  if (parent == nullptr) return false;
  setParent(parent);
  setObjectName(QString::number(kId));
  setWindowTitle(QStringLiteral("CIconWnd"));
  setGeometry(rect);
  // Must be set before SetImageFile, which cuts the shape with it. Showing comes last, so the
  // window first appears already shaped.
  m_key = key;
  SetImageFile(path);
  setVisible(true);
  return true;
}

QRegion CIconWnd::RegionOf(const QImage& image, uint32_t key) {
  const QImage argb = image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
  std::vector<QRect> spans;
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb.constScanLine(y));
    int x = 0;
    while (x < argb.width()) {
      while (x < argb.width() && row[x] == key) ++x;
      const int start = x;
      while (x < argb.width() && row[x] != key) ++x;
      // QRegion::setRects needs spans sorted by row, then x, with none touching in a row. With key
      // K, the row K a b K c gives x 1 width 2 and x 4 width 1.
      if (x > start) spans.emplace_back(start, y, x - start, 1);
    }
  }
  QRegion region;
  region.setRects(spans.data(), static_cast<int>(spans.size()));
  return region;
}

bool CIconWnd::SetImageFile(const std::string& path) {
  m_path = path;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return true;
  QImage image;
  if (!image.load(QString::fromStdString(path))) return true;
  const QRegion shape = RegionOf(image, m_key);
  m_bEmptyShape = shape.isEmpty();
  if (m_bEmptyShape) {
    clearMask();
    // Calling the base keeps m_bWantVisible as it was, which the other branch reads to show the
    // window again.
    QWidget::setVisible(false);
  } else {
    setMask(shape);
    if (m_bWantVisible && !isVisible()) QWidget::setVisible(true);
  }
  update();
  return true;
}

void CIconWnd::setVisible(bool visible) {
  m_bWantVisible = visible;
  if (visible && m_bEmptyShape) return;
  QWidget::setVisible(visible);
}

void CIconWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), QColor(255, 0, 0));
  QImage image;
  // Read again at each paint, so a replaced file shows at the next repaint.
  if (!m_path.empty() && image.load(QString::fromStdString(m_path))) dc.drawImage(0, 0, image);
}

void CIconWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_bHideOnClick) hide();
  QWidget::mousePressEvent(e);
}
