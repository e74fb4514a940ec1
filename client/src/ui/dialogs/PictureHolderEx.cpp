/*
 * Decodes a picture file into one QImage and paints it into a caller's rectangle by one of three
 * fits. Load replaces the image that the drawing methods share; these only read it and answer
 * false while it is null. DrawFitted passes pictures that fit to DrawCentered, which passes those
 * that don't to Render.
 */
#include "PictureHolderEx.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QRegion>

bool CPictureHolderEx::Load(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return false;
  mPath = path;
  QImageReader reader(&file);
  reader.setAllocationLimit(kAllocationLimitMb);
  QImage picture = reader.read();
  if (picture.isNull()) return false;
  mPicture = std::move(picture);
  return true;
}

QSize CPictureHolderEx::GetSizeInPixels() const { return mPicture.isNull() ? QSize(0, 0) : mPicture.size(); }

bool CPictureHolderEx::Render(QPainter& dc, const QRect& rect) const {
  if (mPicture.isNull()) return false;
  const QRect target = (rect.isNull() || rect.isEmpty()) ? QRect(QPoint(0, 0), mPicture.size()) : rect;
  dc.drawImage(target, mPicture);
  return true;
}

bool CPictureHolderEx::DrawFitted(QPainter& dc, const QRect& rect) const {
  if (mPicture.isNull()) return false;
  if (rect.width() >= mPicture.width() && rect.height() >= mPicture.height()) return DrawCentered(dc, rect);
  // Reached when at least one side is too large. A 400x200 picture in a 100x100 rectangle becomes
  // 100x50, placed 25 pixels down.
  const QSize size = mPicture.size().scaled(rect.size(), Qt::KeepAspectRatio);
  const QRect pic(rect.left() + (rect.width() - size.width()) / 2, rect.top() + (rect.height() - size.height()) / 2,
                  size.width(), size.height());
  for (const QRect& r : QRegion(rect).subtracted(QRegion(pic))) dc.fillRect(r, Qt::white);
  dc.drawImage(pic, mPicture);
  return true;
}

bool CPictureHolderEx::DrawCentered(QPainter& dc, const QRect& rect) const {
  if (mPicture.isNull()) return false;
  const int w = mPicture.width(), h = mPicture.height();
  if (rect.width() < w || rect.height() < h) return Render(dc, rect);
  const QRect pic(rect.left() + (rect.width() - w) / 2, rect.top() + (rect.height() - h) / 2, w, h);
  // Only the margins are filled, so the picture's own area is painted once; an exact fit leaves no
  // margin.
  for (const QRect& r : QRegion(rect).subtracted(QRegion(pic))) dc.fillRect(r, Qt::white);
  dc.drawImage(pic, mPicture);
  return true;
}
