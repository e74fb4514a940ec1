#pragma once
// The basic information page of a cloud camera (template 1080): its cloud
// id, name and kind from the camera item, version, channels and storage from
// the device. UI thread.
#include "VumoPageBase.h"

class QLineEdit;

class VumoDeviceInfo : public VumoPageBase {
 public:
  static constexpr unsigned kTemplateId = 1080;
  VumoDeviceInfo();

  // The sheet switches the device query off for products without a record
  // plan; on when built.
  void SetQueryDevice(bool on) { mQueryDevice = on; }
  bool QueryDevice() const { return mQueryDevice; }

 protected:
  void OnPageShown() override;
  void OnVumoAnswer(const VumoCmdResult& result) override;

 private:
  bool mQueryDevice = true;
};
