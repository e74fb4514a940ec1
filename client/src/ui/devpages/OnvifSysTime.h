#pragma once
// "Time" of an ONVIF camera (template 160): the camera's UTC clock shown and
// saved in the PC's zone (the zone, with its daylight-saving rule, goes to the
// camera too); "Sync. with PC" keeps the pickers on the PC's time.
#include <cstdint>
#include <ctime>
#include <string>

#include "OnvifPageBase.h"

class QCheckBox;
class QDateEdit;
class QTimeEdit;

class OnvifSysTime : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 160;
  static constexpr uint32_t kSyncTimerId = 100;
  static constexpr uint32_t kSyncMs = 1000;
  OnvifSysTime();
  int InitPage() override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // The Save button.
  void Save();
  void SetSync(bool on);
  // The pickers' date and time as local time.
  time_t Shown() const;

 protected:
  void OnTimer(uint32_t id) override;

 private:
  static constexpr const char* kSavedOffsetKey = "SavedClockOffset";
  void ShowTime(time_t t);
  QDateEdit* mDate = nullptr;
  QTimeEdit* mTime = nullptr;
  QCheckBox* mSync = nullptr;
};
