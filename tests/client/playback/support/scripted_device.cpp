/*
 * Keeps a lock-guarded log of the calls a player makes on the device, and of the texts it sends
 * its pane. Logged overrides pass through Log, which appends one line and answers 0. Events run
 * the other way: Fire hands a text to the registered callback.
 */
#include "scripted_device.h"

#include <cstdio>

std::atomic<int> ScriptedDevice::alive{0};

std::vector<std::string> ScriptedDevice::Calls() const {
  std::lock_guard<std::mutex> lock(lock_);
  return calls_;
}

std::vector<std::string> ScriptedDevice::CallsOf(const std::string& prefix) const {
  std::vector<std::string> out;
  // Calls returns a copy and frees the lock before the loop. Matching is by plain prefix, so
  // "Seek" finds both "Seek 1.000" and "SeekNvr media=...".
  for (const std::string& c : Calls())
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  return out;
}

void ScriptedDevice::ClearCalls() {
  std::lock_guard<std::mutex> lock(lock_);
  calls_.clear();
}

void ScriptedDevice::Fire(const std::string& text) {
  CameraDeviceCB* cb = GetCameraDeviceCB();
  // lock_ is free here, so the callback may call the device again; holding it would deadlock.
  if (cb) cb->OnDeviceEvent(this, text.c_str());
}

int ScriptedDevice::StartConnect(CStringEx addr, int port, CStringEx user, CStringEx password) {
  return Log(std::string("StartConnect ") + addr.c_str() + " " + std::to_string(port) + " " + user.c_str() + " " +
             password.c_str());
}

int ScriptedDevice::SetCameraDeviceCB(CameraDeviceCB* cb) {
  std::lock_guard<std::mutex> lock(lock_);
  cb_ = cb;
  return 0;
}

CameraDeviceCB* ScriptedDevice::GetCameraDeviceCB() {
  std::lock_guard<std::mutex> lock(lock_);
  return cb_;
}

int ScriptedDevice::SetParam(CStringEx name, int value) {
  return Log(std::string("SetParam ") + name.c_str() + " " + std::to_string(value));
}

int ScriptedDevice::Seek(double position) {
  char text[64];
  snprintf(text, sizeof text, "Seek %.3f", position);
  return Log(text);
}

int ScriptedDevice::Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(lock_);
  calls_.push_back(line);
  return 0;
}

void HostRecorder::OnLocalFilePlayerEvent(LocalFilePlayer*, CStringEx text) {
  std::lock_guard<std::mutex> lock(lock_);
  texts_.push_back(text.c_str());
}

std::vector<std::string> HostRecorder::Texts() const {
  std::lock_guard<std::mutex> lock(lock_);
  return texts_;
}
