#pragma once
// The console's cameras, apart from any widget: it owns the camera items it
// is given, is the one CameraDeviceCB of their devices, hands device events
// from the device threads to the UI thread (message 1035) and on to each
// device's listeners, and feeds the recordings' row keeper. The device tree
// draws the cameras and observes their events.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBRows.h"
#include "RecordRowKeeper.h"
#include "RecordingCameras.h"
#include "cameradevice.h"
#include "platform/winmsg.h"

class AppConfig;
class TreeItemData_IPCam;

inline constexpr uint32_t kMsgDeviceEvent = 1035;  // wparam: the device's registry id; payload the text

class ConsoleDevices : public CameraDeviceCB, public platform::IWindowHandler, public RecordingCameras {
 public:
  // Told on the UI thread.
  class Observer {
   public:
    virtual ~Observer() = default;
    // A routed event, after the device's listeners, while it is still
    // registered.
    virtual void OnDeviceEventRouted(CameraDevice* device, const std::string& text) = 0;
    // The object is going; its cameras are still there to be closed.
    virtual void OnDevicesGone() = 0;
  };

  // Makes its message window: the UI thread's.
  ConsoleDevices();
  ~ConsoleDevices() override;
  ConsoleDevices(const ConsoleDevices&) = delete;
  ConsoleDevices& operator=(const ConsoleDevices&) = delete;

  void SetObserver(Observer* observer) { mObserver = observer; }
  Observer* GetObserver() const { return mObserver; }

  // ---- Camera items (UI thread).
  // Takes the camera: it gets the row keeper, the record settings and the
  // fault handler of this object. Answers it back.
  TreeItemData_IPCam* Add(std::unique_ptr<TreeItemData_IPCam> camera);
  // The camera leaves the list (its devices stay registered); the caller
  // holds it from then on. Null when not one of ours.
  std::unique_ptr<TreeItemData_IPCam> Take(TreeItemData_IPCam* camera);
  bool Owns(const TreeItemData_IPCam* camera) const;
  size_t Count() const { return mOwned.size(); }
  // The cameras, in the order added.
  void Cameras(std::vector<TreeItemData_IPCam*>& out) const;
  // RecordingCameras: the cameras' recordings, in the order added.
  void Recordings(std::vector<CameraRecording*>& out) const override;
  // The camera of that device id; null when none.
  TreeItemData_IPCam* FindByDeviceId(int deviceId) const;
  // Every camera's devices leave the registry and every camera is closed
  // (recording stopped, devices destroyed); they stay in the list.
  void CloseAll();
  // The list and the held-back cameras are emptied (the cameras go).
  void Clear();

  // Cameras whose devices are made later, in order.
  void HoldBack(TreeItemData_IPCam* camera) { mHeldBack.push_back(camera); }
  bool HasHeldBack() const { return !mHeldBack.empty(); }
  // The first held-back camera, off the list; null when none.
  TreeItemData_IPCam* NextHeldBack();

  // ---- Devices and their events.
  // (Re)makes the camera's devices: the old ones leave the registry first,
  // the new ones are registered with the camera as their listener and this
  // object as their callback. The camera is no longer held back.
  void CreateDevices(TreeItemData_IPCam* camera);
  // The camera's devices leave the registry (their events in flight are dropped).
  void ReleaseDevices(TreeItemData_IPCam* camera);
  // Registers a device whose events this object posts to itself (replacing
  // an earlier registration of it): its new id.
  uint32_t Register(CameraDevice* device);
  void Unregister(CameraDevice* device);
  // The registry id of a live device; 0 when not registered.
  static uint32_t RegisteredId(CameraDevice* device);
  // Listeners of a registered device's events: 0, -1 when the device is not
  // registered or the listener already is.
  int AddListener(CameraDevice* device, CameraDeviceCB* listener);
  // Hands an event to the listeners of the device that id names, then to
  // the observer; dropped when that device left (or was registered again)
  // meanwhile. UI thread (message 1035).
  void RouteDeviceEvent(uint32_t id, const std::string& text);

  // ---- Recording rows and settings.
  // The owner of the recordings' rows (borrowed; it must outlive the
  // cameras' devices). Unset, no row is kept.
  void SetRecordRows(RecordRowKeeper* rows) { mRecordRows = rows; }
  RecordRowKeeper* RecordRows() const { return mRecordRows.load(); }
  // A recording whose file is open now: its row goes in (RecordRowKeeper::AddOpen).
  void AddRecordRow(const std::string& path, const RecordRow& row);
  size_t OpenRecordCount() const { return RecordRows() ? RecordRows()->OpenCount() : 0; }
  // The paths of the recordings started and not yet stopped.
  std::vector<std::string> OpenRecordPaths() const override;
  // The record settings every camera follows (borrowed; null: none records).
  void SetAppConfig(const AppConfig* config);
  const AppConfig* GetAppConfig() const { return mAppConfig; }
  // Told when a camera's recording stops, or its start is refused, because
  // its file or folder cannot be written (errno, file).
  void SetRecordFaultHandler(std::function<void(int writeError, const std::string& path)> handler) {
    mRecordFault = std::move(handler);
  }

  // ---- CameraDeviceCB: on device threads.
  void OnDeviceEvent(CameraDevice* device, CStringEx text) override;
  // ---- IWindowHandler
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;
  HWND GetSafeHwnd() const { return mHwnd; }

 private:
  HWND mHwnd = 0;
  Observer* mObserver = nullptr;
  const AppConfig* mAppConfig = nullptr;
  std::function<void(int writeError, const std::string& path)> mRecordFault;
  std::vector<std::unique_ptr<TreeItemData_IPCam>> mOwned;
  std::vector<TreeItemData_IPCam*> mHeldBack;  // cameras of mOwned without their devices yet, in order
  // Read on the device threads (their events go straight to it).
  std::atomic<RecordRowKeeper*> mRecordRows{nullptr};
};
