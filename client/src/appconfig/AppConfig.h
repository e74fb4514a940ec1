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

  // "<drive>:/<folder>" with the drive's folder in place of "X:"; the folder
  // is created when missing (the path is answered even when that fails).
  // "" while no drive is current.
  std::string GetRecordDir() const;
  std::string GetSnapDir() const;

  // True when the current drive's free megabytes do not exceed
  // DiskReservedSpace, or cannot be read (traced).
  bool IsPoorDiskSpace() const;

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

 private:
  std::string FolderOnDrive(const std::string& name) const;

  std::string mIniPath;
};

inline constexpr char kDefaultRecordFolderName[] = "Record";
inline constexpr char kDefaultSnapFolderName[] = "Snap";
