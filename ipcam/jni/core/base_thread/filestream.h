#pragma once
// Streams over C runtime files. Sizes and offsets are 64-bit (fseeko/ftello),
// so recordings past 2 GiB are reachable.
#include <cstdio>
#include <string>

#include "stream.h"

class STRIVO_API FileStream : public StreamInterface {
 public:
  FileStream();
  ~FileStream() override;  // closes the file

  // Closes any open file, then opens path with the C runtime mode text. On
  // failure stores errno in *error (when given). Returns whether a file is open.
  virtual bool Open(const std::string& filename, const char* mode, int* error);
  // Close, then Open; the share flag has no meaning here.
  virtual bool OpenShared(const std::string& filename, const char* mode, int shflag, int* error);
  // Switches the open file to no buffering.
  virtual bool SetUnbuffered();

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetReadableSize(size_t* size) const override;
  bool Flush() override;
  bool Reserve(size_t size) override;

  // False when the path cannot be examined.
  static bool GetFileSize(const std::string& filename, size_t* size);

 protected:
  virtual void CloseFile();
  FILE* file_;  // null while closed
};

// A FileStream of bounded size: once full it keeps the first half and rewrites
// the second half as a ring; after reopening with a mode containing "r" it reads
// back in time order what this object wrote (marked half, middle, latest).
class STRIVO_API CircularFileStream : public FileStream {
 public:
  explicit CircularFileStream(size_t max_size);

  bool Open(const std::string& filename, const char* mode, int* error) override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;

 private:
  enum ReadSegment { READ_MARKED = 0, READ_MIDDLE = 1, READ_LATEST = 2 };
  // A size the query could not tell counts as the current position.
  size_t SizeOr(size_t fallback) const;

  size_t max_write_size_;
  size_t position_;
  size_t marked_position_;
  size_t last_write_position_;
  ReadSegment read_segment_;
  size_t read_segment_available_;
};
