/*
 * Path helpers over POSIX calls, plus text search and number formatting. The functions that touch
 * the file system first pass the path through ToSlashes, so both separators work and runs
 * collapse; those that only cut or join text leave it as given. Folder creation comes in two
 * forms, a left-to-right loop for the folder of a file and a recursion through the parents, and
 * both end in the same single-folder step.
 */
#include "ValidFunction.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vyrbase {

namespace {

constexpr size_t kMaxPathCopy = 259;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// mkdir of one folder: true when made or already a folder.
bool MakeOne(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st;
  // EEXIST is also reported for a plain file of that name, so stat has to confirm a folder. A
  // folder made meanwhile by another thread counts as success.
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeAll(const std::string& folder) {
  if (folder.empty()) return true;
  // Starting past a leading "/" avoids an empty first part: "/a/b" makes "/a", then "/a/b".
  size_t at = folder[0] == '/' ? 1 : 0;
  for (;;) {
    const size_t next = folder.find('/', at);
    if (next == std::string::npos) return MakeOne(folder);
    if (next > 0 && !MakeOne(folder.substr(0, next))) return false;
    at = next + 1;
  }
}

}  // namespace

std::string ToSlashes(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    const char s = IsSeparator(c) ? '/' : c;
    // Looks at the output, not the input, so mixed runs collapse too: "a\\/b" and "a//b" both
    // become "a/b".
    if (s == '/' && !out.empty() && out.back() == '/') continue;
    out += s;
  }
  return out;
}

int CreateFileDir(const char* path) {
  if (path == nullptr) return 0;
  // The Windows form copies at most 259 characters: a longer path would make
  // a folder from the cut copy, another one than asked for. Refused instead.
  if (strnlen(path, kMaxPathCopy + 1) > kMaxPathCopy) return 0;
  const std::string text = ToSlashes(path);
  const size_t cut = LastSeparator(text);
  if (cut == std::string::npos || cut == 0) return 1;
  // "/a/b/c.mp4" makes "/a" and "/a/b". With a trailing separator the whole text is the folder:
  // "a/b/" makes "a" and "a/b".
  return MakeAll(text.substr(0, cut)) ? 1 : 0;
}

// Climbs by recursion until a parent exists or no parent is left, then creates the folders on the
// way back down. The first failure ends it with 0, and folders already made stay.
int CreateMultiDir(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  if (IsDirExist(path)) return 1;
  std::string text = ToSlashes(path);
  // The size test keeps the root "/" from becoming an empty path.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  const size_t cut = LastSeparator(text);
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = text.substr(0, cut);
    if (!CreateMultiDir(parent.c_str())) return 0;
  }
  return MakeOne(text) ? 1 : 0;
}

int IsDirExist(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as one and a broken link does not
  // exist.
  return stat(ToSlashes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int IsFileExist(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  return stat(ToSlashes(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

std::string JoinPath(const std::string& folder, const char* name) {
  const std::string tail = name != nullptr ? name : "";
  std::string out = folder;
  const bool folderEnds = !folder.empty() && IsSeparator(folder.back());
  const bool nameBegins = !tail.empty() && IsSeparator(tail.front());
  // An empty folder also gets the separator: "" and "x" give "/x". If both sides bring one, both
  // stay: "a/" and "/b" give "a//b".
  if (!folderEnds && !nameBegins) out += '/';
  return out + tail;
}

// On 0 the caller's ext is left unchanged. A name ending in "." returns 1 with an empty ext.
int GetFileExt(const char* path, std::string& ext) {
  if (path == nullptr || path[0] == '\0') return 0;
  const std::string text = path;
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos) return 0;
  ext = text.substr(dot + 1);
  return 1;
}

std::string GetFileNameOfPath(const char* path) {
  if (path == nullptr) return {};
  const std::string text = path;
  const size_t cut = LastSeparator(text);
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

namespace {

std::string ExePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink writes no terminator, so the text is built from the returned length; a failure gives
  // "".
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string GetExeFileName() { return GetFileNameOfPath(ExePath().c_str()); }

std::string GetExeDir() {
  const std::string exe = ExePath();
  const size_t cut = LastSeparator(exe);
  return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

std::string GetWindowsDir() { return "/usr"; }
std::string GetSystemDrive() { return "/"; }
std::string GetProgramFilesDir() { return "/opt"; }

namespace {

std::string Canonical(const char* path) {
  if (path == nullptr) return {};
  // With a null buffer realpath allocates the result, which must be freed here.
  char* real = realpath(ToSlashes(path).c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  free(real);
  return out;
}

}  // namespace

std::string GetShortPath(const char* path) { return Canonical(path); }
std::string GetLongPath(const char* path) { return Canonical(path); }

int FindInArray(const std::vector<std::string>& array, const char* text) {
  if (text == nullptr) return -1;
  for (size_t i = 0; i < array.size(); ++i) {
    if (array[i] == text) return static_cast<int>(i);
  }
  return -1;
}

int FindInArrayNoCase(const std::vector<std::string>& array, const char* text) {
  if (text == nullptr) return -1;
  for (size_t i = 0; i < array.size(); ++i) {
    if (strcasecmp(array[i].c_str(), text) == 0) return static_cast<int>(i);
  }
  return -1;
}

std::string UInt64ToText(uint64_t value) {
  std::string out;
  // Digits come lowest first and go in at the front: 305 grows as "5", "05", "305".
  for (; value != 0; value /= 10) out.insert(out.begin(), static_cast<char>('0' + value % 10));
  return out;
}

}  // namespace vyrbase
