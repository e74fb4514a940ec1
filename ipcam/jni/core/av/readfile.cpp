#include "readfile.h"

#include <sys/stat.h>

#include <climits>

namespace MP4 {

CReadFile* CReadFile::Create(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  FILE* file = fopen(path, mode);
  if (file == nullptr) return nullptr;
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
    base = ftell(mFile);
  } else if (origin == SEEK_END) {
    base = GetLength();
  } else if (origin != SEEK_SET) {
    return -1;
  }
  const long long target = static_cast<long long>(base) + offset;
  if (base < 0 || target < 0 || target > INT_MAX) return -1;
  return fseek(mFile, static_cast<long>(target), SEEK_SET);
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
  const long at = ftell(mFile);
  return at < 0 || at > INT_MAX ? -1 : static_cast<int>(at);
}

size_t CReadFile::Read(void* buffer, size_t elementSize, size_t count) {
  if (mFile == nullptr || buffer == nullptr) return 0;
  return fread(buffer, elementSize, count, mFile);
}

bool CReadFile::IsOpen() const { return mFile != nullptr; }

}  // namespace MP4
