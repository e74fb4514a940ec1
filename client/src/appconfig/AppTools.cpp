/*
 * Finds the program's folder and INI file, removes folders from disk, and builds paths of bounded
 * length. Both removal functions first map a drive path to a real folder and normalize it.
 * Deleting a tree empties it recursively through open descriptors and then removes the top folder
 * by name, while the parent cleanup climbs by name and stops at the drive's folder. FormatPath
 * relies on CutUtf8 to shorten its text.
 */
#include "AppTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/appdir.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/path.h"

std::string GetModuleDir() { return platform::ProgramFolder(); }

std::string GetIniPath() { return platform::JoinPath(GetModuleDir(), "vyr.ini"); }

uint64_t SafeGetTickCount64() { return platform::NowMs(); }

namespace {

// Empties the open folder fd (which this call closes). Works on descriptors,
// so a folder swapped for a link while we walk cannot redirect us.
bool EmptyFolderAt(int fd) {
  // On success the stream owns fd and closedir closes it; only when this fails must fd be closed
  // by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    // Looks at the link itself, so a link to a folder is unlinked below like a file and not
    // entered.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW makes the open fail if the entry became a link after fstatat looked at it.
      int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The recursive call closes sub. It stands before ok, so an earlier failure does not stop
      // the rest from being emptied.
      ok = sub >= 0 && EmptyFolderAt(sub) && ok;
      ok = ::unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0 && ok;
    } else {
      ok = ::unlinkat(fd, e->d_name, 0) == 0 && ok;
    }
  }
  ::closedir(dir);
  return ok;
}

// The character after the prefix must be a slash, so "/mnt/d2/x" is not under "/mnt/d". "/" needs
// its own case because it already ends in that slash.
bool Under(const std::string& path, const std::string& folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

bool DeleteDirectoryTree(const std::string& path) {
  std::string folder = platform::NormalizePath(platform::MapDrivePath(path));
  if (folder.empty()) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // The result can be ignored: rmdir refuses a folder that still holds anything, so its answer
  // covers a partial failure.
  EmptyFolderAt(fd);
  return ::rmdir(folder.c_str()) == 0;
}

bool RemoveEmptyParentDirs(const std::string& filePath) {
  std::string path = platform::NormalizePath(platform::MapDrivePath(filePath));
  if (path.empty() || path[0] != '/') return false;
  // The drive that holds the path: the deepest drive folder above it.
  std::string root = "/";
  for (const auto& drive : platform::LogicalDrives()) {
    std::string folder = platform::NormalizePath(drive.folder);
    if (Under(path, folder) && folder.size() > root.size()) root = folder;
  }
  // With the drive at "/mnt/d", "/mnt/d/Record/cam/1.mp4" tries "/mnt/d/Record/cam", then
  // "/mnt/d/Record", and ends at "/mnt/d". A folder that still has entries makes rmdir fail, which
  // ends the climb.
  for (;;) {
    std::string dir(platform::PathParent(path));
    if (dir.size() <= root.size()) return true;  // at the drive's folder
    if (::rmdir(dir.c_str()) != 0) return false;
    path = dir;
  }
}

// The byte at the cut is the first one dropped. Bytes 61 C3 A9 with maxBytes 2 meet A9 there, back
// off to C3 and keep only 61.
void CutUtf8(std::string* text, size_t maxBytes) {
  if (text->size() <= maxBytes) return;
  size_t cut = maxBytes;
  // Back off over continuation bytes to the lead byte, which goes too.
  while (cut > 0 && (static_cast<unsigned char>((*text)[cut]) & 0xC0) == 0x80) --cut;
  text->resize(cut);
}

int FormatPath(char (&out)[kMaxPathBytes], const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Larger than out, so that CutUtf8 can see the byte just past the limit and tell whether a
  // character would be split.
  char big[4 * kMaxPathBytes];
  int n = std::vsnprintf(big, sizeof big, fmt, args);
  va_end(args);
  if (n < 0) {
    out[0] = '\0';
    return -1;
  }
  std::string text(big, std::min(static_cast<size_t>(n), sizeof big - 1));
  CutUtf8(&text, kMaxPathBytes - 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}
