#pragma once
// The camera item of the device tree. Only what the main frame's view uses is
// here yet; the item's streams, recording and events come with the device tree.
class CameraDevice;

class TreeItemData_IPCam {
 public:
  virtual ~TreeItemData_IPCam() = default;

  // The device that shows this camera: the main-stream device when the item
  // shows the main stream and has one, else the sub-stream device. Borrowed.
  CameraDevice* GetActiveDevice() const {
    return (mShowMainStream && mMainDevice) ? mMainDevice : mSubDevice;
  }
  // True while the camera is shown in a video pane.
  bool IsShownInPane() const { return mPaneIndex >= 0; }

  int mDeviceId = -1;
  int mPaneIndex = -1;
  bool mShowMainStream = true;
  CameraDevice* mMainDevice = nullptr;  // owned by the item once the tree makes devices
  CameraDevice* mSubDevice = nullptr;
};
