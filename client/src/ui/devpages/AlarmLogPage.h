#pragma once
// The alarm log page of a camera (template 326): an empty log list, the alarm
// types and the search period. It reads nothing from the camera and "搜索"
// sends nothing. UI thread.
#include "DevicePageBase.h"

class CCheckComboBox;
class QTreeWidget;

class AlarmLogPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 326;
  AlarmLogPage();

  // Gives the list its columns and fills the alarm types, the first chosen.
  int InitPage() override;

 private:
  CCheckComboBox* mTypes;  // 1126
  QTreeWidget* mList;      // 1004
};
