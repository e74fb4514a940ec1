#pragma once
// The record plan page of a cloud camera (template 1083): the days of the
// week and the daily window in which it records. UI thread.
#include "VumoPageBase.h"

class QCheckBox;
class QDateTimeEdit;

class VumoRecordPlan : public VumoPageBase {
 public:
  static constexpr unsigned kTemplateId = 1083;
  VumoRecordPlan();

  void OnSave();

 protected:
  void OnPageShown() override;
  void OnVumoAnswer(const VumoCmdResult& result) override;

 private:
  QDateTimeEdit* mStart;
  QDateTimeEdit* mEnd;
  QCheckBox* mDays[7];  // Monday (3005) .. Sunday (3011)
};
