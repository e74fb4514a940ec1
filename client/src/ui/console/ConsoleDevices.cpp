/*
 * Owns the console's cameras and carries their devices' events from device threads to the UI
 * thread. A registry gives each device a numeric id; an event is posted to this object's window
 * with that id, and the UI side looks the id up again before it calls the device's listeners and
 * then the observer. An event whose device has gone meanwhile finds no entry and is dropped.
 * Devices must therefore be unregistered before they are closed or replaced.
 */
#include "ConsoleDevices.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "TreeItemData_IPCam.h"

namespace {
// The text of one device event on its way to the UI thread.
struct DeviceEventPayload : platform::MessagePayload {
  std::string text;
};

// The live devices: device threads look up the id to post with, the UI thread
// checks the id again before it hands an event on, so an event of a device
// destroyed (or re-created at the same address) meanwhile is dropped. Ids are
// never reused.
class DeviceRegistry {
 public:
  struct Entry {
    CameraDevice* device = nullptr;
    HWND window = 0;
    std::vector<CameraDeviceCB*> listeners;
  };

  // A device added again loses its old id and its listeners: if it had 5 and the counter stands at
  // 9, it now has 9, and events posted with 5 find nothing.
  uint32_t Add(CameraDevice* device, HWND window) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = ids_.find(device); it != ids_.end()) entries_.erase(it->second);
    const uint32_t id = next_++;
    // The counter skips 0 when it wraps, because RegisteredId returns 0 for an unknown device.
    if (next_ == 0) next_ = 1;
    ids_[device] = id;
    entries_[id] = Entry{device, window, {}};
    return id;
  }
  void Remove(CameraDevice* device) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = ids_.find(device);
    if (it == ids_.end()) return;
    entries_.erase(it->second);
    ids_.erase(it);
  }
  // Gives -1 for an unknown device and for a listener that is there already, so nobody gets the
  // same event twice.
  int AddListener(CameraDevice* device, CameraDeviceCB* listener) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = ids_.find(device);
    if (it == ids_.end()) return -1;
    auto& ls = entries_[it->second].listeners;
    if (std::find(ls.begin(), ls.end(), listener) != ls.end()) return -1;
    ls.push_back(listener);
    return 0;
  }
  // The id and window of a live device; false when unknown.
  bool Lookup(CameraDevice* device, uint32_t* id, HWND* window) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = ids_.find(device);
    if (it == ids_.end()) return false;
    *id = it->second;
    *window = entries_[it->second].window;
    return true;
  }
  // Hands out a copy, so the caller can walk the listeners without holding the lock.
  bool Get(uint32_t id, Entry* out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    *out = it->second;
    return true;
  }
  bool HasListener(uint32_t id, CameraDeviceCB* listener) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    const auto& ls = it->second.listeners;
    return std::find(ls.begin(), ls.end(), listener) != ls.end();
  }

 private:
  // Guards the counter and both maps, which change together: an id in ids_ has its entry in
  // entries_. It is not recursive, so no method may call another one, or a listener, while holding
  // it.
  std::mutex mu_;
  uint32_t next_ = 1;
  std::unordered_map<CameraDevice*, uint32_t> ids_;
  std::unordered_map<uint32_t, Entry> entries_;
};

DeviceRegistry& Registry() {
  static DeviceRegistry* r = new DeviceRegistry;  // outlives every device thread
  return *r;
}
}  // namespace

ConsoleDevices::ConsoleDevices() { mHwnd = platform::CreateWindowHandle("ConsoleDevices", platform::Rect{}, this); }

ConsoleDevices::~ConsoleDevices() {
  // The observer closes what it shows while the cameras are still here.
  if (Observer* observer = mObserver) {
    // Cleared before the call, so that nothing routed during the closing reaches the observer
    // again.
    mObserver = nullptr;
    observer->OnDevicesGone();
  }
  // The devices are unregistered and closed before the cameras are destroyed, and the window goes
  // last because registered devices post to it.
  CloseAll();
  Clear();
  platform::DestroyWindowHandle(mHwnd);
}

// Takes ownership and returns a borrowed pointer. The row keeper and the fault handler are looked
// up at each call, so they may be set or absent later.
TreeItemData_IPCam* ConsoleDevices::Add(std::unique_ptr<TreeItemData_IPCam> camera) {
  TreeItemData_IPCam* data = camera.get();
  mOwned.push_back(std::move(camera));
  data->mExpectRecordRow = [this](const RecordRow& record) {
    if (RecordRowKeeper* rows = RecordRows()) rows->Expect(record);
  };
  data->mRecordFault = [this](int writeError, const std::string& path) {
    if (mRecordFault) mRecordFault(writeError, path);
  };
  data->mAppConfig = mAppConfig;
  return data;
}

// Gives the camera back to the caller, or null when it is not owned here. It leaves the held-back
// list first, so NextHeldBack cannot return it afterwards.
std::unique_ptr<TreeItemData_IPCam> ConsoleDevices::Take(TreeItemData_IPCam* camera) {
  std::erase(mHeldBack, camera);
  auto it = std::find_if(mOwned.begin(), mOwned.end(), [camera](const auto& p) { return p.get() == camera; });
  if (it == mOwned.end()) return nullptr;
  std::unique_ptr<TreeItemData_IPCam> taken = std::move(*it);
  mOwned.erase(it);
  return taken;
}

bool ConsoleDevices::Owns(const TreeItemData_IPCam* camera) const {
  return std::any_of(mOwned.begin(), mOwned.end(), [camera](const auto& p) { return p.get() == camera; });
}

void ConsoleDevices::Cameras(std::vector<TreeItemData_IPCam*>& out) const {
  for (const auto& camera : mOwned) out.push_back(camera.get());
}

void ConsoleDevices::Recordings(std::vector<CameraRecording*>& out) const {
  for (const auto& camera : mOwned) out.push_back(&camera->Recording());
}

TreeItemData_IPCam* ConsoleDevices::FindByDeviceId(int deviceId) const {
  for (const auto& camera : mOwned)
    if (camera->mDeviceId == deviceId) return camera.get();
  return nullptr;
}

void ConsoleDevices::CloseAll() {
  // Every camera's TEARDOWN goes out first, so that the stops below wait for
  // all the cameras at once rather than one after the other.
  for (auto& camera : mOwned) camera->BeginStopDevices();
  for (auto& camera : mOwned) {
    // Unregistered before Close, so events still queued for these devices are dropped on arrival.
    ReleaseDevices(camera.get());
    camera->Close();
  }
}

void ConsoleDevices::Clear() {
  // These are plain pointers into mOwned, so they go before the cameras they point to.
  mHeldBack.clear();
  mOwned.clear();
}

// First in, first out; the camera leaves the list but stays owned here.
TreeItemData_IPCam* ConsoleDevices::NextHeldBack() {
  if (mHeldBack.empty()) return nullptr;
  TreeItemData_IPCam* camera = mHeldBack.front();
  mHeldBack.erase(mHeldBack.begin());
  return camera;
}

void ConsoleDevices::ReleaseDevices(TreeItemData_IPCam* camera) {
  for (CameraDevice* d : {camera->mMainDevice, camera->mSubDevice}) {
    if (d) Unregister(d);
  }
}

void ConsoleDevices::CreateDevices(TreeItemData_IPCam* camera) {
  std::erase(mHeldBack, camera);
  // The old devices leave the registry before the camera makes its new ones.
  ReleaseDevices(camera);
  camera->CreateDevices();
  for (CameraDevice* d : {camera->mMainDevice, camera->mSubDevice}) {
    if (!d) continue;
    // The order matters: AddListener refuses a device that is not registered, and the callback
    // comes last so that the first event already finds id and listener.
    Register(d);
    AddListener(d, camera);
    d->SetCameraDeviceCB(this);
  }
}

uint32_t ConsoleDevices::Register(CameraDevice* device) { return Registry().Add(device, mHwnd); }

void ConsoleDevices::Unregister(CameraDevice* device) { Registry().Remove(device); }

uint32_t ConsoleDevices::RegisteredId(CameraDevice* device) {
  uint32_t id = 0;
  HWND window = 0;
  return Registry().Lookup(device, &id, &window) ? id : 0;
}

int ConsoleDevices::AddListener(CameraDevice* device, CameraDeviceCB* listener) {
  return Registry().AddListener(device, listener);
}

void ConsoleDevices::OnDeviceEvent(CameraDevice* device, CStringEx text) {
  // Also while the devices go: the stop of a recording reaches its row.
  if (RecordRowKeeper* rows = RecordRows()) rows->OnDeviceEvent(text.c_str());
  uint32_t id = 0;
  HWND window = 0;
  if (!Registry().Lookup(device, &id, &window)) return;
  auto* payload = new DeviceEventPayload;
  payload->text = text.c_str();
  // A payload that could not be posted still belongs to this method and is deleted here.
  if (!platform::PostMessage(window, kMsgDeviceEvent, id, 0, payload)) delete payload;
}

void ConsoleDevices::RouteDeviceEvent(uint32_t id, const std::string& text) {
  DeviceRegistry::Entry entry;
  if (!Registry().Get(id, &entry)) return;  // destroyed or re-created since
  for (CameraDeviceCB* listener : entry.listeners) {
    // A listener may release devices (its own or others').
    if (Registry().HasListener(id, listener)) listener->OnDeviceEvent(entry.device, CStringEx(text.c_str()));
  }
  // Asked again because a listener may have removed the device; the observer is then not told.
  if (!Registry().Get(id, &entry)) return;
  if (mObserver) mObserver->OnDeviceEventRouted(entry.device, text);
}

int64_t ConsoleDevices::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == kMsgDeviceEvent) {
    // A payload of another type gives null in the cast and is ignored.
    if (auto* p = dynamic_cast<DeviceEventPayload*>(msg.payload)) RouteDeviceEvent(static_cast<uint32_t>(msg.wparam), p->text);
  }
  return 0;
}

void ConsoleDevices::AddRecordRow(const std::string& path, const RecordRow& row) {
  // The caller's row stays as it is; path replaces the file path in the copy only.
  RecordRow copy = row;
  copy.filePath = path;
  if (RecordRowKeeper* rows = RecordRows()) rows->AddOpen(copy);
}

std::vector<std::string> ConsoleDevices::OpenRecordPaths() const {
  RecordRowKeeper* rows = RecordRows();
  return rows ? rows->OpenPaths() : std::vector<std::string>();
}

void ConsoleDevices::SetAppConfig(const AppConfig* config) {
  // Kept for cameras added later, and handed to those already here.
  mAppConfig = config;
  for (const auto& camera : mOwned) camera->mAppConfig = config;
}
