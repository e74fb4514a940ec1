/*
 * A fixed-size ring of bytes shared between threads under one lock. The read position and the data
 * length describe its contents, and the write position is derived from them. Read and Write copy
 * through the two Locked helpers and then move the counters, while the span calls let a caller
 * work in the array itself and report the amount afterwards. The owner thread is sent SE_READ when
 * an empty ring gets data and SE_WRITE when a full one gets room.
 */
#include "fifobuffer.h"

#include <algorithm>
#include <cstring>

#include "debugtrace.h"
#include "thread.h"

FifoBuffer::FifoBuffer(size_t capacity) : FifoBuffer(capacity, ThreadManager::Instance()->CurrentThread()) {}

FifoBuffer::FifoBuffer(size_t capacity, Thread* owner)
    : state_(STREAM_OPEN),
      buffer_(new char[capacity]),
      buffer_length_(capacity),
      data_length_(0),
      read_position_(0),
      owner_(owner) {}

FifoBuffer::~FifoBuffer() = default;

bool FifoBuffer::GetBufferedSize(size_t* size) const {
  CritSectionScope cs(&crit_);
  *size = data_length_;
  return true;
}

bool FifoBuffer::SetCapacity(size_t size) {
  CritSectionScope cs(&crit_);
  // Shrinking never drops data: a size below the buffered amount is refused and nothing changes.
  if (data_length_ > size) return false;
  if (size == buffer_length_) return true;
  std::unique_ptr<char[]> buffer(new char[size]);
  const size_t copy = data_length_;
  // The data is laid out from index 0 in the new array. With length 10, read position 8 and 5
  // bytes held, 2 come from the end and 3 from the start.
  const size_t tail = std::min(copy, buffer_length_ - read_position_);
  if (tail) memcpy(buffer.get(), &buffer_[read_position_], tail);
  if (copy > tail) memcpy(buffer.get() + tail, &buffer_[0], copy - tail);
  // This frees the old array, so a pointer from GetReadSpan or GetWriteSpan must not be used after
  // a resize.
  buffer_ = std::move(buffer);
  buffer_length_ = size;
  read_position_ = 0;
  return true;
}

// A peek: the read position and data length stay as they are, and no event is posted.
StreamResult FifoBuffer::ReadAtOffset(void* buffer, size_t bytes, size_t offset, size_t* bytes_read) {
  CritSectionScope cs(&crit_);
  return ReadOffsetLocked(buffer, bytes, offset, bytes_read);
}

// The bytes land past the readable data but are not counted in, so they cannot be read until
// CommitWriteSpan covers them.
StreamResult FifoBuffer::WriteAtOffset(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written) {
  CritSectionScope cs(&crit_);
  return WriteOffsetLocked(buffer, bytes, offset, bytes_written);
}

StreamState FifoBuffer::GetState() const { return state_.load(); }

StreamResult FifoBuffer::Read(void* buffer, size_t bytes, size_t* bytes_read, int* /*error*/) {
  CritSectionScope cs(&crit_);
  const bool was_writable = data_length_ < buffer_length_;
  size_t copy = 0;
  StreamResult result = ReadOffsetLocked(buffer, bytes, 0, &copy);
  if (result != RESULT_SUCCESS) return result;
  read_position_ = Wrap(read_position_ + copy);
  data_length_ -= copy;
  if (bytes_read) *bytes_read = copy;
  // Full -> not full.
  if (!was_writable && copy > 0) PostEvent(owner_, SE_WRITE, 0);
  return RESULT_SUCCESS;
}

StreamResult FifoBuffer::Write(const void* buffer, size_t bytes, size_t* bytes_written, int* /*error*/) {
  CritSectionScope cs(&crit_);
  const bool was_readable = data_length_ > 0;
  size_t copy = 0;
  StreamResult result = WriteOffsetLocked(buffer, bytes, 0, &copy);
  if (result != RESULT_SUCCESS) return result;
  data_length_ += copy;
  if (bytes_written) *bytes_written = copy;
  // Empty -> not empty.
  if (!was_readable && copy > 0) PostEvent(owner_, SE_READ, 0);
  return RESULT_SUCCESS;
}

void FifoBuffer::Close() {
  CritSectionScope cs(&crit_);
  // Buffered bytes are kept and can still be read; only writing ends.
  state_ = STREAM_CLOSED;
}

const void* FifoBuffer::GetReadSpan(size_t* size) {
  CritSectionScope cs(&crit_);
  // Only the part up to the end of the array is offered. With length 10, read position 8 and 5
  // bytes held, the span is 2; the other 3 need another call after ConsumeReadSpan.
  if (read_position_ + data_length_ <= buffer_length_) {
    *size = data_length_;
  } else {
    *size = buffer_length_ - read_position_;
  }
  return &buffer_[read_position_];
}

void FifoBuffer::ConsumeReadSpan(size_t size) {
  CritSectionScope cs(&crit_);
  CDT_ASSERT(size <= data_length_);
  size = std::min(size, data_length_);  // a caller error must not corrupt the ring
  const bool was_writable = data_length_ < buffer_length_;
  read_position_ = Wrap(read_position_ + size);
  data_length_ -= size;
  if (!was_writable && size > 0) PostEvent(owner_, SE_WRITE, 0);
}

void* FifoBuffer::GetWriteSpan(size_t* size) {
  CritSectionScope cs(&crit_);
  // The size is left unset here, so callers must check the pointer first.
  if (state_ == STREAM_CLOSED) return nullptr;
  // An empty buffer starts over at the beginning: the largest block.
  if (data_length_ == 0) read_position_ = 0;
  const size_t write_position = Wrap(read_position_ + data_length_);
  // Equal positions mean either empty or full, and the length tells them apart: empty offers the
  // whole array, full gives 0. With length 10, read position 3 and 4 bytes held, the span is the 3
  // bytes from index 7, and the 3 free ones at the front need another call.
  if (write_position > read_position_ || data_length_ == 0) {
    *size = buffer_length_ - write_position;
  } else {
    *size = read_position_ - write_position;
  }
  return &buffer_[write_position];
}

// The bytes must already be in the span, since a reader may take them as soon as the lock is
// released.
void FifoBuffer::CommitWriteSpan(size_t size) {
  CritSectionScope cs(&crit_);
  CDT_ASSERT(size <= buffer_length_ - data_length_);
  size = std::min(size, buffer_length_ - data_length_);
  const bool was_readable = data_length_ > 0;
  data_length_ += size;
  if (!was_readable && size > 0) PostEvent(owner_, SE_READ, 0);
}

bool FifoBuffer::GetWritableSize(size_t* size) const {
  CritSectionScope cs(&crit_);
  *size = buffer_length_ - data_length_;
  return true;
}

StreamResult FifoBuffer::ReadOffsetLocked(void* buffer, size_t bytes, size_t offset, size_t* bytes_read) {
  // A closed ring reports its end only once no data lies at the offset; an open one asks the
  // caller to wait.
  if (offset >= data_length_) return state_ != STREAM_CLOSED ? RESULT_BLOCK : RESULT_END;
  const size_t available = data_length_ - offset;
  const size_t read_position = Wrap(read_position_ + offset);
  const size_t copy = std::min(bytes, available);
  const size_t tail_copy = std::min(copy, buffer_length_ - read_position);
  char* const p = static_cast<char*>(buffer);
  memcpy(p, &buffer_[read_position], tail_copy);
  memcpy(p + tail_copy, &buffer_[0], copy - tail_copy);
  if (bytes_read) *bytes_read = copy;
  return RESULT_SUCCESS;
}

StreamResult FifoBuffer::WriteOffsetLocked(const void* buffer, size_t bytes, size_t offset, size_t* bytes_written) {
  if (state_ == STREAM_CLOSED) return RESULT_END;
  // Written so that a huge offset cannot wrap the sum.
  if (offset >= buffer_length_ - data_length_) return RESULT_BLOCK;
  // The check above keeps this subtraction from going below zero.
  const size_t available = buffer_length_ - data_length_ - offset;
  const size_t write_position = Wrap(read_position_ + data_length_ + offset);
  const size_t copy = std::min(bytes, available);
  // Splits the copy at the end of the array: 4 bytes written at index 9 of 10 put 1 there and 3 at
  // the front. Without a crossing the second copy has length 0.
  const size_t tail_copy = std::min(copy, buffer_length_ - write_position);
  const char* const p = static_cast<const char*>(buffer);
  memcpy(&buffer_[write_position], p, tail_copy);
  memcpy(&buffer_[0], p + tail_copy, copy - tail_copy);
  if (bytes_written) *bytes_written = copy;
  return RESULT_SUCCESS;
}
