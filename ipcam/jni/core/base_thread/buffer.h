#pragma once
// A growable byte array that grows to exactly the size asked for and never
// shrinks; MoveTo hands the whole array over without copying.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "StrivoExport.h"

class STRIVO_API Buffer {
 public:
  Buffer();
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const uint8_t* data() const { return data_.get(); }
  uint8_t* data() { return data_.get(); }
  size_t size() const { return length_; }
  size_t capacity() const { return capacity_; }

  // data may be null only with length 0.
  void Assign(const void* data, size_t length);
  void Append(const void* data, size_t length);
  void Resize(size_t length);
  // Grows the array to exactly `capacity` when it is smaller.
  void Reserve(size_t capacity);
  // `other` takes the array, length and capacity; this buffer starts over empty.
  void MoveTo(Buffer* other);

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t length_;
  size_t capacity_;
};
