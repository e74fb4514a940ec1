#pragma once
// "Motion" of an ONVIF camera (template 1072): the 22 x 18 cells of its cell
// motion detector, drawn as rectangles over a snapshot, and the detection
// sensitivity (0: off).
#include <string>

#include "OnvifPageBase.h"
#include "PackBits.h"

class MotionAreaWnd;
class QCheckBox;
class QLineEdit;

class OnvifMotionAlarm : public OnvifPageBase {
 public:
  static constexpr unsigned kTemplateId = 1072;
  OnvifMotionAlarm();
  ~OnvifMotionAlarm() override;
  int InitPage() override;
  void AskCamera() override;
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
