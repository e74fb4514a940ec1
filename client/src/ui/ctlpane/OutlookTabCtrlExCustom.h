#pragma once
#include <QPixmap>

#include "outlooktabctrlex.h"

// The pane's tab control: the default look, a pattern picture that must
// load for the control to exist, and a trace line for each chosen page.
class OutlookTabCtrlExCustom : public OutlookTabCtrlEx {
 public:
  int mSkin = 0;
  QPixmap mPattern;

 protected:
  bool PostCreate() override;
  void OnItemSelected(TabItem* item) override;
};
