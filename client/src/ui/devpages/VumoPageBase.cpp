/*
 * Links the cloud pages to the selected camera: showEvent calls the page's OnPageShown, SubmitVumo
 * sends its commands, and OnVumoCmdResult handles save results here and passes the others to
 * OnVumoAnswer.
 */
#include "VumoPageBase.h"

#include "PageKit.h"
#include "cameradevice.h"

void VumoPageBase::showEvent(QShowEvent* e) {
  DevicePageBase::showEvent(e);
  OnPageShown();
}

int VumoPageBase::SubmitVumo(int cmd, const void* data, unsigned length) {
  CameraDevice* device = devpage::UsableSelectedDevice();
  if (!device) return -1;
  // Hwnd() gives the device this page's window as the receiver of the result.
  return device->SubmitVumoCmdAsync(static_cast<unsigned>(cmd), const_cast<void*>(data), length, Hwnd());
}

void VumoPageBase::OnVumoCmdResult(VumoCmdResult* result) {
  if (!result) return;
  if (result->cmd != kVumoSaveResult) {
    OnVumoAnswer(*result);
    return;
  }
  int32_t accepted = 0;
  // A save result too short for its 32-bit code shows no tip at all.
  if (!ReadAnswer(*result, &accepted)) return;
  if (accepted == 1) ShowTipString(kStrSaveSuccess);
  else ShowTipString(kStrFailToProcess, kTipMs, kTipImageError);
}
