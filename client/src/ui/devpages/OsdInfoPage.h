#pragma once
// The on-screen text page of a camera (template 1052): the channel name and
// the time, each shown or not, in one of four corners ("osdcfg"). UI thread.
#include "DevicePageBase.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

class OsdInfoPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 1052;
  static constexpr int kMaxNameChars = 12;
  OsdInfoPage();

  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;
  int InitPage() override;
  // "Save": refuses a name of more than 12 characters, or one holding a
  // single quote, with a tip.
  void OnSave();

 private:
  QLineEdit* mName;
  QCheckBox* mShowName;
  QCheckBox* mShowTime;
  QButtonGroup* mNamePos;  // ids 0 .. 3: left top, left bottom, right top, right bottom
  QButtonGroup* mTimePos;
};
