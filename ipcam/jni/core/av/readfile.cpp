#include "readfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <climits>
#include <algorithm>
#include <cstring>

namespace MP4 {

namespace {
// Samples are read in file order with small sample headers between them: a
// window this large serves many samples per read(2).
constexpr size_t kWindow = 64 * 1024;
// A read this large costs less going straight to the caller than through
// the window (one copy instead of two).
constexpr size_t kDirect = 16 * 1024;
}  // namespace

CReadFile* CReadFile::Create(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  FILE* file = fopen(path, mode);
  if (file == nullptr) return nullptr;
  return new CReadFile(file);
}

CReadFile::~CReadFile() {
  if (mFile != nullptr) fclose(mFile);
}

int CReadFile::Seek(int64_t offset, int origin) {
  if (mFile == nullptr) return -1;
  // A damaged table must never send the file somewhere negative.
  long long base = 0;
  if (origin == SEEK_CUR) {
    base = mPos;
  } else if (origin == SEEK_END) {
    base = GetLength();
  } else if (origin != SEEK_SET) {
    return -1;
  }
  if (offset > 0 && base > LLONG_MAX - offset) return -1;
  const long long target = base + offset;
  if (target < 0) return -1;
  // Reads are positioned: moving costs nothing, and bytes already in the
  // window stay there.
  mPos = target;
  return 0;
}

int64_t CReadFile::GetLength() {
  if (mFile == nullptr) return 0;
  struct stat st {};
  if (fstat(fileno(mFile), &st) != 0) return 0;
  if (st.st_size <= 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

int64_t CReadFile::Tell() {
  if (mFile == nullptr) return -1;
  return mPos;
}

size_t CReadFile::PRead(void* out, size_t n, long long pos) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fileno(mFile), static_cast<char*>(out) + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

size_t CReadFile::Read(void* buffer, size_t elementSize, size_t count) {
  if (mFile == nullptr || buffer == nullptr || elementSize == 0 || count > SIZE_MAX / elementSize) return 0;
  const size_t want = elementSize * count;
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < want) {
    const long long at = mPos + static_cast<long long>(done);
    if (at >= mWindowPos && at < mWindowPos + static_cast<long long>(mWindow.size())) {
      const size_t from = static_cast<size_t>(at - mWindowPos);
      const size_t n = std::min(want - done, mWindow.size() - from);
      memcpy(out + done, mWindow.data() + from, n);
      done += n;
      continue;
    }
    // Large reads go straight to the caller; small ones refill the window.
    if (want - done >= kDirect) {
      const size_t got = PRead(out + done, want - done, at);
      done += got;
      break;
    }
    mWindow.resize(kWindow);
    const size_t got = PRead(mWindow.data(), kWindow, at);
    mWindow.resize(got);
    mWindowPos = at;
    if (got == 0) break;
  }
  mPos += static_cast<long long>(done);
  return done / elementSize;
}

bool CReadFile::IsOpen() const { return mFile != nullptr; }

}  // namespace MP4
