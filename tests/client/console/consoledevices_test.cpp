// The console's cameras without any widget: the list of camera items, the
// registry of their devices and the routing of device-thread events to the
// UI thread, where an event of a device that went meanwhile is dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "ConsoleDevices.h"
#include "TreeItemData_IPCam.h"
#include "platform/winmsg.h"
#include "support/tree_fakes.h"
#include "support/wait.h"

namespace {

// Serves the window queue until cond holds.
template <class Cond>
bool ServeUntil(Cond&& cond) {
  return vyrtest::WaitUntil([&] {
    platform::PumpWindowMessages(0);
    return static_cast<bool>(cond());
  });
}

// Notes the events it is handed, by name; optionally runs a step on each.
class NoteListener : public CameraDeviceCB {
 public:
  NoteListener(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnDeviceEvent(CameraDevice*, CStringEx text) override {
    log_->push_back(name_ + ":" + text.c_str());
    if (step) step();
  }
  std::function<void()> step;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class NoteObserver : public ConsoleDevices::Observer {
 public:
  explicit NoteObserver(std::vector<std::string>* log) : log_(log) {}
  void OnDeviceEventRouted(CameraDevice*, const std::string& text) override { log_->push_back("observer:" + text); }
  void OnDevicesGone() override { log_->push_back("gone"); }

 private:
  std::vector<std::string>* log_;
};

std::unique_ptr<TreeItemData_IPCam> Camera(int deviceId) {
  DeviceRow row;
  row.deviceId = deviceId;
  row.deviceType = "ipcam";
  row.deviceAddress = "127.0.0.1";
  row.devicePort = 554 + deviceId;
  return std::make_unique<TreeItemData_IPCam>(row);
}

TEST(ConsoleDevices, KeepsItsCamerasInOrderFindsThemByIdAndHandsThemBack) {
  ConsoleDevices devices;
  AppConfig config;
  TreeItemData_IPCam* a = devices.Add(Camera(7));
  devices.SetAppConfig(&config);
  TreeItemData_IPCam* b = devices.Add(Camera(3));
  TreeItemData_IPCam* c = devices.Add(Camera(9));
  std::vector<TreeItemData_IPCam*> all;
  devices.Cameras(all);
  EXPECT_EQ(all, (std::vector<TreeItemData_IPCam*>{a, b, c}));
  // The record settings reach the cameras added before and after.
  for (TreeItemData_IPCam* camera : all) EXPECT_EQ(camera->mAppConfig, &config);
  EXPECT_EQ(devices.FindByDeviceId(3), b);
  EXPECT_EQ(devices.FindByDeviceId(4), nullptr);

  devices.HoldBack(b);
  devices.HoldBack(c);
  std::unique_ptr<TreeItemData_IPCam> taken = devices.Take(b);
  ASSERT_EQ(taken.get(), b);
  EXPECT_FALSE(devices.Owns(b));
  EXPECT_EQ(devices.FindByDeviceId(3), nullptr);
  EXPECT_EQ(devices.Take(b), nullptr);
  // A camera taken is no longer held back.
  EXPECT_EQ(devices.NextHeldBack(), c);
  EXPECT_EQ(devices.NextHeldBack(), nullptr);
  all.clear();
  devices.Cameras(all);
  EXPECT_EQ(all, (std::vector<TreeItemData_IPCam*>{a, c}));
  devices.Clear();
  EXPECT_EQ(devices.Count(), 0u);
}

TEST(ConsoleDevices, RoutesADeviceThreadsEventsToItsListenersThenTheObserverOnThisThread) {
  std::vector<std::string> log;
  ConsoleDevices devices;
  NoteObserver observer(&log);
  devices.SetObserver(&observer);
  RecordingDevice device;
  device.SetCameraDeviceCB(&devices);
  NoteListener first(&log, "first"), second(&log, "second");
  const uint32_t id = devices.Register(&device);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(ConsoleDevices::RegisteredId(&device), id);
  EXPECT_EQ(devices.AddListener(&device, &first), 0);
  EXPECT_EQ(devices.AddListener(&device, &second), 0);
  EXPECT_EQ(devices.AddListener(&device, &first), -1);  // once only

  device.Fire({"event=A", "event=B"});
  device.Join();
  // Nothing is handed on from the device's thread.
  EXPECT_TRUE(log.empty());
  ASSERT_TRUE(ServeUntil([&] { return log.size() == 6; }));
  EXPECT_EQ(log, (std::vector<std::string>{"first:event=A", "second:event=A", "observer:event=A", "first:event=B",
                                           "second:event=B", "observer:event=B"}));
  devices.Unregister(&device);
  devices.SetObserver(nullptr);
}

TEST(ConsoleDevices, DropsTheEventsOfADeviceThatLeftOrWasMadeAnewMeanwhile) {
  std::vector<std::string> log;
  ConsoleDevices devices;
  NoteObserver observer(&log);
  devices.SetObserver(&observer);
  RecordingDevice gone, again, stays;
  NoteListener listener(&log, "listener");
  for (RecordingDevice* d : {&gone, &again, &stays}) {
    d->SetCameraDeviceCB(&devices);
    devices.Register(d);
    devices.AddListener(d, &listener);
  }
  const uint32_t oldId = ConsoleDevices::RegisteredId(&again);
  gone.Fire({"event=gone"});
  gone.Join();
  again.Fire({"event=old"});
  again.Join();
  // Both posted; then one device leaves and the other is made anew (a new id,
  // no listeners yet) before the UI thread gets to them.
  devices.Unregister(&gone);
  EXPECT_EQ(ConsoleDevices::RegisteredId(&gone), 0u);
  EXPECT_NE(devices.Register(&again), oldId);
  EXPECT_EQ(devices.AddListener(&gone, &listener), -1);
  stays.Fire({"event=stays"});
  stays.Join();
  ASSERT_TRUE(ServeUntil([&] { return log.size() == 2; }));
  platform::PumpWindowMessages(0);
  EXPECT_EQ(log, (std::vector<std::string>{"listener:event=stays", "observer:event=stays"}));
  // A device that has left posts nothing.
  gone.Fire({"event=late"});
  gone.Join();
  platform::PumpWindowMessages(0);
  EXPECT_EQ(log.size(), 2u);
  for (RecordingDevice* d : {&again, &stays}) devices.Unregister(d);
  devices.SetObserver(nullptr);
}

TEST(ConsoleDevices, AListenerThatReleasesTheDeviceEndsItsRouting) {
  std::vector<std::string> log;
  ConsoleDevices devices;
  NoteObserver observer(&log);
  devices.SetObserver(&observer);
  RecordingDevice device;
  device.SetCameraDeviceCB(&devices);
  NoteListener first(&log, "first"), second(&log, "second");
  first.step = [&] { devices.Unregister(&device); };
  devices.Register(&device);
  devices.AddListener(&device, &first);
  devices.AddListener(&device, &second);
  devices.RouteDeviceEvent(ConsoleDevices::RegisteredId(&device), "event=A");
  EXPECT_EQ(log, (std::vector<std::string>{"first:event=A"}));
  devices.SetObserver(nullptr);
}

TEST(ConsoleDevices, TellsItsObserverBeforeItGoes) {
  std::vector<std::string> log;
  NoteObserver observer(&log);
  {
    ConsoleDevices devices;
    devices.SetObserver(&observer);
    devices.Add(Camera(1));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"gone"}));
}

}  // namespace
