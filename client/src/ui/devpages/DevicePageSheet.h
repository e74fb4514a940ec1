#pragma once
// What the pages of a device configuration sheet need of it: the camera
// device their text commands go through and the camera item where they
// register for the replies. A page finds the sheet as its parent widget.
class CameraDevice;
class QivCmdEventSource;

class DevicePageSheet {
 public:
  virtual ~DevicePageSheet() = default;
  // Borrowed; null when the sheet has none.
  virtual CameraDevice* GetCameraDevice() = 0;
  virtual QivCmdEventSource* GetCmdEventSource() = 0;
};
