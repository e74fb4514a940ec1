#include "platform/drives.h"

#include <fcntl.h>
#include <mntent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <mutex>

#include "platform/appdir.h"
#include "platform/path.h"
#include "platform/profile.h"

namespace platform {
namespace {

std::mutex g_tableMutex;
std::vector<DriveEntry> g_injected;  // guarded by g_tableMutex
std::atomic<DriveSpaceSource> g_spaceSource{nullptr};
std::mutex g_seenMutex;
struct SeenDrive {
  std::string folder;
  dev_t device = 0;
};
SeenDrive g_seen[26];  // by letter; guarded by g_seenMutex
std::string g_mountMemory;       // its file; guarded by g_seenMutex
std::string g_mountFolders[26];  // what it holds, by letter; guarded by g_seenMutex

struct Mount {
  std::string dir;
  std::string type;
  std::string device;
};

constexpr char kMountsFile[] = "/proc/self/mounts";

std::vector<Mount> ReadMountsNow() {
  std::vector<Mount> mounts;
  FILE* f = ::setmntent(kMountsFile, "r");
  if (!f) return mounts;
  struct mntent ent {};
  char buf[4096];
  while (::getmntent_r(f, &ent, buf, sizeof buf) != nullptr) {
    mounts.push_back({ent.mnt_dir, ent.mnt_type, ent.mnt_fsname});
  }
  ::endmntent(f);
  return mounts;
}

// The mount table, read again only when the kernel says it changed (the
// table file polls with POLLPRI then) or the process is in another mount
// namespace: the drives are looked up many times a second.
std::mutex g_mountsMutex;
int g_mountsFd = -1;          // the table file watched; guarded by g_mountsMutex
ino_t g_mountsNamespace = 0;  // guarded by g_mountsMutex
std::vector<Mount> g_mounts;  // guarded by g_mountsMutex

std::vector<Mount> ReadMounts() {
  struct stat ns {};
  if (::stat("/proc/self/ns/mnt", &ns) != 0) ns.st_ino = 0;
  std::lock_guard<std::mutex> lock(g_mountsMutex);
  bool changed = g_mountsFd < 0 || ns.st_ino != g_mountsNamespace;
  if (!changed) {
    pollfd p{g_mountsFd, POLLPRI, 0};
    changed = ::poll(&p, 1, 0) != 0;
  }
  if (!changed) return g_mounts;
  if (g_mountsFd >= 0) ::close(g_mountsFd);
  // Opened before the reading: a change from here on is seen next time.
  g_mountsFd = ::open(kMountsFile, O_RDONLY | O_CLOEXEC);
  g_mountsNamespace = ns.st_ino;
  g_mounts = ReadMountsNow();
  return g_mounts;
}

bool IsRemoteType(std::string_view type) {
  return type == "nfs" || type == "nfs4" || type == "cifs" || type == "smb3" || type == "smbfs" ||
         type == "fuse.sshfs" || type == "9p" || type == "ceph" || type == "glusterfs";
}

bool Under(std::string_view path, std::string_view dir) {
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path.substr(0, dir.size()) == dir && (path.size() == dir.size() || path[dir.size()] == '/');
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Mounts a user would call a disk: block devices and network shares where
// data goes, not the system's own trees nor single files bound into a
// container.
bool IsDataMount(const Mount& m) {
  if (m.dir == "/") return false;
  if (m.device.rfind("/dev/", 0) != 0 && !IsRemoteType(m.type)) return false;
  for (std::string_view sys : {"/boot", "/proc", "/sys", "/dev", "/etc", "/usr", "/var", "/tmp",
                               "/snap", "/opt", "/bin", "/sbin", "/lib"}) {
    if (Under(m.dir, sys)) return false;
  }
  if (Under(m.dir, "/run") && !Under(m.dir, "/run/media")) return false;
  return IsFolder(m.dir);
}

std::vector<DriveEntry> DefaultTable() {
  std::vector<DriveEntry> table{{'C', "/"}, {'D', ProgramFolder()}};
  char next = 'E';
  for (const Mount& m : ReadMounts()) {
    if (next > 'Z') break;
    if (!IsDataMount(m)) continue;
    bool seen = false;
    for (const auto& e : table) seen = seen || e.folder == m.dir;
    if (!seen) table.push_back({next++, m.dir});
  }
  return table;
}

// What tells a changed file: a write replaces it (a new inode) or changes
// its size or times.
struct FileStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  bool operator==(const FileStamp& o) const {
    return present == o.present && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.present = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  return stamp;
}

// A file modified this recently may change again within the same tick of the
// file system's clock with the same size: its stamp is not trusted yet.
constexpr time_t kSettledSeconds = 2;

bool Settled(const FileStamp& stamp) {
  if (!stamp.present) return true;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - stamp.modified.tv_sec >= kSettledSeconds;
}

// The profile's [Drives] table, read once and again only when the file
// changes: the disk check looks up every letter each second.
std::mutex g_profileTableMutex;
bool g_profileTableRead = false;         // and its stamp settled; guarded by g_profileTableMutex
std::string g_profileTablePath;          // guarded by g_profileTableMutex
FileStamp g_profileTableStamp;           // guarded by g_profileTableMutex
std::vector<DriveEntry> g_profileTable;  // guarded by g_profileTableMutex
std::atomic<int> g_profileTableReads{0};

std::vector<DriveEntry> ProfileTable() {
  const std::string path = AppProfilePath();
  // Taken before the reading: a write in between reads again next time.
  const FileStamp stamp = StampOf(path);
  std::lock_guard<std::mutex> lock(g_profileTableMutex);
  if (g_profileTableRead && path == g_profileTablePath && stamp == g_profileTableStamp) return g_profileTable;
  const ProfileSnapshot profile(path);
  std::vector<DriveEntry> table;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string folder;
    if (profile.GetString("Drives", std::string(1, letter), &folder) && !folder.empty()) {
      table.push_back({letter, NormalizePath(folder)});
    }
  }
  g_profileTableReads.fetch_add(1, std::memory_order_relaxed);
  g_profileTableRead = Settled(stamp);
  g_profileTablePath = path;
  g_profileTableStamp = stamp;
  g_profileTable = table;
  return table;
}

std::vector<DriveEntry> CurrentTable() {
  {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    if (!g_injected.empty()) return g_injected;
  }
  std::vector<DriveEntry> table = ProfileTable();
  return table.empty() ? DefaultTable() : table;
}

// "D", "d:", "D:\" -> 'D'; 0 for anything else.
char LetterOf(std::string_view drive) {
  if (drive.empty() || !std::isalpha(static_cast<unsigned char>(drive[0]))) return 0;
  if (drive.size() > 1 && drive[1] != ':') return 0;
  if (drive.size() > 2 && !(drive.size() == 3 && IsPathSeparator(drive[2]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
}

// The mount that holds path: the longest mount point above it.
const Mount* MountOf(const std::vector<Mount>& mounts, const std::string& path) {
  const Mount* best = nullptr;
  for (const Mount& m : mounts) {
    // The last of equal mount points is the one on top.
    if (Under(path, m.dir) && (!best || m.dir.size() >= best->dir.size())) best = &m;
  }
  return best;
}

DriveType TypeOfMount(const Mount& m) {
  if (IsRemoteType(m.type)) return DriveType::kRemote;
  if (m.type == "tmpfs" || m.type == "ramfs") return DriveType::kRamDisk;
  if (m.type == "iso9660" || m.type == "udf") return DriveType::kCdRom;
  if (Under(m.dir, "/media") || Under(m.dir, "/run/media")) return DriveType::kRemovable;
  return DriveType::kFixed;
}

}  // namespace

std::vector<DriveEntry> LogicalDrives() { return CurrentTable(); }

std::string DriveFolder(char letter) {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const auto& e : CurrentTable()) {
    if (e.letter == letter) return e.folder;
  }
  return "";
}

char SystemDriveLetter() {
  for (const auto& e : CurrentTable()) {
    if (e.folder == "/") return e.letter;
  }
  return 'C';
}

DriveType GetDriveType(std::string_view drive) {
  char letter = LetterOf(drive);
  if (letter == 0) return DriveType::kNoRootDir;
  std::string folder = DriveFolder(letter);
  if (folder.empty()) return DriveType::kNoRootDir;
  char real[4096];
  if (::realpath(folder.c_str(), real) == nullptr || !IsFolder(real)) return DriveType::kNoRootDir;
  std::vector<Mount> mounts = ReadMounts();
  const Mount* m = MountOf(mounts, real);
  return m ? TypeOfMount(*m) : DriveType::kUnknown;
}

bool GetDriveSpace(std::string_view drive, uint64_t* freeToCaller, uint64_t* total,
                   uint64_t* totalFree) {
  *freeToCaller = *total = *totalFree = 0;
  char letter = LetterOf(drive);
  std::string folder = letter ? DriveFolder(letter) : "";
  // A drive gone away answers nothing, not the space of what lies under it.
  if (folder.empty() || !IsDrivePresent(drive)) return false;
  if (DriveSpaceSource source = g_spaceSource.load(std::memory_order_acquire)) {
    if (source(letter, folder, freeToCaller, total, totalFree)) return true;
    *freeToCaller = *total = *totalFree = 0;
    return false;
  }
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  *freeToCaller = static_cast<uint64_t>(st.f_bavail) * unit;
  *total = static_cast<uint64_t>(st.f_blocks) * unit;
  *totalFree = static_cast<uint64_t>(st.f_bfree) * unit;
  return true;
}

std::string ExistingPartOf(std::string_view path) {
  std::string part(path);
  while (part.size() > 1 && part.back() == '/') part.pop_back();
  struct stat st {};
  while (!part.empty() && ::stat(part.c_str(), &st) != 0) {
    const size_t slash = part.rfind('/');
    if (slash == std::string::npos) return "";
    part.resize(slash == 0 ? 1 : slash);
  }
  return part;
}

bool GetFolderSpace(std::string_view path, uint64_t* freeToCaller, uint64_t* total, uint64_t* totalFree) {
  *freeToCaller = *total = *totalFree = 0;
  const char letter = DriveLetterOfPath(path);
  if (letter == 0 || !IsDrivePresent(std::string(1, letter))) return false;
  const std::string folder = ExistingPartOf(MapDrivePath(path));
  if (folder.empty()) return false;
  if (DriveSpaceSource source = g_spaceSource.load(std::memory_order_acquire)) {
    if (source(letter, folder, freeToCaller, total, totalFree)) return true;
    *freeToCaller = *total = *totalFree = 0;
    return false;
  }
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return false;
  const uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  *freeToCaller = static_cast<uint64_t>(st.f_bavail) * unit;
  *total = static_cast<uint64_t>(st.f_blocks) * unit;
  *totalFree = static_cast<uint64_t>(st.f_bfree) * unit;
  return true;
}

bool IsDrivePresent(std::string_view drive) {
  const char letter = LetterOf(drive);
  const std::string folder = letter ? DriveFolder(letter) : "";
  if (folder.empty()) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct stat up {};
  const std::string parent = folder == "/" ? folder : folder + "/..";
  const bool mountRoot = folder == "/" || ::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev;
  std::lock_guard<std::mutex> lock(g_seenMutex);
  SeenDrive& seen = g_seen[letter - 'A'];
  const bool firstSight = seen.folder != folder;
  std::string& wasMount = g_mountFolders[letter - 'A'];
  // At start a drive that was a mount of its own last time and is now only
  // its bare mount point has not come back yet.
  if (firstSight && !mountRoot && wasMount == folder) return false;
  if (firstSight || seen.device == st.st_dev || mountRoot) {
    if (mountRoot && folder != "/" && !g_mountMemory.empty() && wasMount != folder) {
      wasMount = folder;
      Profile(g_mountMemory).WriteString("Mounts", std::string(1, letter), folder);
    }
    seen.folder = folder;
    seen.device = st.st_dev;
    return true;
  }
  return false;
}

void SetDriveMountMemory(std::string path) {
  std::lock_guard<std::mutex> lock(g_seenMutex);
  g_mountMemory = std::move(path);
  const ProfileSnapshot memory(g_mountMemory);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    g_mountFolders[letter - 'A'] =
        g_mountMemory.empty() ? "" : memory.GetString("Mounts", std::string(1, letter), "");
  }
}

std::string MapDrivePath(std::string_view path) {
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.size() < 2 || slashed[1] != ':' || !std::isalpha(static_cast<unsigned char>(slashed[0]))) {
    return slashed;
  }
  std::string folder = DriveFolder(slashed[0]);
  if (folder.empty()) return "";
  std::string_view rest = std::string_view(slashed).substr(2);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest.empty() ? folder : JoinPath(folder, rest);
}

char DriveLetterOfPath(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  }
  std::string slashed(path);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  char best = 0;
  size_t bestLength = 0;
  for (const auto& e : CurrentTable()) {
    if (e.folder.empty() || !Under(slashed, e.folder)) continue;
    if (best == 0 || e.folder.size() > bestLength) {
      best = e.letter;
      bestLength = e.folder.size();
    }
  }
  return best;
}

int ProfileDriveTableReads() { return g_profileTableReads.load(std::memory_order_relaxed); }

void SetDriveSpaceSource(DriveSpaceSource source) { g_spaceSource.store(source, std::memory_order_release); }

void SetDriveTable(std::vector<DriveEntry> table) {
  std::lock_guard<std::mutex> lock(g_tableMutex);
  g_injected = std::move(table);
}

}  // namespace platform
