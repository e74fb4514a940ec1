#pragma once
// Test seams over what the console page and the device tree use of a
// camera's local recording and of the record disk checker. UI thread. An
// empty function leaves the real one in place: the camera item's recording
// and masks, MakeSnapshotFilePath, and the page's own RecordDiskChecker.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TreeItemData_IPCam;

struct RecordHooks {
  // TreeItemData_IPCam::StartRecord with a record kind (1 manual).
  std::function<int(TreeItemData_IPCam* camera, int kind)> startRecord;
  // The kind of the camera's running recording.
  std::function<int(TreeItemData_IPCam* camera)> recordKind;
  // MakeSnapshotFilePath(folder, suffix, pane number): a free file name, ""
  // when there is none.
  std::function<std::string(const std::string& folder, const std::string& suffix, int pane)> makeSnapshotFilePath;
  // The camera's week mask of kind 2, 3 or 4 (42 bytes when kept), and
  // TreeItemData_IPCam::SetRecordTimeMask, which also stores it.
  std::function<std::vector<uint8_t>(TreeItemData_IPCam* camera, int kind)> getRecordTimeMask;
  std::function<int(TreeItemData_IPCam* camera, int kind, const std::vector<uint8_t>& mask)> setRecordTimeMask;

  // The record disk checker: the one-second check (console timer 33), the
  // recording check of message 1525, running flag set and worker started
  // when there is none, and the stop that clears the flag and joins the
  // worker (never terminates it).
  std::function<void()> checkDiskSpace;
  std::function<void(uint64_t wparam)> onRecordCheck;
  std::function<void()> startDiskChecker;
  std::function<void()> stopDiskChecker;
};

// The process's bindings (replaced as a whole; empty members stay empty).
void SetRecordHooks(const RecordHooks& hooks);
const RecordHooks& GetRecordHooks();
