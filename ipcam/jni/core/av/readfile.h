#pragma once
// Input of the MP4 reader: an abstract file and its implementation over
// positioned reads through a window of file bytes.
// Positions are 64-bit: other recorders' files pass 4 GB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "StrivoExport.h"

namespace MP4 {

class STRIVO_API IReadFile {
 public:
  virtual ~IReadFile() = default;
  // origin as for fseek; 0 or -1. A negative position is refused.
  virtual int Seek(int64_t offset, int origin) = 0;
  // The length from the file's status; 0 when unknown or not positive.
  virtual int64_t GetLength() = 0;
  // The position, or -1.
  virtual int64_t Tell() = 0;
  // Elements read, as fread.
  virtual size_t Read(void* buffer, size_t elementSize, size_t count) = 0;
  virtual bool IsOpen() const = 0;
};

class STRIVO_API CReadFile : public IReadFile {
 public:
  // A reader over fopen(path, mode); null when the file cannot be opened.
  // The caller owns (deletes) the result.
  static CReadFile* Create(const char* path, const char* mode);
  ~CReadFile() override;
  CReadFile(const CReadFile&) = delete;
  CReadFile& operator=(const CReadFile&) = delete;

  int Seek(int64_t offset, int origin) override;
  int64_t GetLength() override;
  int64_t Tell() override;
  size_t Read(void* buffer, size_t elementSize, size_t count) override;
  bool IsOpen() const override;

 private:
  explicit CReadFile(FILE* file) : mFile(file) {}
  // n bytes at pos with pread; fewer at the end of the file or on an error.
  size_t PRead(void* out, size_t n, long long pos);

  FILE* mFile = nullptr;  // owned; read with pread, never through its buffer
  long long mPos = 0;     // where the next read starts
  std::vector<char> mWindow;  // file bytes from mWindowPos
  long long mWindowPos = 0;
};

}  // namespace MP4
