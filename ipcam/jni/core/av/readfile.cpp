#include "readfile.h"

#include <sys/stat.h>

#include <climits>

namespace MP4 {

CReadFile* CReadFile::Create(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  FILE* file = fopen(path, mode);
  if (file == nullptr) return nullptr;
  // Samples are read in file order: a larger buffer means fewer reads.
  setvbuf(file, nullptr, _IOFBF, 64 * 1024);
  return new CReadFile(file);
}

CReadFile::~CReadFile() {
  if (mFile != nullptr) fclose(mFile);
}

int CReadFile::Seek(int offset, int origin) {
  if (mFile == nullptr) return -1;
  // Keep every target inside a 32-bit position, so that a damaged table can
  // never send the file somewhere negative or past 2 GiB.
  long base = 0;
  if (origin == SEEK_CUR) {
    base = mPos >= 0 ? static_cast<long>(mPos) : ftell(mFile);
  } else if (origin == SEEK_END) {
    base = GetLength();
  } else if (origin != SEEK_SET) {
    return -1;
  }
  const long long target = static_cast<long long>(base) + offset;
  if (base < 0 || target < 0 || target > INT_MAX) return -1;
  // Already there (reading in order): a seek would throw stdio's buffer away.
  if (mPos == target) return 0;
  const int r = fseek(mFile, static_cast<long>(target), SEEK_SET);
  mPos = r == 0 ? target : -1;
  return r;
}

int CReadFile::GetLength() {
  if (mFile == nullptr) return 0;
  struct stat st {};
  if (fstat(fileno(mFile), &st) != 0) return 0;
  if (st.st_size <= 0 || st.st_size > INT_MAX) return 0;
  return static_cast<int>(st.st_size);
}

int CReadFile::Tell() {
  if (mFile == nullptr) return -1;
  const long at = mPos >= 0 ? static_cast<long>(mPos) : ftell(mFile);
  return at < 0 || at > INT_MAX ? -1 : static_cast<int>(at);
}

size_t CReadFile::Read(void* buffer, size_t elementSize, size_t count) {
  if (mFile == nullptr || buffer == nullptr) return 0;
  const size_t got = fread(buffer, elementSize, count, mFile);
  // A short read leaves the position unknown (error or end): ask stdio next time.
  mPos = got == count && mPos >= 0 ? mPos + static_cast<long long>(got * elementSize) : -1;
  return got;
}

bool CReadFile::IsOpen() const { return mFile != nullptr; }

}  // namespace MP4
