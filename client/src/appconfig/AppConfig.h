#pragma once
// The recording side's settings, kept in [Setting] of vyr.ini. Owned by the
// console page's record disk checker; UI thread only, no lock.
#include <string>

#include "DiskConfig.h"

class AppConfig : public DiskConfig {
 public:
  // The default drives (DiskConfig::Reset), then the defaults below.
  AppConfig();

  // Reads [Setting]: the drives (then Validate), then every key with the
  // current value as its default; empty folder names become the defaults.
  // 0.
  int Load();
  // Writes [Setting] in a fixed key order (mMailPassword protected). 0, or
  // -1 (traced) when a value could not be written.
  int Save();

  // "<drive>:/<folder>" with the drive's folder in place of "X:"; "" while
  // no drive is current. Pure: nothing is made (a folder is made where a file
  // is about to be written, see MakeFolderFor).
  std::string GetRecordDir() const;
  std::string GetSnapDir() const;
  // Makes the record or snapshot folder when it is missing and its drive is
  // there (never the drive's own folder, nor on the file system a drive gone
  // away leaves under its folder); the path, made or not.
  std::string MakeRecordDir() const;
  std::string MakeSnapDir() const;

  enum class DiskState { kRoom, kPoor, kUnknown };
  // The file system that holds the record folder (a mount of its own below
  // the drive's folder included): kPoor when the megabytes free to this user
  // do not exceed DiskReservedSpace and aheadMB (room the open recordings
  // take beyond it; traced), kUnknown when its drive is gone or its space
  // cannot be read (no drive current included).
  DiskState RecordDiskState(int aheadMB = 0) const;
  // Only a drive that can be read is poor: one away for a moment is unknown.
  bool IsPoorDiskSpace() const { return RecordDiskState() == DiskState::kPoor; }
  // A recording may start: the drive has room and the disk checker does not
  // hold recording back.
  bool CanStartRecord() const { return !mRecordHeld && RecordDiskState() == DiskState::kRoom; }

  // The file read and written; empty means vyr.ini of the program folder.
  void SetIniPath(std::string path) { mIniPath = std::move(path); }
  std::string IniPath() const;

  std::string RecordFolderName = "Record";
  std::string SnapFolderName = "Snap";
  bool RecordMainStream = true;
  int mPollInterval = 10;
  std::string mMailUser;
  std::string mMailPassword;
  int DiskReservedSpace = 200;
  int RecordSwitchMinute = 10;
  bool RecycleStorage = true;
  int mAlarmRecordSeconds = 20;  // not stored
  bool AutoSyncDeviceTime = true;
  // Not stored: set by the disk checker while recording cannot go on (disk
  // used out, drive gone, folder not writable) until the cause goes away.
  bool mRecordHeld = false;

 private:
  std::string FolderOnDrive(const std::string& name) const;
  std::string MakeFolderOnDrive(const std::string& name) const;

  std::string mIniPath;
};

inline constexpr char kDefaultRecordFolderName[] = "Record";
inline constexpr char kDefaultSnapFolderName[] = "Snap";
