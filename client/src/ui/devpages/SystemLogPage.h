#pragma once
// The system log page of a camera (template 325): an empty log list and the
// search period. It reads nothing from the camera and "搜索" sends nothing.
// UI thread.
#include "DevicePageBase.h"

class QTreeWidget;

class SystemLogPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 325;
  SystemLogPage();

  // Gives the list its columns.
  int InitPage() override;

 private:
  QTreeWidget* mList;  // 1004
};
