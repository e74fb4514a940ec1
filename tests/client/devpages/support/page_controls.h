#pragma once
// A device page's controls found by their numbers; a missing one fails the
// test. UI thread.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

#include "DevicePageBase.h"

namespace pagetest {

template <class W = QWidget>
W* Child(QWidget* page, int id) {
  W* w = page->findChild<W*>(QString::number(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}
inline bool Checked(QWidget* page, int id) { return Child<QAbstractButton>(page, id)->isChecked(); }
// The tip bar's text while it shows, else empty.
inline QString Tip(DevicePageBase* page) {
  return page->TipBar().IsBarVisible() ? page->TipBar().GetText() : QString();
}
// The colour in the middle of the tip bar's mark (the strip paints its
// image at 2, 2); invalid while no bar shows.
inline QColor TipMark(DevicePageBase* page) {
  QWidget* strip = page->TipBar().Strip();
  if (!page->TipBar().IsBarVisible() || strip == nullptr) return QColor();
  return QColor(strip->grab().toImage().pixel(10, 10));
}
// The marks of the tip bar's images as drawn for this program.
inline const QColor kWarningMark(230, 160, 20);
inline const QColor kErrorMark(210, 50, 50);
inline const QColor kSuccessMark(40, 160, 70);

}  // namespace pagetest
