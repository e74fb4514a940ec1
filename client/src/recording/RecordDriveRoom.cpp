#include "RecordDriveRoom.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/drives.h"
#include "platform/path.h"

namespace {
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
}  // namespace

bool RecordDriveRoom::RecordFolderThere(const std::string& folder, const std::string& drive) {
  if (folder.empty() || !platform::IsDrivePresent(drive)) return false;
  struct stat st {};
  struct stat up {};
  if (::stat(folder.c_str(), &st) != 0) return !mFolderWasMount;  // not made yet: its drive holds it
  const bool mountRoot = ::stat((folder + "/..").c_str(), &up) == 0 && up.st_dev != st.st_dev;
  // A mount of its own that went leaves its bare mount point on the drive:
  // recording there would fill the drive's file system instead.
  if (mountRoot) mFolderWasMount = true;
  return mountRoot || !mFolderWasMount;
}

bool RecordDriveRoom::DriveHasRoomAgain(const std::string& drive, const AppConfig& config) const {
  const char letter = drive.size() == 1 ? Upper(drive[0]) : platform::DriveLetterOfPath(drive);
  if (letter == 0) return false;
  // The record folder on that drive: its own file system when it has one.
  const std::string folder =
      platform::MapDrivePath(std::string(1, letter) + ":/" + platform::SanitizePathComponent(config.RecordFolderName));
  return FolderHasRoomAgain(folder, config.DiskReservedSpace);
}

bool RecordDriveRoom::FolderHasRoomAgain(const std::string& folder, int reserveMB) const {
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (folder.empty() || !platform::GetFolderSpace(folder, &freeToCaller, &total, &totalFree)) return false;
  const int64_t totalMB = static_cast<int64_t>(total >> 20);
  const int64_t held = 2 * heldCamerasMB.load();
  const int64_t ahead = std::max<int64_t>(held, recordingAheadMB.load());
  // Held cameras need twice their room ahead already: on a small drive a
  // twentieth of it is headroom enough beside that.
  const int64_t floor = held > 0 ? 1 : kSpareDriveMB;
  const int64_t headroom = std::clamp<int64_t>(totalMB / 20, floor, kMaxHeadroomMB);
  return static_cast<int64_t>(freeToCaller >> 20) > reserveMB + headroom + ahead;
}
