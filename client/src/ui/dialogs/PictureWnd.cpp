/*
 * Shows the holder's picture inside a one-pixel frame in the erase colour; ShowFile swaps the
 * picture and schedules the repaint, and paintEvent fills first, then draws.
 */
#include "PictureWnd.h"

#include <QPainter>

#include "platform/qt/qtwinmsg.h"

// Qt does not clear an opaque widget, so paintEvent has to cover every pixel itself.
CPictureWnd::CPictureWnd(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

bool CPictureWnd::ShowFile(const std::string& path) {
  if (path.empty() || !mHolder.Load(path)) return false;
  mFilePath = path;
  update();
  return true;
}

void CPictureWnd::DrawPicture(QPainter& dc) {
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  if (mKeepShape) mHolder.DrawFitted(dc, inside);
  else mHolder.DrawCentered(dc, inside);
}

void CPictureWnd::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), EraseColor());
  DrawPicture(dc);
}

void CPictureWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  const platform::WindowHandle parent = platform::qt::FindWindowFor(parentWidget());
  if (parent != 0) platform::SendMessage(parent, kMsgDoubleClick, 0, 0);
  QWidget::mouseDoubleClickEvent(e);
}
