#pragma once
// The upgrade page of a camera (template 321): a file path and two buttons,
// neither of which does anything yet. It reads nothing from the camera.
// UI thread.
#include "DevicePageBase.h"

class SystemUpgradePage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 321;
  SystemUpgradePage();
};
