#include "DiskConfig.h"

#include <cctype>

#include "platform/drives.h"

namespace {

bool Usable(platform::DriveType type) {
  using platform::DriveType;
  return type == DriveType::kRemovable || type == DriveType::kFixed || type == DriveType::kRemote ||
         type == DriveType::kRamDisk;
}

bool Enabled(const std::string& text, char letter) {
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == letter && text[i + 1] == '1') return true;
  }
  return false;
}

}  // namespace

int DiskConfig::Reset() {
  diskConfig.clear();
  disk.clear();
  for (const auto& drive : platform::LogicalDrives()) {
    if (drive.letter == 'A' || drive.letter == 'B') continue;
    if (platform::GetDriveType(std::string(1, drive.letter) + ":") == platform::DriveType::kCdRom) continue;
    diskConfig += drive.letter;
    diskConfig += '1';
  }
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
  if (diskConfig.empty() || diskConfig.size() % 2 != 0) return Reset();
  std::string kept;
  for (size_t i = 0; i < diskConfig.size(); i += 2) {
    if (Usable(platform::GetDriveType(std::string(1, diskConfig[i]) + ":"))) kept += diskConfig.substr(i, 2);
  }
  diskConfig = kept;
  if (disk.size() != 1 || !Enabled(diskConfig, disk[0])) Reset();
  return 0;
}

int DiskConfig::FindNextDrive(int minFreeMB) {
  const size_t entries = diskConfig.size() / 2;
  if (entries == 0) return 0;
  size_t first = 0;
  for (size_t i = 0; i < entries; ++i) {
    if (disk.size() == 1 && std::toupper(static_cast<unsigned char>(diskConfig[i * 2])) ==
                                std::toupper(static_cast<unsigned char>(disk[0]))) {
      first = i;
      break;
    }
  }
  for (size_t n = 0; n < entries; ++n) {
    const size_t i = (first + n) % entries;
    if (diskConfig[i * 2 + 1] != '1') continue;
    const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(diskConfig[i * 2]))));
    int freeToCaller = 0, total = 0, totalFree = 0;
    GetDiskSpaceMB(letter, &freeToCaller, &total, &totalFree);
    if (totalFree >= minFreeMB) {
      disk = letter;
      return 1;
    }
  }
  return 0;
}

std::string DiskConfig::GetDriveAt(int index) const {
  if (index < 0 || static_cast<size_t>(index) * 2 + 1 >= diskConfig.size()) return "";
  return diskConfig.substr(static_cast<size_t>(index) * 2, 1);
}

bool DiskConfig::IsDriveEnabled(const std::string& letter) const {
  return !letter.empty() && diskConfig.find(letter + "1") != std::string::npos;
}

int GetDiskSpaceMB(const std::string& drive, int* freeToCaller, int* total, int* totalFree) {
  uint64_t avail = 0, size = 0, free = 0;
  platform::GetDriveSpace(drive.size() == 1 ? drive + ":" : drive, &avail, &size, &free);
  auto mb = [](uint64_t bytes) { return static_cast<int>(static_cast<uint32_t>(bytes >> 20)); };
  *freeToCaller = mb(avail);
  *total = mb(size);
  *totalFree = mb(free);
  return 0;
}
