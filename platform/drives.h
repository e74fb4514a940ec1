#pragma once
// Drive letters for the recording side. A drive is a letter that stands for a
// folder: the table comes from the application profile's [Drives] section
// ("C=/", "D=/data/vyr" ...) when it has one; otherwise C is "/", D is the
// program folder (where recordings go unless the operator picks another
// drive), and E onwards are the real mounts (block devices and network file
// systems below /media, /mnt, /run/media, /home, /srv ...), in mount order.
// Tests inject their own table. Types come from the mount that holds the
// folder; free space from statvfs. The profile's table is read once and again
// only when its file changes, the mounts only when the kernel reports a
// change. Any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The Windows drive type numbers, which callers compare.
enum class DriveType : unsigned {
  kUnknown = 0,
  kNoRootDir = 1,  // the letter is not mapped or its folder does not exist
  kRemovable = 2,
  kFixed = 3,
  kRemote = 4,
  kCdRom = 5,
  kRamDisk = 6,
};

struct DriveEntry {
  char letter = 0;  // 'A'..'Z'
  std::string folder;
};

// The drives in letter order.
std::vector<DriveEntry> LogicalDrives();

// The folder of a letter (either case); "" when it is not mapped.
std::string DriveFolder(char letter);

// The drive holding the system folder ("/"): the first letter mapped to "/",
// else 'C'.
char SystemDriveLetter();

// The type of a letter's drive ("D", "D:", "d:\" all name D).
DriveType GetDriveType(std::string_view drive);

// Free space of a drive ("D", "D:" ...) in bytes; false (all zero) when the
// letter is not mapped, the drive is not present (IsDrivePresent) or statvfs
// fails.
bool GetDriveSpace(std::string_view drive, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);

// Free space of the file system that holds a folder on a drive (its own
// mount when one is mounted at or below the drive's folder): statvfs of the
// deepest part of the path that exists. False (all zero) when no drive holds
// the path, that drive is not present, or statvfs fails. The test source
// (SetDriveSpaceSource) answers with the drive's letter and that folder.
bool GetFolderSpace(std::string_view path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree);

// The deepest part of a path that exists ("/" at worst); "" for "".
std::string ExistingPartOf(std::string_view path);

// Whether a drive's folder is there on the file system it was last seen on.
// A folder that cannot be looked at is not; nor is one now on another device
// that is not itself the root of a mounted file system: the bare mount point
// a drive leaves behind when it goes away. A drive seen for the first time,
// or the root of a file system mounted there (the drive back, or a new disk),
// is present and its device remembered.
bool IsDrivePresent(std::string_view drive);

// A file where the drives seen as mounts of their own are kept from one run
// to the next, so a drive whose mount has not come back when the program
// starts is not taken for its bare mount point. "" (the default) keeps
// nothing.
void SetDriveMountMemory(std::string path);

// A path that starts with a drive ("D:", "D:/Record", "d:\Snap\x") with the
// letter's folder in place of "X:" and "/" for "\"; other paths come back with
// "\" turned to "/". "" when the letter is not mapped.
std::string MapDrivePath(std::string_view path);

// The drive that holds a path: the letter of "X:..." paths, else the letter
// whose folder is the longest folder prefix of the path; 0 when none.
char DriveLetterOfPath(std::string_view path);

// Tests: replace the table (pairs of letter and folder); empty restores the
// profile/default table.
void SetDriveTable(std::vector<DriveEntry> table);

// Tests: how many times the profile's [Drives] table was read so far.
int ProfileDriveTableReads();

// Tests: answer free space in place of statvfs (letter, its folder, the three
// byte counts; false for a failed query); nullptr restores statvfs. The
// function must be callable from any thread.
using DriveSpaceSource = bool (*)(char letter, const std::string& folder, uint64_t* freeToCaller,
                                  uint64_t* total, uint64_t* totalFree);
void SetDriveSpaceSource(DriveSpaceSource source);

}  // namespace platform
