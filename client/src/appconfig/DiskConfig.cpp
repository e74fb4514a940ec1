/*
 * Chooses the drive that recordings go to and keeps the list of drives allowed for it. The shared
 * state is diskConfig, a run of letter and flag pairs, and disk, the current letter; nearly all
 * the code walks the pairs in steps of two. Reset builds both from the drives present, and
 * Validate repairs stored ones, falling back to Reset. The two Find methods move disk to a drive
 * with enough room as measured by GetDiskSpaceMB, and leave it alone when none has it.
 */
#include "DiskConfig.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>

#include "platform/drives.h"

namespace {

bool Usable(platform::DriveType type) {
  using platform::DriveType;
  return type == DriveType::kRemovable || type == DriveType::kFixed || type == DriveType::kRemote ||
         type == DriveType::kRamDisk;
}

// Compares the letter exactly, unlike CurrentEntry, which ignores case: "d1" does not enable 'D'.
bool Enabled(const std::string& text, char letter) {
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == letter && text[i + 1] == '1') return true;
  }
  return false;
}

}  // namespace

// With drives A, C, D and E and C the system drive, the text grows to "C1D1E1", becomes "C0D1E1",
// and disk ends as "D". Without a drive that counts, both texts stay empty.
int DiskConfig::Reset() {
  diskConfig.clear();
  disk.clear();
  for (const auto& drive : platform::LogicalDrives()) {
    if (drive.letter == 'A' || drive.letter == 'B') continue;
    if (platform::GetDriveType(std::string(1, drive.letter) + ":") == platform::DriveType::kCdRom) continue;
    diskConfig += drive.letter;
    diskConfig += '1';
  }
  // More than two characters means more than one drive. A system drive that stands alone stays
  // enabled, or there would be nothing to record to.
  if (diskConfig.size() > 2) {
    char system = platform::SystemDriveLetter();
    for (size_t i = 0; i < diskConfig.size(); i += 2) {
      if (diskConfig[i] == system) diskConfig[i + 1] = '0';
    }
  }
  for (size_t i = 0; i < diskConfig.size(); i += 2) {
    if (diskConfig[i + 1] == '1') {
      disk = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(diskConfig[i]))));
      break;
    }
  }
  return 0;
}

int DiskConfig::Validate() {
  // An odd length would leave a letter without its flag, and the loop below reads whole pairs.
  if (diskConfig.empty() || diskConfig.size() % 2 != 0) return Reset();
  std::string kept;
  for (size_t i = 0; i < diskConfig.size(); i += 2) {
    if (Usable(platform::GetDriveType(std::string(1, diskConfig[i]) + ":"))) kept += diskConfig.substr(i, 2);
  }
  diskConfig = kept;
  // Reset rebuilds the whole text, so the stored flags go too. If "C0D1E1" with disk "D" loses D,
  // kept is "C0E1", D is not enabled in it, and the default replaces both texts.
  if (disk.size() != 1 || !Enabled(diskConfig, disk[0])) Reset();
  return 0;
}

namespace {

// The entry index of the current drive in the enabled-drive text; -1 when
// it is not there.
int CurrentEntry(const std::string& diskConfig, const std::string& disk) {
  for (size_t i = 0; i + 1 < diskConfig.size(); i += 2) {
    if (disk.size() == 1 && std::toupper(static_cast<unsigned char>(diskConfig[i])) ==
                                std::toupper(static_cast<unsigned char>(disk[0])))
      return static_cast<int>(i / 2);
  }
  return -1;
}

}  // namespace

// The current drive is tried first and may win again. With "C0D1E1" and disk "E" the order is E, C
// (skipped as disabled), D. A current drive that is not in the text starts the search at the first
// entry.
int DiskConfig::FindNextDrive(int minFreeMB) {
  const size_t entries = diskConfig.size() / 2;
  if (entries == 0) return 0;
  const int current = CurrentEntry(diskConfig, disk);
  const size_t first = current < 0 ? 0 : static_cast<size_t>(current);
  for (size_t n = 0; n < entries; ++n) {
    const size_t i = (first + n) % entries;
    if (diskConfig[i * 2 + 1] != '1') continue;
    const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(diskConfig[i * 2]))));
    int freeToCaller = 0, total = 0, totalFree = 0;
    // What the program's own user may write: root's reserve is no room.
    if (GetDiskSpaceMB(letter, &freeToCaller, &total, &totalFree) == 0 && freeToCaller >= minFreeMB) {
      disk = letter;
      return 1;
    }
  }
  return 0;
}

int DiskConfig::FindAnotherDrive(int minFreeMB) {
  const int current = CurrentEntry(diskConfig, disk);
  // The current drive is not in the text, so there is no entry to pass over.
  if (current < 0) return FindNextDrive(minFreeMB);
  const std::string was = disk;
  const char flag = diskConfig[static_cast<size_t>(current) * 2 + 1];
  // The current drive is passed over: as if disabled for this search, which
  // then starts at it and so goes on with the one after it.
  diskConfig[static_cast<size_t>(current) * 2 + 1] = '0';
  const int found = FindNextDrive(minFreeMB);
  // Puts back the flag as it was, '0' included, whether or not a drive was found, so the search
  // leaves no mark on diskConfig.
  diskConfig[static_cast<size_t>(current) * 2 + 1] = flag;
  if (!found) disk = was;
  return found;
}

std::string DiskConfig::GetDriveAt(int index) const {
  // Tests the position of the flag, so the entry must be complete: in "C0D1" index 1 needs
  // position 3 and gives "D", while index 2 needs 5 and gives "".
  if (index < 0 || static_cast<size_t>(index) * 2 + 1 >= diskConfig.size()) return "";
  return diskConfig.substr(static_cast<size_t>(index) * 2, 1);
}

bool DiskConfig::IsDriveEnabled(const std::string& letter) const {
  // An empty letter must be refused first, or the search for "1" alone would match any enabled
  // drive.
  return !letter.empty() && diskConfig.find(letter + "1") != std::string::npos;
}

// Looks only at the first character, so "d:" finds D. Just the flag changes: disabling the current
// drive does not move disk.
int DiskConfig::SetDriveEnabled(const std::string& letter, bool enabled) {
  if (letter.empty()) return -1;
  const char want = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  for (size_t i = 0; i + 1 < diskConfig.size(); i += 2) {
    if (diskConfig[i] != want) continue;
    diskConfig[i + 1] = enabled ? '1' : '0';
    return 0;
  }
  return -1;
}

std::string DiskConfig::GetVolumeLabel(int index) const {
  const std::string letter = GetDriveAt(index);
  if (letter.empty()) return "";
  const std::string folder = platform::DriveFolder(letter[0]);
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return "";
  // Only the root of a labelled file system has a label, as a drive root does.
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
  struct stat up {};
  // The same device number as the parent means a plain folder inside a larger file system, not a
  // mount point. "/" has no folder above it to compare with.
  if (folder != "/" && ::stat(parent.c_str(), &up) == 0 && up.st_dev == st.st_dev) return "";
  // With ec given, a missing by-label folder yields an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
    struct stat dev {};
    // stat follows the link to the block device, whose own number is st_rdev; it equals the st_dev
    // of files on the file system it holds.
    if (::stat(entry.path().c_str(), &dev) == 0 && S_ISBLK(dev.st_mode) && dev.st_rdev == st.st_dev)
      return entry.path().filename().string();
  }
  return "";
}

int GetDiskSpaceMB(const std::string& drive, int* freeToCaller, int* total, int* totalFree) {
  uint64_t avail = 0, size = 0, free = 0;
  const bool read = platform::GetDriveSpace(drive.size() == 1 ? drive + ":" : drive, &avail, &size, &free);
  // Rounds down to whole megabytes: 1048575 bytes count as 0.
  auto mb = [](uint64_t bytes) { return static_cast<int>(static_cast<uint32_t>(bytes >> 20)); };
  *freeToCaller = mb(avail);
  *total = mb(size);
  *totalFree = mb(free);
  return read ? 0 : -1;
}
