#pragma once
// The pages of the device configuration sheet for an ONVIF camera: "Basic
// Info" (model, serial, firmware, hardware), "OSD" (where the channel name and
// the date and time show, and the name), "Time" (the camera's clock) and
// "Motion" (the cell motion grid and its sensitivity). They talk to the camera
// through the program's ONVIF request manager; the sheet gives each the
// camera's device service address and login before it creates the page.
// Requests still out when a page goes are cancelled. UI thread.
#include <ctime>
#include <string>

#include "DevicePageBase.h"
#include "OnvifListener.h"
#include "PackBits.h"

class KeyValueEx;
class MotionAreaWnd;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

class OnvifPageBase : public DevicePageBase, public OnvifListener {
 public:
  explicit OnvifPageBase(unsigned templateId) : DevicePageBase(templateId) {}
  ~OnvifPageBase() override;
  void SetOnvifTarget(const std::string& url, const std::string& user, const std::string& password) {
    mUrl = url;
    mUser = user;
    mPassword = password;
  }
  const std::string& Url() const { return mUrl; }

 protected:
  // Submits with the page as listener; withLogin adds "user" and "password".
  // Nothing without a manager.
  void Submit(const char* command, KeyValueEx& bag, bool withLogin);
  void CancelRequests();

 private:
  std::string mUrl, mUser, mPassword;
};

class OnvifDeviceInfo : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 1070;
  OnvifDeviceInfo();
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void Ask();
  QLineEdit* mModel = nullptr;
  QLineEdit* mSerial = nullptr;
  QLineEdit* mFirmware = nullptr;
  QLineEdit* mHardware = nullptr;
};

class OnvifOsdInfo : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 1071;
  static constexpr int kStrNameTooLong = 181;
  static constexpr int kMaxNameChars = 12;
  struct Overlay {
    int left = 0, top = 0;
    std::string token;  // kept whole, whatever its length
  };
  OnvifOsdInfo();
  int InitPage() override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  // The Save button.
  void Save();
  // The corner button of the position (none for a 500 coordinate).
  static int CornerButton(int firstId, int left, int top);

  std::string mVideoSourceToken;
  Overlay mTime, mName;

 private:
  QLineEdit* mNameEdit = nullptr;
};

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

  std::string mTzPrefix;
  int mTzHours = -8;

 protected:
  void OnTimer(uint32_t id) override;

 private:
  void ShowTime(time_t t);
  QDateEdit* mDate = nullptr;
  QTimeEdit* mTime = nullptr;
  QCheckBox* mSync = nullptr;
};

class OnvifMotionAlarm : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 1072;
  OnvifMotionAlarm();
  ~OnvifMotionAlarm() override;
  int InitPage() override;
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override;
  void Save();
  void ClearAll();
  void SetEnabled(bool on);
  MotionAreaWnd* Grid() const { return mGrid; }
  int Sensitivity() const;

  std::string mAnalyticsToken;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void ShowEnabled(bool on);
  MotionAreaWnd* mGrid = nullptr;
  QCheckBox* mEnabled = nullptr;
  QLineEdit* mSensitivity = nullptr;
};
