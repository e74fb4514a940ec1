#pragma once
// NetByteBuffer: a growable byte buffer with a read and a write position for
// building and parsing binary messages. Integers go in network byte order, or
// in host order when chosen at construction. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <string>

#include "StrivoExport.h"

enum BufferByteOrder {
  BYTE_ORDER_NETWORK = 0,  // big-endian, the default
  BYTE_ORDER_HOST = 1,     // any value other than 0 behaves as host order
};

// A saved read position; valid only while the buffer's version is unchanged.
struct BufferPosition {
  size_t read_position;
  int version;
};

class STRIVO_API NetByteBuffer {
 public:
  static constexpr size_t kDefaultCapacity = 4096;

  NetByteBuffer();
  explicit NetByteBuffer(int order);
  NetByteBuffer(const char* bytes, size_t length);
  NetByteBuffer(const char* bytes, size_t length, int order);
  explicit NetByteBuffer(const char* text);
  ~NetByteBuffer();
  NetByteBuffer(const NetByteBuffer&) = delete;
  NetByteBuffer& operator=(const NetByteBuffer&) = delete;

  // Unread bytes.
  const char* Data() const { return storage_ + read_position_; }
  size_t ReadableSize() const { return write_position_ - read_position_; }
  size_t SpaceFromReadPosition() const { return capacity_ - read_position_; }
  size_t Capacity() const { return capacity_; }
  int Version() const { return version_; }
  int ByteOrder() const { return byte_order_; }

  // Each read fails (false, nothing consumed, output untouched) when the output
  // is null or fewer bytes than it needs are readable.
  bool ReadU8(uint8_t* out);
  bool ReadU16(uint16_t* out);
  bool ReadU24(uint32_t* out);
  bool ReadU32(uint32_t* out);
  bool ReadU64(uint64_t* out);
  // Appends length bytes to *out.
  bool ReadText(std::string* out, size_t length);
  bool ReadRaw(char* out, size_t length);

  void WriteU8(uint8_t value);
  void WriteU16(uint16_t value);
  void WriteU24(uint32_t value);  // the low 24 bits
  void WriteU32(uint32_t value);
  void WriteU64(uint64_t value);
  void WriteText(const std::string& text);
  void WriteRaw(const char* bytes, size_t length);

  // Makes room for length bytes at the write position, advances the write
  // position past them and returns where they start (valid until the next
  // regrow or reset).
  char* ReserveTail(size_t length);
  // Keeps at most size unread bytes at the front of the storage, growing it to
  // max(size, capacity * 3 / 2) when size exceeds the capacity.
  void Regrow(size_t size);
  bool Skip(size_t length);
  // Zeroes the storage and both positions; the capacity stays.
  void Reset();

  BufferPosition SavePosition() const { return BufferPosition{read_position_, version_}; }
  bool RestorePosition(const BufferPosition& position);

 private:
  void Init(const char* bytes, size_t length, size_t capacity, int order);
  bool IsNetworkOrder() const { return byte_order_ == BYTE_ORDER_NETWORK; }

  char* storage_;
  size_t capacity_;
  size_t read_position_;
  size_t write_position_;
  int version_;
  int byte_order_;
};
