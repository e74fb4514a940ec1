#pragma once
// The camera settings pages beyond the basic ones, as the configuration sheet
// of a camera of the system's own protocol holds them: one object of each.
// The pages that read the camera have a place in the sheet's tree after the
// configuration library's pages, each only where the library made no page of
// the same subject; the others stay members of the sheet without a window.
// UI thread.
#include <QString>

#include <memory>
#include <vector>

#include "DevicePageBase.h"

struct FurtherPage {
  std::unique_ptr<DevicePageBase> page;
  // Placed under label, unless the library made its page outsidePage.
  bool placed = false;
  int outsidePage = -1;  // -1: the library has no page of this subject
  QString label;
};

// Every page, the placed ones first in tree order; labels in the current
// language (the sheet's language section 315, keyed by the page's template
// id, for the subjects the library's labels do not name).
std::vector<FurtherPage> MakeFurtherPages();
