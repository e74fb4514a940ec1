#pragma once
// Moves a camera device's events to the UI thread and into a camera item, as
// the device tree does; events still queued when the forwarder goes are
// dropped.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "TreeItemData_IPCam.h"
#include "cameradevice.h"

namespace pagetest {

class UiForwarder : public QObject, public CameraDeviceCB {
 public:
  explicit UiForwarder(TreeItemData_IPCam* item) : item_(item) {}

  // Device threads.
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override {
    // The wake-up event is made before the lock is let go, and the UI thread
    // takes the lock before it looks at any event: Qt's queue hands events
    // over through locks a race detector cannot see, ours it can.
    auto* wake = new QEvent(WakeType());
    {
      std::lock_guard<std::mutex> lock(mu_);
      queued_.emplace_back(device, text.c_str());
    }
    QCoreApplication::postEvent(this, wake);
  }

  bool event(QEvent* e) override {
    std::deque<std::pair<CameraDevice*, std::string>> events;
    {
      std::lock_guard<std::mutex> lock(mu_);
      events.swap(queued_);
    }
    for (const auto& [device, text] : events) item_->OnDeviceEvent(device, text.c_str());
    if (e->type() == WakeType()) return true;
    return QObject::event(e);
  }

 private:
  static QEvent::Type WakeType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  TreeItemData_IPCam* item_;
  std::mutex mu_;
  std::deque<std::pair<CameraDevice*, std::string>> queued_;  // guarded by mu_
};

}  // namespace pagetest
