#pragma once
// The motion detection page of a cloud camera (template 1081): sensitivity
// in four steps (the sound level controls stay hidden). UI thread.
#include "VumoPageBase.h"

class QButtonGroup;

class VumoAlarm : public VumoPageBase {
 public:
  static constexpr unsigned kTemplateId = 1081;
  VumoAlarm();

  int InitPage() override;
  void OnSave();

 protected:
  void OnPageShown() override;
  void OnVumoAnswer(const VumoCmdResult& result) override;

 private:
  QButtonGroup* mMotion;  // ids 0 off, 1 low, 2 medium, 3 high
  QButtonGroup* mSound;
};
