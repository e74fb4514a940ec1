/*
 * Builds and parses messages in one heap block, with unread bytes lying between the read and write
 * positions. The integer reads and writes convert a local copy and pass its bytes to ReadRaw or
 * WriteRaw; writes get their room from ReserveTail, which calls Regrow when the tail is too short.
 * Regrow and Reset raise the version, which makes RestorePosition refuse positions saved earlier.
 */
#include "bytebuffer.h"

#include <cstring>

#include "byteorder.h"

NetByteBuffer::NetByteBuffer() { Init(nullptr, 0, kDefaultCapacity, BYTE_ORDER_NETWORK); }

NetByteBuffer::NetByteBuffer(int order) { Init(nullptr, 0, kDefaultCapacity, order); }

NetByteBuffer::NetByteBuffer(const char* bytes, size_t length) {
  Init(bytes, length, length, BYTE_ORDER_NETWORK);
}

NetByteBuffer::NetByteBuffer(const char* bytes, size_t length, int order) {
  Init(bytes, length, length, order);
}

// The terminating zero is not stored, and null text gives an empty buffer.
NetByteBuffer::NetByteBuffer(const char* text) {
  const size_t length = text ? std::strlen(text) : 0;
  Init(text, length, length, BYTE_ORDER_NETWORK);
}

NetByteBuffer::~NetByteBuffer() { delete[] storage_; }

void NetByteBuffer::Init(const char* bytes, size_t length, size_t capacity, int order) {
  // With capacity 0 one byte is still allocated while capacity_ stays 0, so the first non-empty
  // write goes through Regrow.
  storage_ = new char[capacity ? capacity : 1];
  capacity_ = capacity;
  read_position_ = 0;
  write_position_ = 0;
  version_ = 0;
  byte_order_ = order;
  // A null source with a nonzero length leaves the buffer empty, but with that capacity.
  if (bytes && length) {
    std::memcpy(storage_, bytes, length);
    write_position_ = length;
  }
}

bool NetByteBuffer::ReadU8(uint8_t* out) {
  if (!out) return false;
  return ReadRaw(reinterpret_cast<char*>(out), 1);
}

bool NetByteBuffer::ReadU16(uint16_t* out) {
  if (!out) return false;
  uint16_t v;
  if (!ReadRaw(reinterpret_cast<char*>(&v), 2)) return false;
  *out = IsNetworkOrder() ? NetToHost16(v) : v;
  return true;
}

bool NetByteBuffer::ReadU24(uint32_t* out) {
  if (!out) return false;
  uint32_t v = 0;
  char* bytes = reinterpret_cast<char*>(&v);
  // The three bytes must land in the low-order part of v, with the fourth left zero. In network
  // order 01 02 03 fills bytes 1 to 3, and 00 01 02 03 then converts to 0x010203. In host order on
  // a little-endian host the low part is bytes 0 to 2.
  const bool high = IsNetworkOrder() || HostIsBigEndian();
  if (!ReadRaw(high ? bytes + 1 : bytes, 3)) return false;
  *out = IsNetworkOrder() ? NetToHost32(v) : v;
  return true;
}

bool NetByteBuffer::ReadU32(uint32_t* out) {
  if (!out) return false;
  uint32_t v;
  if (!ReadRaw(reinterpret_cast<char*>(&v), 4)) return false;
  *out = IsNetworkOrder() ? NetToHost32(v) : v;
  return true;
}

bool NetByteBuffer::ReadU64(uint64_t* out) {
  if (!out) return false;
  uint64_t v;
  if (!ReadRaw(reinterpret_cast<char*>(&v), 8)) return false;
  *out = IsNetworkOrder() ? NetToHost64(v) : v;
  return true;
}

bool NetByteBuffer::ReadText(std::string* out, size_t length) {
  if (!out || length > ReadableSize()) return false;
  out->append(storage_ + read_position_, length);
  read_position_ += length;
  return true;
}

bool NetByteBuffer::ReadRaw(char* out, size_t length) {
  if (length > ReadableSize()) return false;
  if (length) std::memcpy(out, storage_ + read_position_, length);
  read_position_ += length;
  return true;
}

void NetByteBuffer::WriteU8(uint8_t value) { WriteRaw(reinterpret_cast<const char*>(&value), 1); }

void NetByteBuffer::WriteU16(uint16_t value) {
  const uint16_t v = IsNetworkOrder() ? HostToNet16(value) : value;
  WriteRaw(reinterpret_cast<const char*>(&v), 2);
}

void NetByteBuffer::WriteU24(uint32_t value) {
  const uint32_t v = IsNetworkOrder() ? HostToNet32(value) : value;
  const char* bytes = reinterpret_cast<const char*>(&v);
  // Picks the same three bytes as ReadU24, so the top 8 bits of value are dropped: 0xAA010203 goes
  // out in network order as 01 02 03.
  const bool high = IsNetworkOrder() || HostIsBigEndian();
  WriteRaw(high ? bytes + 1 : bytes, 3);
}

void NetByteBuffer::WriteU32(uint32_t value) {
  const uint32_t v = IsNetworkOrder() ? HostToNet32(value) : value;
  WriteRaw(reinterpret_cast<const char*>(&v), 4);
}

void NetByteBuffer::WriteU64(uint64_t value) {
  const uint64_t v = IsNetworkOrder() ? HostToNet64(value) : value;
  WriteRaw(reinterpret_cast<const char*>(&v), 8);
}

void NetByteBuffer::WriteText(const std::string& text) { WriteRaw(text.data(), text.size()); }

void NetByteBuffer::WriteRaw(const char* bytes, size_t length) {
  char* dst = ReserveTail(length);
  if (length) std::memcpy(dst, bytes, length);
}

char* NetByteBuffer::ReserveTail(size_t length) {
  // Space already read counts as free only after a regrow. With capacity 4096, read position 1000
  // and write position 4000, asking for 200 gives 3200 > 3096, so Regrow(3200) slides the 3000
  // unread bytes to the front without allocating.
  if (ReadableSize() + length > SpaceFromReadPosition()) Regrow(ReadableSize() + length);
  char* start = storage_ + write_position_;
  write_position_ += length;
  return start;
}

void NetByteBuffer::Regrow(size_t size) {
  const size_t kept = SmallerOf(ReadableSize(), size);
  if (size > capacity_) {
    // Growing by half keeps a run of small writes from reallocating each time: from 4096, a need
    // of 5000 gives 6144, while 7000 gives exactly 7000.
    const size_t new_capacity = LargerOf(size, capacity_ * 3 / 2);
    char* fresh = new char[new_capacity];
    if (kept) std::memcpy(fresh, storage_ + read_position_, kept);
    delete[] storage_;
    storage_ = fresh;
    capacity_ = new_capacity;
  } else if (kept) {
    // The source and target overlap when fewer bytes were read than are kept, hence memmove.
    std::memmove(storage_, storage_ + read_position_, kept);
  }
  read_position_ = 0;
  write_position_ = kept;
  ++version_;
}

bool NetByteBuffer::Skip(size_t length) {
  if (length > ReadableSize()) return false;
  read_position_ += length;
  return true;
}

void NetByteBuffer::Reset() {
  if (capacity_) std::memset(storage_, 0, capacity_);
  read_position_ = 0;
  write_position_ = 0;
  ++version_;
}

// Rewinding works because reads only advance the position and leave the bytes in place; once the
// version changes, the saved offset no longer points at the same data.
bool NetByteBuffer::RestorePosition(const BufferPosition& position) {
  if (position.version != version_) return false;
  // A saved position never lies past what has been written since.
  if (position.read_position > write_position_) return false;
  read_position_ = position.read_position;
  return true;
}
