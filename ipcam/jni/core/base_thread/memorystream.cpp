/*
 * Byte streams over memory come in two forms here. The buffer form keeps one position for both
 * reads and writes, with position <= data length <= capacity; a write that finds no room asks the
 * virtual EnsureCapacity, which a fixed buffer refuses and the allocating stream answers by moving
 * to a larger block. The string form reads at its own position but appends at the string's end.
 * Nothing here takes a lock, so threads sharing a stream must take turns.
 */
#include "memorystream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debugtrace.h"

namespace {
// Adding 15 and clearing the low four bits rounds up: 0x1009 becomes 0x1010, and 0x1010 stays. Up
// to 15 bytes are skipped, which is why the callers allocate 16 more than they need.
char* AlignTo16(char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
}
}  // namespace

MemoryStreamBase::MemoryStreamBase() : buffer_(nullptr), buffer_length_(0), data_length_(0), seek_position_(0) {}

StreamState MemoryStreamBase::GetState() const { return STREAM_OPEN; }

StreamResult MemoryStreamBase::Read(void* buffer, size_t bytes, size_t* bytes_read, int* /*error*/) {
  if (seek_position_ >= data_length_) return RESULT_END;
  size_t available = data_length_ - seek_position_;
  if (bytes > available) bytes = available;
  memcpy(buffer, &buffer_[seek_position_], bytes);
  seek_position_ += bytes;
  if (bytes_read) *bytes_read = bytes;
  return RESULT_SUCCESS;
}

// May store less than asked, so callers must check the count. With capacity 256 and position 250,
// a 10-byte write stores 6; a second call with the other 4 finds no room, grows to 512 and stores
// them.
StreamResult MemoryStreamBase::Write(const void* buffer, size_t bytes, size_t* bytes_written, int* error) {
  size_t available = buffer_length_ - seek_position_;
  if (available == 0) {
    // Round the need up to the next multiple of 256, at least doubling.
    size_t new_buffer_length = std::max(((seek_position_ + bytes) | 0xFF) + 1, buffer_length_ * 2);
    StreamResult result = EnsureCapacity(new_buffer_length, error);
    if (result != RESULT_SUCCESS) return result;
    CDT_ASSERT(buffer_length_ >= new_buffer_length);
    available = buffer_length_ - seek_position_;
  }
  if (bytes > available) bytes = available;
  memcpy(&buffer_[seek_position_], buffer, bytes);
  seek_position_ += bytes;
  if (data_length_ < seek_position_) data_length_ = seek_position_;
  if (bytes_written) *bytes_written = bytes;
  return RESULT_SUCCESS;
}

void MemoryStreamBase::Close() {}

bool MemoryStreamBase::SetPosition(size_t position) {
  // The end itself is allowed, so that the next write appends. Refusing more keeps the unsigned
  // subtractions in Write and GetReadableSize from wrapping.
  if (position > data_length_) return false;
  seek_position_ = position;
  return true;
}

bool MemoryStreamBase::GetPosition(size_t* position) const {
  if (position) *position = seek_position_;
  return true;
}

bool MemoryStreamBase::GetSize(size_t* size) const {
  if (size) *size = data_length_;
  return true;
}

bool MemoryStreamBase::GetReadableSize(size_t* size) const {
  if (size) *size = data_length_ - seek_position_;
  return true;
}

bool MemoryStreamBase::Reserve(size_t size) { return EnsureCapacity(size, nullptr) == RESULT_SUCCESS; }

StreamResult MemoryStreamBase::EnsureCapacity(size_t size, int* /*error*/) {
  return buffer_length_ >= size ? RESULT_SUCCESS : RESULT_END;
}

MemoryStream::MemoryStream() : allocated_buffer_(nullptr) {}

MemoryStream::MemoryStream(const char* data) : allocated_buffer_(nullptr) { SetContents(data, strlen(data)); }

MemoryStream::MemoryStream(const void* data, size_t length) : allocated_buffer_(nullptr) {
  SetContents(data, length);
}

MemoryStream::~MemoryStream() { free(allocated_buffer_); }

void MemoryStream::SetContents(const void* data, size_t length) {
  // The old block goes before the copy, so data must not point into this stream's own buffer.
  free(allocated_buffer_);
  allocated_buffer_ = static_cast<char*>(malloc(length + 16));
  if (!allocated_buffer_) {
    // Out of memory: an empty stream rather than a dangling one.
    buffer_ = nullptr;
    buffer_length_ = data_length_ = seek_position_ = 0;
    return;
  }
  buffer_ = AlignTo16(allocated_buffer_);
  buffer_length_ = data_length_ = length;
  if (length) memcpy(buffer_, data, length);
  seek_position_ = 0;
}

StreamResult MemoryStream::EnsureCapacity(size_t size, int* error) {
  if (buffer_length_ >= size) return RESULT_SUCCESS;
  // No allocator gives more than PTRDIFF_MAX bytes; refuse such sizes up front.
  char* new_allocated = size <= PTRDIFF_MAX - 16 ? static_cast<char*>(malloc(size + 16)) : nullptr;
  if (!new_allocated) {
    if (error) *error = ENOMEM;  // 12
    return RESULT_ERROR;
  }
  char* new_buffer = AlignTo16(new_allocated);
  if (data_length_) memcpy(new_buffer, buffer_, data_length_);
  // Pointers taken from GetBuffer earlier dangle after this; the position is an offset and stays
  // valid.
  free(allocated_buffer_);
  allocated_buffer_ = new_allocated;
  buffer_ = new_buffer;
  buffer_length_ = size;
  return RESULT_SUCCESS;
}

ExternalMemoryStream::ExternalMemoryStream() = default;

ExternalMemoryStream::ExternalMemoryStream(void* data, size_t length) { SetContents(data, length); }

ExternalMemoryStream::~ExternalMemoryStream() = default;

// The whole buffer counts as data at once, so it can be read without a write first. Writes
// overwrite from position 0, and at the end Write returns RESULT_END.
void ExternalMemoryStream::SetContents(void* data, size_t length) {
  buffer_ = static_cast<char*>(data);
  buffer_length_ = data_length_ = length;
  seek_position_ = 0;
}

StringStream::StringStream(std::string& str) : str_(str), read_pos_(0), read_only_(false) {}

// The cast only lets both constructors share one member; read_only_ makes Write and Reserve refuse
// before they touch the string.
StringStream::StringStream(const std::string& str)
    : str_(const_cast<std::string&>(str)), read_pos_(0), read_only_(true) {}

StreamState StringStream::GetState() const { return STREAM_OPEN; }

StreamResult StringStream::Read(void* buffer, size_t buffer_len, size_t* read, int* /*error*/) {
  if (read_pos_ >= str_.size()) return RESULT_END;  // the caller may have shortened it
  size_t available = std::min(buffer_len, str_.size() - read_pos_);
  // True only for a zero-length request, which thus reports the end even when text remains.
  if (!available) return RESULT_END;
  memcpy(buffer, str_.data() + read_pos_, available);
  read_pos_ += available;
  if (read) *read = available;
  return RESULT_SUCCESS;
}

StreamResult StringStream::Write(const void* data, size_t data_len, size_t* written, int* error) {
  if (read_only_) {
    if (error) *error = -1;
    return RESULT_ERROR;
  }
  // Appends whatever the read position is: with "abc" at position 1, writing "de" gives "abcde",
  // still at 1, with 4 bytes readable.
  str_.append(static_cast<const char*>(data), data_len);
  if (written) *written = data_len;
  return RESULT_SUCCESS;
}

void StringStream::Close() {}

bool StringStream::SetPosition(size_t position) {
  if (position > str_.size()) return false;
  read_pos_ = position;
  return true;
}

bool StringStream::GetPosition(size_t* position) const {
  if (position) *position = read_pos_;
  return true;
}

bool StringStream::GetSize(size_t* size) const {
  if (size) *size = str_.size();
  return true;
}

bool StringStream::GetReadableSize(size_t* size) const {
  // A string cut to 3 characters with the position at 5 reports 0 instead of a wrapped, huge
  // count.
  if (size) *size = read_pos_ < str_.size() ? str_.size() - read_pos_ : 0;
  return true;
}

bool StringStream::Reserve(size_t size) {
  if (read_only_) return false;
  str_.reserve(size);
  return true;
}
