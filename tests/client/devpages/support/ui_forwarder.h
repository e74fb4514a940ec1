#pragma once
// Moves a camera device's events to the UI thread and into a camera item, as
// the device tree does; calls still queued when the forwarder goes are
// dropped.
#include <QMetaObject>
#include <QObject>

#include <string>

#include "TreeItemData_IPCam.h"
#include "cameradevice.h"

namespace pagetest {

class UiForwarder : public QObject, public CameraDeviceCB {
 public:
  explicit UiForwarder(TreeItemData_IPCam* item) : item_(item) {}
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override {
    const std::string copy = text.c_str();
    QMetaObject::invokeMethod(
        this, [this, device, copy] { item_->OnDeviceEvent(device, copy.c_str()); }, Qt::QueuedConnection);
  }

 private:
  TreeItemData_IPCam* item_;
};

}  // namespace pagetest
