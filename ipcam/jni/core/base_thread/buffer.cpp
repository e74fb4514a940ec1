/*
 * Assign, Append and Resize reach Reserve, the one place the array grows, before they set the
 * length, so each copy that follows has room.
 */
#include "buffer.h"

#include <cstring>

#include "debugtrace.h"

Buffer::Buffer() : data_(new uint8_t[0]), length_(0), capacity_(0) {}
Buffer::~Buffer() = default;

void Buffer::Assign(const void* data, size_t length) {
  CDT_ASSERT(data != nullptr || length == 0);
  Resize(length);
  if (length) memcpy(data_.get(), data, length);
}

void Buffer::Append(const void* data, size_t length) {
  CDT_ASSERT(data != nullptr || length == 0);
  const size_t old_length = length_;
  Resize(length_ + length);
  if (length) memcpy(data_.get() + old_length, data, length);
}

void Buffer::Resize(size_t length) {
  Reserve(length);
  length_ = length;
}

void Buffer::Reserve(size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
  // Only the length_ bytes in use are carried over; new leaves the rest uninitialized.
  if (length_) memcpy(bigger.get(), data_.get(), length_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

void Buffer::MoveTo(Buffer* other) {
  CDT_ASSERT(other != nullptr);
  if (!other || other == this) return;
  other->data_ = std::move(data_);
  other->length_ = length_;
  other->capacity_ = capacity_;
  // The move left data_ null, so a new zero-length array restores the constructor's state.
  data_.reset(new uint8_t[0]);
  length_ = 0;
  capacity_ = 0;
}
