#pragma once
// The device configuration sheet, for a camera (its main-stream device, the
// camera item and the item's command source, through which its pages send
// text commands and get the replies) or for an NVR item. Its pages come with
// the configuration UI; until then it ends at once.
#include <QDialog>

class CameraDevice;
class QivCmdEventSource;
class QTreeWidgetItem;
class TreeItemData_IPCam;

class DeviceConfig : public QDialog {
 public:
  // For a camera; every pointer borrowed for the sheet's life.
  DeviceConfig(CameraDevice* device, TreeItemData_IPCam* camera, QivCmdEventSource* source)
      : QDialog(nullptr), mDevice(device), mCamera(camera), mSource(source) {}
  // For an NVR item.
  explicit DeviceConfig(QTreeWidgetItem* nvr) : QDialog(nullptr), mNvr(nvr) {}

  int exec() override { return QDialog::Rejected; }

  CameraDevice* mDevice = nullptr;
  TreeItemData_IPCam* mCamera = nullptr;
  QivCmdEventSource* mSource = nullptr;
  QTreeWidgetItem* mNvr = nullptr;
};
