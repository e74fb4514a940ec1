#pragma once
// "Basic Info" of an ONVIF camera (template 1070): model, serial number,
// firmware and hardware, asked each time the page is shown or hidden.
#include <string>

#include "OnvifPageBase.h"

class QLineEdit;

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
  void AskCamera() override { Ask(); }
  QLineEdit* mModel = nullptr;
  QLineEdit* mSerial = nullptr;
  QLineEdit* mFirmware = nullptr;
  QLineEdit* mHardware = nullptr;
};
