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

std::string RecordDriveRoom::FolderOnDrive(const std::string& drive, const AppConfig& config) {
  const char letter = drive.size() == 1 ? Upper(drive[0]) : platform::DriveLetterOfPath(drive);
  if (letter == 0) return "";
  // The record folder on that drive: its own file system when it has one.
  return platform::MapDrivePath(std::string(1, letter) + ":/" + platform::SanitizePathComponent(config.RecordFolderName));
}

bool RecordDriveRoom::DriveHasRoomAgain(const std::string& drive, const AppConfig& config) const {
  return FolderHasRoomAgain(FolderOnDrive(drive, config), config.DiskReservedSpace);
}

bool RecordDriveRoom::ReadRoom(const std::string& folder, int reserveMB, Room* room) const {
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (folder.empty() || !platform::GetFolderSpace(folder, &freeToCaller, &total, &totalFree)) return false;
  room->freeBytes = freeToCaller;
  // What this user could have on the drive were it empty: root's reserve is
  // none of it.
  room->userBytes = total - std::min(total, totalFree - std::min(totalFree, freeToCaller));
  const int64_t totalMB = static_cast<int64_t>(total >> 20);
  const int64_t held = 2 * heldCamerasMB.load();
  const int64_t ahead = std::max<int64_t>(held, recordingAheadMB.load());
  // Held cameras need twice their room ahead already: on a small drive a
  // twentieth of it is headroom enough beside that.
  const int64_t floor = held > 0 ? 1 : kSpareDriveMB;
  const int64_t headroom = std::clamp<int64_t>(totalMB / 20, floor, kMaxHeadroomMB);
  room->levelMB = reserveMB + headroom + ahead;
  // A level the drive could not hold were it ours alone would never be
  // reached: the most it can hold, less a megabyte, is the level then.
  const int64_t userMB = static_cast<int64_t>(room->userBytes >> 20);
  if (room->levelMB >= userMB) room->levelMB = std::max<int64_t>(0, userMB - 1);
  return true;
}

bool RecordDriveRoom::FolderHasRoomAgain(const std::string& folder, int reserveMB) const {
  Room room;
  return ReadRoom(folder, reserveMB, &room) && static_cast<int64_t>(room.freeBytes >> 20) > room.levelMB;
}
