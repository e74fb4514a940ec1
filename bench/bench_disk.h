#pragma once
// The disk folder the recording benches write to, and its file system's name
// for the printout (their goals are set on ext4).
#include <sys/statfs.h>

#include <cstdlib>
#include <string>

namespace benchdisk {

// VYR_BENCH_DISK_DIR, else /var/tmp.
inline std::string DiskDir() {
  const char* dir = std::getenv("VYR_BENCH_DISK_DIR");
  return dir != nullptr && *dir != '\0' ? dir : "/var/tmp";
}

inline const char* FsName(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x858458f6: return "ramfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    default: return "other";
  }
}

}  // namespace benchdisk
