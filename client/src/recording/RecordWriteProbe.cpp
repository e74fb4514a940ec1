/*
 * Judges a record folder by really writing there: a small file is created at the deepest existing
 * part, filled, flushed and removed. The first failing step gives the errno returned, and close
 * and unlink still follow once the file is open.
 */
#include "RecordWriteProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/drives.h"

namespace {

constexpr uint64_t kProbeBytes = 4096;

// Whether a path lies in a folder (or is it).
bool Below(const std::string& path, const std::string& folder) {
  // The character after the prefix must be a slash, so /rec2 does not count as below /rec.
  return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

int ProbeRecordFolder(const std::string& place, const std::string& faultFolder, int roomMB) {
  if (place.empty()) return ENOENT;
  std::string target = Below(faultFolder, place) ? faultFolder : place;
  const std::string existing = platform::ExistingPartOf(target);
  // A folder to come, with a file in its way: it cannot be made.
  struct stat st {};
  if (existing.empty() || ::stat(existing.c_str(), &st) != 0) return ENOENT;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  const std::string probe = existing + "/.vyr-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int error = 0;
  const std::string bytes(kProbeBytes, '\0');
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) error = errno ? errno : EIO;
  if (error == 0 && roomMB > 0) {
    const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(roomMB) << 20);
    // A file system that cannot reserve space tells nothing about room, so EOPNOTSUPP and EINVAL
    // are not failures.
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) error = rc;
  }
  // Flushed because a device error may show only here, after write has succeeded.
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}
