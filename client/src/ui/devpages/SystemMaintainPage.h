#pragma once
// The maintenance page of a camera (template 320): the scheduled restart
// (on or off, day and hour) from "sysctrl -act list", read once on the first
// show. Its check box and buttons send nothing. UI thread.
#include "DevicePageBase.h"

class QCheckBox;
class QComboBox;

class SystemMaintainPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 320;
  SystemMaintainPage();

  // Fills the day and hour lists, nothing chosen.
  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  QCheckBox* mAutoReboot;  // 1114
  QComboBox* mDay;         // 1115: Sunday .. Saturday, every day
  QComboBox* mHour;        // 1116
};
