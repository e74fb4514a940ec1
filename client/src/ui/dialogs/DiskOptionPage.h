#pragma once
// The disk page of the options sheet. It stays empty until the recording
// pages provide their own. UI thread.
#include "OptionPage.h"

class DiskOptionPage : public OptionPage {
 public:
  explicit DiskOptionPage(QWidget* parent = nullptr);
};
