/*
 * Loads the pattern picture before the base control is created, so a missing picture makes
 * creation fail, and traces the selected item's caption.
 */
#include "OutlookTabCtrlExCustom.h"

#include "debugtrace.h"
#include "platform/resdir.h"

bool OutlookTabCtrlExCustom::PostCreate() {
  if (!mPattern.load(QString::fromStdString(platform::ResourcePath("red/ctl_pattern.png")))) return false;
  return OutlookTabCtrlEx::PostCreate();
}

void OutlookTabCtrlExCustom::OnItemSelected(TabItem* item) {
  OutlookTabCtrlEx::OnItemSelected(item);
  CDT_TRACE(5)("You have been selected item: \"%s\"", item ? item->caption.c_str() : "");
}
