#pragma once
// The clock page of a cloud camera (template 1082): a date and a time,
// optionally following the PC's clock every second (timer 100), sent to the
// device on "Save". It sends no query. UI thread.
#include <QDateTime>

#include "VumoPageBase.h"

class QCheckBox;
class QDateEdit;
class QTimeEdit;

class VumoTime : public VumoPageBase {
 public:
  static constexpr unsigned kTemplateId = 1082;
  static constexpr uint32_t kSyncTimerId = 100;
  static constexpr uint32_t kSyncMs = 1000;
  VumoTime();

  int InitPage() override;
  void OnSyncClicked();
  void OnSave();
  // The local date and time the pickers show.
  QDateTime Shown() const;

 protected:
  void OnTimer(uint32_t id) override;

 private:
  void SetPickersToNow();

  QDateEdit* mDate;
  QTimeEdit* mTime;
  QCheckBox* mSync;
};
