/*
 * Moves bytes through a fixed block of storage with a read and a write position that wrap at its
 * end. Raw and record calls check the space or the content first, then copy in up to two pieces,
 * and move the position last, so a refused call leaves the data as it was. Both kinds share the
 * positions and counters, so a reader must take data out the way it was put in.
 */
#include "osringbuffer.h"

#include <cstdlib>
#include <cstring>

#include "kxtrace.h"

namespace kxnet {

namespace {
// A 5-byte payload is padded to 8 and takes 12 bytes with its prefix. The sum is 64-bit so that a
// length near the 32-bit limit cannot wrap to a small one.
uint64_t StoredLength(uint64_t length) { return ((length + 3) & ~uint64_t{3}) + 4; }
}  // namespace

COsRingBuffer::~COsRingBuffer() { free(m_data); }

int COsRingBuffer::Create(uint32_t capacity) {
  if (capacity == 0) return 0;
  // The old storage goes before the new is requested, so a failed allocation leaves an empty ring
  // of capacity 0.
  free(m_data);
  m_data = static_cast<uint8_t*>(calloc(capacity, 1));
  m_size = m_data != nullptr ? capacity : 0;
  m_readPos = m_writePos = 0;
  memset(m_stats, 0, sizeof m_stats);
  return m_data != nullptr ? 0 : -1;
}

void COsRingBuffer::Free() {
  free(m_data);
  m_data = nullptr;
  m_size = m_readPos = m_writePos = 0;
  memset(m_stats, 0, sizeof m_stats);
}

uint32_t COsRingBuffer::GetReadable() const {
  if (m_data == nullptr || m_writePos == m_readPos) return 0;
  if (m_writePos > m_readPos) return m_writePos - m_readPos;
  return m_size - m_readPos + m_writePos;
}

uint32_t COsRingBuffer::GetFree() const {
  if (m_data == nullptr) return 0;
  if (m_writePos == m_readPos) return m_size;
  // With size 8, write position 3 and read position 6, 5 bytes are readable and 3 free; a write of
  // 2 fits and one of 3 is refused.
  if (m_writePos > m_readPos) return m_size + m_readPos - m_writePos;
  return m_readPos - m_writePos;
}

uint32_t COsRingBuffer::Advance(uint32_t at, uint64_t by) const {
  return static_cast<uint32_t>((at + by) % m_size);
}

// Copies with the wrap rule: up to the storage's end, the rest from its start.
void COsRingBuffer::CopyIn(uint32_t at, const void* data, uint32_t length) {
  uint32_t tail = m_size - at;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A length equal to the tail takes the other branch, whose second copy is then 0 bytes.
  if (length < tail) {
    memcpy(m_data + at, p, length);
  } else {
    memcpy(m_data + at, p, tail);
    memcpy(m_data, p + tail, length - tail);
  }
}

void COsRingBuffer::CopyOut(uint32_t at, void* buffer, uint32_t length) const {
  uint32_t tail = m_size - at;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  if (length < tail) {
    memcpy(p, m_data + at, length);
  } else {
    memcpy(p, m_data + at, tail);
    memcpy(p + tail, m_data, length - tail);
  }
}

int COsRingBuffer::Write(const void* data, uint32_t length, uint32_t* written) {
  AddStat(kRingWriteTimes, 1);
  // Filling the last free byte would make the positions equal, which means empty, hence >=.
  // Without storage GetFree is 0 and even a zero length is refused, so Advance never divides by
  // zero.
  if (length >= GetFree() || (data == nullptr && length > 0)) {
    AddStat(kRingWriteErrors, 1);
    return -1;
  }
  if (length > 0) CopyIn(m_writePos, data, length);
  m_writePos = Advance(m_writePos, length);
  if (written != nullptr) *written = length;
  AddStat(kRingWriteSize, length);
  return 0;
}

int COsRingBuffer::Read(void* buffer, uint32_t length, uint32_t* read) {
  AddStat(kRingReadTimes, 1);
  if (GetReadable() < length || (buffer == nullptr && length > 0)) {
    AddStat(kRingReadErrors, 1);
    return -1;
  }
  if (length > 0) CopyOut(m_readPos, buffer, length);
  // A zero-length read succeeds without storage, where Advance would divide by a size of 0.
  m_readPos = m_data != nullptr ? Advance(m_readPos, length) : 0;
  if (read != nullptr) *read = length;
  AddStat(kRingReadSize, length);
  return 0;
}

int COsRingBuffer::WriteRecord(const void* data, uint32_t length, uint32_t* stored) {
  if (length == 0) {
    AddStat(kRingWriteErrors, 1);
    KX_TRACE(kTraceWarn)("RB WR_ERR : ulDataLen=%d.", static_cast<int>(length));
    return -1;
  }
  AddStat(kRingWriteTimes, 1);
  uint64_t full = StoredLength(length);
  // Testing the full stored length once covers both the prefix and the payload copy; either may
  // wrap.
  if (data == nullptr || full >= GetFree()) {
    AddStat(kRingWriteErrors, 1);
    return -1;
  }
  uint32_t word = length;
  CopyIn(m_writePos, &word, 4);
  // Only the payload is copied: the padding keeps what the storage held.
  CopyIn(Advance(m_writePos, 4), data, length);
  m_writePos = Advance(m_writePos, full);
  if (stored != nullptr) *stored = static_cast<uint32_t>(full);
  AddStat(kRingWriteSize, full);
  return 0;
}

int COsRingBuffer::ReadRecord(void* buffer, uint32_t capacity, uint32_t* length) {
  AddStat(kRingReadTimes, 1);
  uint32_t readable = GetReadable();
  // An empty ring counts as a read but not as a read error, so polling leaves the error counter
  // alone.
  if (readable == 0) return -1;
  uint32_t word = 0;
  if (readable >= 4) CopyOut(m_readPos, &word, 4);
  uint64_t full = StoredLength(word);
  // The prefix is checked against the size and the readable bytes before use, since raw writes can
  // put any value there.
  if (readable < 4 || full > m_size || full > readable) {
    KX_TRACE(kTraceInfo)(
        "RB RD_Error: ulMaxReadSize=%d, ulReadSize=%d, m_ulReadPos=%d, m_ulWritePos=%d, m_ulSize=%d >>\n",
        static_cast<int>(readable), static_cast<int>(full), static_cast<int>(m_readPos),
        static_cast<int>(m_writePos), static_cast<int>(m_size));
    AddStat(kRingReadErrors, 1);
    return -1;
  }
  // The padding is copied out too: a 5-byte payload needs a buffer of 8, while length reports 5.
  uint32_t padded = static_cast<uint32_t>(full - 4);
  if (buffer == nullptr || capacity < padded) {
    AddStat(kRingReadErrors, 1);
    return -1;
  }
  if (length != nullptr) *length = word;
  if (padded > 0) CopyOut(Advance(m_readPos, 4), buffer, padded);
  m_readPos = Advance(m_readPos, full);
  AddStat(kRingReadSize, full);
  return 0;
}

void COsRingBuffer::AddStat(int type, uint64_t amount) {
  if (type < 0 || type >= kRingStatCount) {
    KX_TRACE(kTraceWarn)("stattype :%d out of bounds", type);
    return;
  }
  // A counter standing at the maximum restarts at 0 and this amount is not added.
  if (m_stats[type] == UINT64_MAX) {
    m_stats[type] = 0;
  } else {
    m_stats[type] += amount;
  }
}

uint64_t COsRingBuffer::GetStat(int type) const {
  return type >= 0 && type < kRingStatCount ? m_stats[type] : 0;
}

void COsRingBuffer::PrintStats() const {
  KX_TRACE(kTraceInfo)("\nTotalReadError: %llu, TotalWriteError: %llu \n",
                       static_cast<unsigned long long>(m_stats[kRingReadErrors]),
                       static_cast<unsigned long long>(m_stats[kRingWriteErrors]));
  KX_TRACE(kTraceInfo)("TotalWriteSize: %llu, TotalReadSize: %llu \n",
                       static_cast<unsigned long long>(m_stats[kRingWriteSize]),
                       static_cast<unsigned long long>(m_stats[kRingReadSize]));
  KX_TRACE(kTraceInfo)("TotalReadTimes: %llu, TotalWriteTimes: %llu \n",
                       static_cast<unsigned long long>(m_stats[kRingReadTimes]),
                       static_cast<unsigned long long>(m_stats[kRingWriteTimes]));
}

}  // namespace kxnet
