#pragma once
// FifoBuffer: a stream over a ring buffer of fixed capacity; what is written is
// read back in order. Every operation takes the buffer's lock, so one thread
// may write while another reads. Readiness changes are posted as stream events
// to the owner thread (empty -> readable: SE_READ, full -> writable: SE_WRITE)
// and emitted there; never from the calling thread. Lock order: the buffer's
// lock, then the owner queue's (events are posted under the buffer's lock).
#include <atomic>
#include <cstddef>
#include <memory>

#include "StrivoExport.h"
#include "autolock.h"
#include "stream.h"

class STRIVO_API FifoBuffer : public StreamInterface {
 public:
  // The owner is the calling thread's Thread (none: events are not posted).
  explicit FifoBuffer(size_t capacity);
  FifoBuffer(size_t capacity, Thread* owner);
  ~FifoBuffer() override;

  bool GetBufferedSize(size_t* size) const;
  // Refused (false) below the buffered length; keeps the bytes in order.
  bool SetCapacity(size_t capacity);
  // Copies buffered bytes from `offset` past the oldest one without consuming
  // them. RESULT_BLOCK (open) or RESULT_END (closed) when offset >= buffered.
  StreamResult ReadAtOffset(void* buffer, size_t bytes, size_t offset, size_t* bytes_read);
  // Copies into the free space `offset` past the write position without adding
  // the bytes to the buffered data (CommitWriteSpan does that).
  StreamResult WriteAtOffset(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written);

  StreamState GetState() const override;
  // Never set the error out-parameter.
  StreamResult Read(void* buffer, size_t bytes, size_t* bytes_read, int* error) override;
  StreamResult Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) override;
  // Readers drain what is left, then get RESULT_END; writers get RESULT_END.
  void Close() override;
  // The buffered bytes up to the end of the storage (the rest wraps).
  const void* GetReadSpan(size_t* data_len) override;
  void ConsumeReadSpan(size_t used) override;
  // Null once closed. An empty buffer restarts at the storage's beginning.
  void* GetWriteSpan(size_t* buf_len) override;
  void CommitWriteSpan(size_t used) override;
  bool GetWritableSize(size_t* size) const override;

 private:
  StreamResult ReadOffsetLocked(void* buffer, size_t bytes, size_t offset, size_t* bytes_read);
  StreamResult WriteOffsetLocked(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written);
  // x modulo the capacity; 0 for a buffer of capacity 0.
  size_t Wrap(size_t x) const { return buffer_length_ ? x % buffer_length_ : 0; }

  std::atomic<StreamState> state_;  // read without the lock
  std::unique_ptr<char[]> buffer_;  // guarded by crit_
  size_t buffer_length_;            // crit_
  size_t data_length_;              // crit_
  size_t read_position_;            // crit_
  Thread* owner_;                   // not owned
  mutable CCriticalSectionEx crit_;
};
