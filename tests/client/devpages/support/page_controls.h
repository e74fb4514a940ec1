#pragma once
// A device page's controls found by their numbers; a missing one fails the
// test. UI thread.
#include <QAbstractButton>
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

}  // namespace pagetest
