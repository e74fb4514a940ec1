#pragma once
// Streams over bytes in memory: a growable owned buffer (MemoryStream), a
// caller's fixed buffer (ExternalMemoryStream) and a caller's std::string
// (StringStream). Always open; Close changes nothing.
#include <string>

#include "stream.h"

class STRIVO_API MemoryStreamBase : public StreamInterface {
 public:
  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t bytes, size_t* bytes_read, int* error) override;
  // Grows the buffer only when it is completely full; a write that does not fit
  // the remaining room is cut to it.
  StreamResult Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;  // not beyond the data length
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetReadableSize(size_t* size) const override;
  bool Reserve(size_t size) override;

  char* GetBuffer() { return buffer_; }
  const char* GetBuffer() const { return buffer_; }
  size_t GetCapacity() const { return buffer_length_; }

 protected:
  MemoryStreamBase();
  // Makes the capacity at least size. Here: success when it already is, else
  // RESULT_END (a fixed buffer cannot grow).
  virtual StreamResult EnsureCapacity(size_t size, int* error);

  char* buffer_;
  size_t buffer_length_;  // capacity
  size_t data_length_;
  size_t seek_position_;
};

class STRIVO_API MemoryStream : public MemoryStreamBase {
 public:
  MemoryStream();
  explicit MemoryStream(const char* data);  // its bytes without the terminator
  MemoryStream(const void* data, size_t length);
  ~MemoryStream() override;

  // Replaces the contents with a copy of data; position 0.
  void SetContents(const void* data, size_t length);

 protected:
  // Error 12 (out of memory) when the allocation fails; the old data stays.
  StreamResult EnsureCapacity(size_t size, int* error) override;

 private:
  char* allocated_buffer_;  // the block; buffer_ is its first 16-aligned byte
};

// Works inside a caller's buffer, neither copied nor freed.
class STRIVO_API ExternalMemoryStream : public MemoryStreamBase {
 public:
  ExternalMemoryStream();
  ExternalMemoryStream(void* data, size_t length);
  ~ExternalMemoryStream() override;

  void SetContents(void* data, size_t length);
};

// Reads from and appends to a caller's string, which must outlive the stream.
class STRIVO_API StringStream : public StreamInterface {
 public:
  explicit StringStream(std::string& str);
  explicit StringStream(const std::string& str);  // read-only: writes fail with -1

  StreamState GetState() const override;
  StreamResult Read(void* buffer, size_t buffer_len, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t data_len, size_t* written, int* error) override;
  void Close() override;
  bool SetPosition(size_t position) override;
  bool GetPosition(size_t* position) const override;
  bool GetSize(size_t* size) const override;
  bool GetReadableSize(size_t* size) const override;
  bool Reserve(size_t size) override;

 private:
  std::string& str_;
  size_t read_pos_;
  bool read_only_;
};
