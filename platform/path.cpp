/*
 * Splits, joins and cleans paths as plain text, and finds a private per-user runtime directory.
 * The text functions accept both kinds of separator and do not touch the file system.
 * UserRuntimeDir takes the path from UserRuntimeDirPath and returns it only after IsPrivateDir has
 * accepted it, whether the directory was found or just made.
 */
#include "platform/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

// Collects the components as views into the input, then joins them: "\a\\.\b/" gives "/a/b", and
// "/" alone stays "/".
std::string NormalizePath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = IsPathSeparator(path.front());
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsPathSeparator(path[i])) ++i;
    size_t start = i;
    while (i < path.size() && !IsPathSeparator(path[i])) ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  std::string out;
  if (absolute) out = "/";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";  // "." or "./" alone
  return out;
}

// The size test keeps a root "/" in a, so "/" and "x" give "/x". Leading separators of b go, so an
// absolute b still lands below a.
std::string JoinPath(std::string_view a, std::string_view b) {
  while (!a.empty() && IsPathSeparator(a.back()) && a.size() > 1) a.remove_suffix(1);
  while (!b.empty() && IsPathSeparator(b.front())) b.remove_prefix(1);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (!IsPathSeparator(out.back())) out += '/';
  out += b;
  return out;
}

static size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return i - 1;
  return std::string_view::npos;
}

std::string_view PathFileName(std::string_view path) {
  size_t pos = LastSeparator(path);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view PathParent(std::string_view path) {
  size_t pos = LastSeparator(path);
  if (pos == std::string_view::npos) return {};
  // A separator at index 0 is the root itself and is kept, as the input spelled it.
  return pos == 0 ? path.substr(0, 1) : path.substr(0, pos);
}

std::string SanitizePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "_";
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (IsPathSeparator(c) || u < 0x20 || u == 0x7F) c = '_';
  }
  return out;
}

// A directory someone else made (or a link to one) could collect or forge our
// traces and locks: it counts only when it is ours and private.
static bool IsPrivateDir(const std::string& dir) {
  struct stat st;
  // lstat does not follow a link, so a link to a suitable directory fails the S_ISDIR test.
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 0777) == 0700;
}

std::string UserRuntimeDirPath() {
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (xdg != nullptr && xdg[0] == '/') return JoinPath(NormalizePath(xdg), "vyr");
  return "/tmp/vyr-" + std::to_string(static_cast<unsigned long>(geteuid()));
}

std::string UserRuntimeDir(bool create) {
  std::string dir = UserRuntimeDirPath();
  if (IsPrivateDir(dir)) return dir;
  if (!create) return {};
  if (mkdir(dir.c_str(), 0700) == 0) {
    chmod(dir.c_str(), 0700);  // whatever the umask
  } else if (errno != EEXIST) {
    return {};
  }
  // Tested again because EEXIST also covers a file, a link or another user's directory, and
  // another process may have made it since the first test.
  return IsPrivateDir(dir) ? dir : std::string();
}

}  // namespace platform
