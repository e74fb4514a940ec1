/*
 * Provides path handling and file operations on top of POSIX calls, accepting both slash and
 * backslash as separators. Calls that reach the file system first pass the path through Native.
 * Moves and renames share RenameNoReplace, which refuses an existing target, and folder creation
 * for single files and whole paths ends in mkdir and MakeOneFolder. Return conventions differ
 * between methods: some give 0 or -1, others 1 or 0, so check the method before testing its
 * result.
 */
#include "fileex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugtrace.h"
#include "linebuffer.h"

namespace {

// The OS sees "/" only.
std::string Native(const char* path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int MakeOneFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // The folder may have appeared since the caller looked, made by another thread or process; that
  // counts as success. A plain file of that name does not.
  if (errno == EEXIST && IsFolder(path)) return 0;
  return -1;
}

bool CopyFileExclusive(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    // Anything but a regular file is refused with the error of a cross-device rename, so a folder
    // is not moved between file systems.
    errno = EXDEV;
    return false;
  }
  // O_EXCL makes creation fail if the name is taken, which also means that the file removed after
  // a failed copy is the one created here. The umask still applies to the mode.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    // A signal interrupted the call before any data was read; it is no error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than offered: if 4,096 of 65,536 are accepted, the next round
    // continues at buf + 4,096.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    if (!ok) break;
  }
  if (ok) {
    // Set after the last write, because each write would move the modification time again. Failure
    // to set the times does not fail the copy.
    timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
    // The caller deletes the source after success, so the data must have reached the disk before
    // that.
    ok = ::fsync(out) == 0;
  }
  int saved = errno;
  // close stands first in the condition so that it runs even when the copy has already failed.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    errno = saved ? saved : EIO;
  }
  return ok;
}

// POSIX rename replaces its target; ours never does. renameat2 refuses
// atomically; where the file system cannot, a file moves by link + unlink
// (link refuses an existing name) and a folder after a check.
int RenameNoReplace(const std::string& from, const std::string& to, bool copyAcrossFileSystems) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return -1;
    // link cannot be used on folders, so they go straight to the check below. Other entries get
    // there too when linking fails for a reason other than an existing target.
    if (!S_ISDIR(st.st_mode) && ::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return 0;
    }
    if (errno == EEXIST) return -1;
    struct stat target {};
    // lstat rather than stat, so that a symbolic link pointing nowhere also counts as an occupied
    // name.
    if (::lstat(to.c_str(), &target) == 0) {
      errno = EEXIST;
      return -1;
    }
    // Reached only after the target was seen to be absent. Unlike renameat2 this is not atomic: a
    // target created between check and rename can be replaced.
    return ::rename(from.c_str(), to.c_str());
  }
  // Only MoveFileA asks for the copy; rename lets the cross-device error through to its caller.
  if (errno == EXDEV && copyAcrossFileSystems) {
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) {
      errno = EEXIST;
      return -1;
    }
    if (!CopyFileExclusive(from, to)) return -1;
    if (::unlink(from.c_str()) != 0) {
      int saved = errno;
      ::unlink(to.c_str());  // keep exactly one copy
      errno = saved;
      return -1;
    }
    return 0;
  }
  return -1;
}

// Index of the last separator at index 1 or later, or -1.
long LastSplit(const std::string& s) {
  // Index 0 is left out so that the root slash is not taken for a split: "/a/b" gives 2, "/a"
  // gives -1.
  for (long i = static_cast<long>(s.size()) - 1; i >= 1; --i)
    if (CFileEx::IsPathSplitChar(s[static_cast<size_t>(i)])) return i;
  return -1;
}

}  // namespace

int CFileEx::IsPathSplitChar(char c) { return (c == '/' || c == '\\') ? 1 : 0; }

CStringEx CFileEx::ConcatPath(const char* a, const char* b) {
  CStringEx path(a);
  path += "/";
  path += b;
  // One pass may leave new pairs behind, as when three slashes shrink to two, so it repeats until
  // nothing is replaced, at most ten times. Double slashes inside either part collapse as well.
  for (int round = 0; round < 10; ++round)
    if (path.Replace("//", "/") == 0) break;
  return path;
}

char* CFileEx::concat_path_file(const char* folder, const char* file, char* buffer, int size) {
  CDT_ASSERT(buffer && size > 0);
  if (!buffer || size <= 0) return nullptr;
  CDT_ASSERT(size >= 259);
  if (!folder) folder = "";
  if (!file) file = "";
  while (*file == '/') ++file;
  std::string s(folder);
  // An empty folder also gets the slash, so "" and "b" give "/b", a path from the root.
  if (s.empty() || s.back() != '/') s += '/';
  s += file;
  std::memset(buffer, 0, static_cast<size_t>(size));
  // Copies at most size - 1 bytes; the zero fill above then terminates the text. A longer path is
  // cut without notice.
  std::memcpy(buffer, s.data(), std::min(s.size(), static_cast<size_t>(size - 1)));
  return buffer;
}

const char* CFileEx::GetFileExt(const char* path) {
  if (!path || !*path) return "";
  const char* dot = std::strrchr(path, '.');
  // Callers must tell two results apart: null means that the last name has no dot, while a null or
  // empty path gives "". Otherwise the result points into path at the dot: "x.tar.gz" gives ".gz",
  // and "a.b/c" gives null.
  if (!dot) return nullptr;
  for (const char* p = dot + 1; *p; ++p)
    if (IsPathSplitChar(*p)) return nullptr;
  return dot;
}

// Returns what follows the last separator: "a/b.txt" gives "b.txt", but a bare "b.txt" gives an
// empty string, and so does "a/b/". GetPathLastName gives "b.txt" and "b" for those two.
CStringEx CFileEx::GetPathFileName(const CStringEx& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i)
    if (IsPathSplitChar(path[i])) return path.Mid(i + 1);
  return CStringEx();
}

CStringEx CFileEx::GetPathLastName(const char* path) {
  if (!path) return CStringEx();
  std::string s(path);
  while (!s.empty() && IsPathSplitChar(s.back())) s.pop_back();
  size_t i = s.size();
  while (i > 0 && !IsPathSplitChar(s[i - 1])) --i;
  return CStringEx(s.c_str() + i);
}

CStringEx CFileEx::GetUpperFolder(const char* path) {
  if (!path) return CStringEx();
  std::string s(path);
  long split = LastSplit(s);
  // Without a split the path comes back unchanged: "/a" stays "/a", whereas "/a/b" gives "/a".
  // Callers that need a real parent must check for this first, as CreateFolderForFile does.
  if (split < 0) return CStringEx(path);
  return CStringEx(s.c_str(), static_cast<int>(split));
}

void CFileEx::RemoveTailPathSplitChar(char* path) {
  if (!path) return;
  // A path made of separators alone, the root included, ends up empty.
  size_t n = std::strlen(path);
  while (n > 0 && IsPathSplitChar(path[n - 1])) path[--n] = '\0';
}

void CFileEx::PathMakePrettyA(char* path) {
  if (!path) return;
  for (char* p = path; *p; ++p)
    if (*p == '\\') *p = '/';
  // Rewriting in place works because out never gets ahead of in.
  char* out = path;
  for (const char* in = path; *in;) {
    *out++ = *in;
    in += (in[0] == '/' && in[1] == '/') ? 2 : 1;
  }
  *out = '\0';
}

int CFileEx::FileExists(const char* path) {
  if (!path) return 0;
  return ::access(Native(path).c_str(), F_OK) == 0 ? 1 : 0;
}

FILE* CFileEx::fopen(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  FILE* f = std::fopen(Native(path).c_str(), mode);
  if (!f) {
    // Saved at once, since the trace call may change errno.
    int err = errno;
    CDT_TRACE(3)("Fail to open[%s],err=%d(%s)", path, err, std::strerror(err));
  }
  return f;
}

int64_t CFileEx::GetFileLength(FILE* f) {
  CDT_ASSERT(f);
  if (!f) return 0;
  // The position is remembered and put back, so a caller in the middle of reading is not
  // disturbed. Streams that cannot seek, such as pipes, report 0, the same as an empty file.
  off_t old = ::ftello(f);
  if (old < 0 || ::fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t end = ::ftello(f);
  ::fseeko(f, old, SEEK_SET);
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

int64_t CFileEx::GetFileLength(const char* path) {
  CDT_ASSERT(path);
  if (!path) return 0;
  struct stat st {};
  if (::stat(Native(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

int CFileEx::ReadFile(const char* path, CLineBuffer& buf) {
  buf.Empty();
  // This is the class's own fopen, which accepts a null path and traces a failure.
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  int64_t size = GetFileLength(f);
  if (size > INT_MAX / 2) {  // a line buffer counts in 32-bit ints
    CDT_TRACE(3)("file too large for a buffer [%s],size=%" PRId64, path, size);
    std::fclose(f);
    return -1;
  }
  if (size > 0) {
    if (buf.PrepareBuf(static_cast<unsigned>(size), false) != 0) {
      std::fclose(f);
      return -1;
    }
    size_t want = static_cast<size_t>(size);
    if (std::fread(buf.GetNewDataPointer(), 1, want, f) == want) buf.WriteDirect(static_cast<int>(size));
  }
  std::fclose(f);
  return 0;
}

int CFileEx::Dump(const void* data, int size, const char* path) {
  CDT_ASSERT(data && size >= 0 && path);
  if (!data || size < 0 || !path) return -1;
  // The result is not checked: if the folder could not be made, opening the file fails just below
  // and is traced there.
  CreateFolderForFile(path);
  FILE* f = std::fopen(Native(path).c_str(), "wb");
  if (!f) {
    int err = errno;
    CDT_TRACE(3)("fail dump [%s],error=%d(%s)", path, err, std::strerror(err));
    return -1;
  }
  int result;
  if (size > 0) {
    size_t n = std::fwrite(data, 1, static_cast<size_t>(size), f);
    result = n == static_cast<size_t>(size) ? 0 : static_cast<int>(n);
    if (result != 0) CDT_TRACE(3)("fail fwriate,nBuf=%d,ret=%d", size, static_cast<int>(n));
  } else {
    // A size of 0 is reported as a failure, though opening with "wb" has by then created the file
    // or emptied an existing one.
    CDT_TRACE(3)("fail dump[%s],invalid param,nBuf=%d", path, size);
    result = -1;
  }
  // Buffered bytes reach the disk at close; a full disk shows only there.
  if (std::fclose(f) != 0 && result == 0) {
    int err = errno;
    CDT_TRACE(3)("fail dump [%s],error=%d(%s)", path, err, std::strerror(err));
    result = -1;
  }
  return result;
}

int CFileEx::Dump(CLineBuffer& buf, const char* path) {
  int n = buf.GetActualDataLength();
  // An empty buffer is turned away before the file is opened, so an existing file keeps its
  // content.
  if (n <= 0) return -1;
  return Dump(buf.GetDataPointer(), n, path);
}

int CFileEx::Dump(const CStringEx& text, const char* path) {
  return Dump(text.c_str(), text.GetLength(), path);
}

CStringEx CFileEx::CreateTmpFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = (dir && dir[0]) ? Native(dir) : std::string("/tmp");
  if (name.back() != '/') name += '/';
  name += "MG.XXXXXX.tmp";
  // The 4 is the length of ".tmp", which must stay behind the six X. mkstemps replaces the X in
  // name itself and creates the file, which remains on disk, empty, for the caller to use and
  // delete.
  int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    int err = errno;
    CDT_TRACE(3)("fail create tmp file [%s],err=%d(%s)", name.c_str(), err, std::strerror(err));
    return CStringEx();
  }
  ::close(fd);
  return CStringEx(name.c_str());
}

int CFileEx::DeleteFileA(const char* path) {
  if (!path) return -1;
  // A file that is already gone counts as deleted.
  if (::unlink(Native(path).c_str()) == 0 || errno == ENOENT) return 0;
  return -1;
}

int CFileEx::MoveFileA(const char* from, const char* to) {
  if (!from || !to) return -1;
  return RenameNoReplace(Native(from), Native(to), true) == 0 ? 0 : -1;
}

int CFileEx::rename(const char* from, const char* to) {
  CDT_ASSERT(from && to);
  if (!from || !to) return -1;
  if (RenameNoReplace(Native(from), Native(to), false) == 0) return 0;
  int err = errno;
  CDT_TRACE(3)("rename(%s,%s) errno=%d(%s)", from, to, err, std::strerror(err));
  return -1;
}

int CFileEx::SetFileModifyTime(const char* path, int64_t t) {
  if (!path) return -1;
  int fd = ::open(Native(path).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set, in whole seconds since
  // 1970.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(t);
  times[1].tv_nsec = 0;
  int result = ::futimens(fd, times) == 0 ? 0 : -1;
  ::close(fd);
  return result;
}

int CFileEx::chmod(const char* /*path*/, unsigned long /*mode*/) { return -1; }

int CFileEx::mkdir(const char* path, unsigned long /*mode*/) {
  if (!path || !*path) return -1;
  std::string s = Native(path);
  // Starts at 1 to skip the root slash and creates each upper folder in turn: "/a//b/c" handles
  // "/a", skips the second slash, then "/a//b"; the full path follows after the loop.
  for (size_t pos = s.find('/', 1); pos != std::string::npos; pos = s.find('/', pos + 1)) {
    if (s[pos - 1] == '/') continue;
    std::string upper = s.substr(0, pos);
    // Existing folders are not passed to mkdir, which on a read-only file system may report an
    // error other than EEXIST.
    if (!IsFolder(upper) && MakeOneFolder(upper) != 0) return -1;
  }
  return MakeOneFolder(s);
}

int CFileEx::MakeSureDirectoryPathExists(const char* path) { return mkdir(path, 0) == 0 ? 1 : 0; }

int CFileEx::CreateFolderForFile(const char* path) {
  if (!path) return 0;
  // A name without a folder part lives in the current (or root) folder;
  // creating a folder of the file's own name would block the file.
  if (LastSplit(path) < 0) return 1;
  return MakeSureDirectoryPathExists(GetUpperFolder(path).c_str());
}

int CFileEx::PathIsDirectoryA(const char* path) {
  CDT_ASSERT(path);
  if (!path) return 0;
  return IsFolder(Native(path)) ? 1 : 0;
}

int CFileEx::RemoveDirectoryA(const char* path) {
  if (!path) return 0;
  return ::rmdir(Native(path).c_str()) == 0 ? 1 : 0;
}

int CFileEx::DeleteFolder(const char* path) {
  if (!path) return -1;
  // Removes an empty folder only; one with content gives -1. A missing folder counts as success
  // here, but not in RemoveDirectoryA, which also answers 1 or 0.
  if (::rmdir(Native(path).c_str()) == 0 || errno == ENOENT) return 0;
  return -1;
}

int CFileEx::DeleteParentFolder(const char* path) {
  if (!path) return -1;
  std::string s = Native(path);
  // Works upwards: for "/a/b/f" it removes "/a/b", then "/a", and stops before the root. The last
  // part itself is never touched.
  for (long i = static_cast<long>(s.size()) - 1; i >= 1; --i) {
    if (s[static_cast<size_t>(i)] != '/') continue;
    s.resize(static_cast<size_t>(i));
    if (::rmdir(s.c_str()) == 0) continue;
    int err = errno;
    // A folder that still has content is the normal place to stop, so it is not traced. The result
    // is -1 all the same; 0 means that every upper folder was removed or there was none.
    if (err != ENOTEMPTY && err != EEXIST) CDT_TRACE(3)("fail RemoveDirectory(%s),err=%d", s.c_str(), err);
    return -1;
  }
  return 0;
}

int CFileEx::GetFileSystemInfo(const char* /*path*/, unsigned long& total, unsigned long& free) {
  total = 0;
  free = 0;
  return -1;
}
