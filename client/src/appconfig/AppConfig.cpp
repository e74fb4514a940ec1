/*
 * Keeps the recording settings in memory, moves them to and from one INI section, and turns them
 * into folder paths and a verdict on disk space. Load settles the drives first and then reads the
 * other keys; Save writes the set back. The path methods join the current drive, inherited from
 * DiskConfig, with a folder name, and RecordDiskState measures the space behind the record folder.
 * A changed member counts at once in memory but reaches the file only through Save.
 */
#include "AppConfig.h"

#include <sys/stat.h>

#include "AppTools.h"
#include "IniConfig.h"
#include "debugtrace.h"
#include "fileex.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

constexpr char kSection[] = "Setting";

void DefaultFolderNames(AppConfig* c) {
  if (c->SnapFolderName.empty()) c->SnapFolderName = kDefaultSnapFolderName;
  if (c->RecordFolderName.empty()) c->RecordFolderName = kDefaultRecordFolderName;
}

}  // namespace

AppConfig::AppConfig() { Reset(); }

std::string AppConfig::IniPath() const { return mIniPath.empty() ? GetIniPath() : mIniPath; }

int AppConfig::Load() {
  CIniConfig ini(IniPath());
  diskConfig = ini.GetString(kSection, "diskConfig", "");
  disk = ini.GetString(kSection, "disk", "");
  // Must follow both drive texts, because it judges disk against diskConfig and may replace the
  // two through Reset.
  Validate();
  AutoSyncDeviceTime = ini.GetBool(kSection, "AutoSyncDeviceTime", AutoSyncDeviceTime);
  RecordMainStream = ini.GetBool(kSection, "RecordMainStream", RecordMainStream);
  RecycleStorage = ini.GetBool(kSection, "RecycleStorage", RecycleStorage);
  mPollInterval = ini.GetInt(kSection, "mPollInterval", mPollInterval);
  mMailUser = ini.GetString(kSection, "mMailUser", "");
  mMailPassword = ini.GetString(kSection, "mMailPassword", "");
  RecordSwitchMinute = ini.GetInt(kSection, "RecordSwitchMinute", RecordSwitchMinute);
  RecordFolderName = ini.GetString(kSection, "RecordFolderName", kDefaultRecordFolderName);
  SnapFolderName = ini.GetString(kSection, "SnapFolderName", kDefaultSnapFolderName);
  DiskReservedSpace = ini.GetInt(kSection, "DiskReservedSpace", DiskReservedSpace);
  // GetString gives the default name only for a missing key. A name stored empty, or too long to
  // be read, comes back empty and is filled in here.
  DefaultFolderNames(this);
  return 0;
}

int AppConfig::Save() {
  DefaultFolderNames(this);
  CIniConfig ini(IniPath());
  bool ok = true;
  // The write stands to the left of ok, so one failed key does not keep the later ones from being
  // written, while ok still remembers the failure.
  auto text = [&](const char* key, const std::string& value) { ok = ini.WriteString(kSection, key, value) && ok; };
  auto number = [&](const char* key, int value) { ok = ini.WriteInt(kSection, key, value) && ok; };
  text("diskConfig", diskConfig);
  text("disk", disk);
  number("AutoSyncDeviceTime", AutoSyncDeviceTime);
  number("RecordMainStream", RecordMainStream);
  number("RecycleStorage", RecycleStorage);
  // A value outside 1..3600 is refused by WriteInt: this key keeps its stored value, the other
  // keys are still written, and Save answers -1.
  number("mPollInterval", mPollInterval);
  text("mMailUser", mMailUser);
  text("mMailPassword", mMailPassword);  // protected by CIniConfig
  number("RecordSwitchMinute", RecordSwitchMinute);
  number("DiskReservedSpace", DiskReservedSpace);
  text("RecordFolderName", RecordFolderName);
  text("SnapFolderName", SnapFolderName);
  if (!ok) {
    CDT_TRACE(3)("fail to save the settings to %s", ini.path.c_str());
    return -1;
  }
  return 0;
}

std::string AppConfig::FolderOnDrive(const std::string& name) const {
  if (disk.empty()) return "";
  // One folder on the drive: an operator's name cannot climb out of it.
  return platform::MapDrivePath(disk + ":/" + platform::SanitizePathComponent(name));
}

std::string AppConfig::MakeFolderOnDrive(const std::string& name) const {
  const std::string path = FolderOnDrive(name);
  // One level only, below a drive that is there: a path re-made on the disk
  // under a mount point would fill the system disk unseen.
  if (!path.empty() && !CFileEx::FileExists(path.c_str()) && platform::IsDrivePresent(disk)) ::mkdir(path.c_str(), 0777);
  return path;
}

std::string AppConfig::GetRecordDir() const { return FolderOnDrive(RecordFolderName); }

std::string AppConfig::GetSnapDir() const { return FolderOnDrive(SnapFolderName); }

std::string AppConfig::MakeRecordDir() const { return MakeFolderOnDrive(RecordFolderName); }

std::string AppConfig::MakeSnapDir() const { return MakeFolderOnDrive(SnapFolderName); }

// With DiskReservedSpace 200 and aheadMB 50, 250 MB free is kPoor and 251 MB is kRoom. The sum is
// taken in 64 bits, since a reserve near its upper limit of 999999999 plus a large aheadMB could
// pass the int range.
AppConfig::DiskState AppConfig::RecordDiskState(int aheadMB) const {
  const std::string folder = GetRecordDir();
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (folder.empty() || !platform::GetFolderSpace(folder, &freeToCaller, &total, &totalFree)) return DiskState::kUnknown;
  // Root's reserve is no room for a program that runs as a user.
  if (static_cast<int64_t>(freeToCaller >> 20) > static_cast<int64_t>(DiskReservedSpace) + aheadMB) return DiskState::kRoom;
  CDT_TRACE(3)("%s IsPoorDiskSpace()", disk.c_str());
  return DiskState::kPoor;
}
