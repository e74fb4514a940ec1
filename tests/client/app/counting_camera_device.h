#pragma once
// A camera device that only counts how often its decoding and drawing were
// switched; every other operation does nothing.
#include "strivo/support/null_camera_device.h"

class CountingCameraDevice : public NullCameraDevice {
 public:
  int EnableDecodeRender() override {
    ++enabled;
    return 0;
  }
  int DisableDecodeRender() override {
    ++disabled;
    return 0;
  }
  int enabled = 0;
  int disabled = 0;
};
