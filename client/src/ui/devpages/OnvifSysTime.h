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
  // Moves the pickers: to the PC's time with "Sync. with PC", else on from
  // the camera's time until the operator edits them.
  static constexpr uint32_t kSyncTimerId = 100;
  static constexpr uint32_t kSyncMs = 1000;
  OnvifSysTime();
  int InitPage() override;
  void AskCamera() override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // The Save button: sends the time the pickers show at this moment (with
  // "Sync. with PC", the PC's time now) and shows it.
  void Save();
  void SetSync(bool on);
  // The pickers' date and time as local time.
  time_t Shown() const;

 protected:
  void OnTimer(uint32_t id) override;

 private:
  static constexpr const char* kSavedOffsetKey = "SavedClockOffset";
  void ShowTime(time_t t);
  // The pickers run on from t, on the program's clock.
  void Follow(time_t t);
  time_t Running() const;
  static time_t PcNow();
  QDateEdit* mDate = nullptr;
  QTimeEdit* mTime = nullptr;
  QCheckBox* mSync = nullptr;
  bool mSyncOn = false;
  bool mFollowing = false;  // until the operator edits the pickers
  bool mShowing = false;    // the page itself sets the pickers
  bool mTicking = false;    // timer kSyncTimerId runs
  time_t mFollowFrom = 0;
  uint64_t mFollowFromMs = 0;
};
