#pragma once
// COsRingBuffer: a byte ring with raw and length-prefixed record access and
// counters of its own use. It never becomes completely full (a buffer of N
// bytes holds at most N - 1), so equal positions mean empty. No lock of its
// own: users lock around it. A failure leaves both positions unchanged.
#include <cstdint>

namespace kxnet {

enum RingStat : int {
  kRingReadErrors = 0,
  kRingWriteErrors = 1,
  kRingWriteSize = 2,
  kRingReadSize = 3,
  kRingReadTimes = 4,
  kRingWriteTimes = 5,
  kRingStatCount = 6,
};

class COsRingBuffer {
 public:
  COsRingBuffer() = default;
  virtual ~COsRingBuffer();
  COsRingBuffer(const COsRingBuffer&) = delete;
  COsRingBuffer& operator=(const COsRingBuffer&) = delete;

  // Capacity 0 does nothing; otherwise fresh zeroed storage, positions and
  // counters 0. -1 when the storage cannot be allocated.
  int Create(uint32_t capacity);
  void Free();

  uint32_t GetCapacity() const { return m_size; }
  uint32_t GetReadable() const;
  uint32_t GetFree() const;

  // Raw bytes: all or nothing. 0 or -1.
  int Write(const void* data, uint32_t length, uint32_t* written);
  int Read(void* buffer, uint32_t length, uint32_t* read);

  // Records: a 4-byte length (machine order), the payload, padding to 4;
  // stored length ((length + 3) & ~3) + 4. 0 or -1.
  int WriteRecord(const void* data, uint32_t length, uint32_t* stored);
  // buffer holds capacity bytes; it must take the payload rounded up to 4,
  // else the read fails (-1, counted as a read error) and the record stays.
  int ReadRecord(void* buffer, uint32_t capacity, uint32_t* length);

  void AddStat(int type, uint64_t amount);
  uint64_t GetStat(int type) const;
  void PrintStats() const;

  uint32_t ReadPos() const { return m_readPos; }
  uint32_t WritePos() const { return m_writePos; }

 private:
  void CopyIn(uint32_t at, const void* data, uint32_t length);
  void CopyOut(uint32_t at, void* buffer, uint32_t length) const;
  uint32_t Advance(uint32_t at, uint64_t by) const;

  uint32_t m_size = 0;
  uint8_t* m_data = nullptr;  // owned
  uint32_t m_writePos = 0;
  uint32_t m_readPos = 0;
  uint64_t m_stats[kRingStatCount] = {};
};

}  // namespace kxnet
