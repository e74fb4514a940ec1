#pragma once
// CRingBuffer: fixed-capacity circular byte queue (decoded audio between the
// decoder and the sound output). Holds at most capacity - 1 bytes. A write
// that does not fit releases the whole ring and fails; the owner recreates it.
// No locking: the owner locks.
#include <cstdint>

class CRingBuffer {
 public:
  CRingBuffer();
  virtual ~CRingBuffer();
  CRingBuffer(const CRingBuffer&) = delete;
  CRingBuffer& operator=(const CRingBuffer&) = delete;

  // n zero-filled bytes, both positions 0; anything held is dropped.
  // -1 for n = 0 (ring unchanged) or when the storage cannot be had (ring freed).
  int Create(unsigned n);
  void Free();  // releases the storage; capacity and positions become 0

  int GetSize() const { return static_cast<int>(m_nSize); }
  int GetDataLength() const;  // readable bytes
  unsigned GetFreeSize() const;  // capacity minus readable bytes; 0 without storage

  // Copies n bytes out; -1 (nothing consumed, *done untouched) when fewer
  // than n are readable or dst is null.
  int Read(void* dst, unsigned n, unsigned* done = nullptr);
  // Copies n bytes in; *done is set to 0 first. When n is not smaller than the
  // free count the ring is released and -1 returned.
  int Write(const void* src, unsigned n, unsigned* done = nullptr);
  // Drops everything readable; the storage stays.
  void Empty() { m_nReadPos = m_nWritePos; }
  void Clear() { Empty(); }

 protected:
  // Copies between the ring at pos and flat memory, wrapping; advances pos.
  void CopyIn(const unsigned char* src, unsigned n, uint32_t& pos);
  void CopyOut(unsigned char* dst, unsigned n, uint32_t& pos);

  uint32_t m_nSize;  // capacity; 0 without storage
  unsigned char* m_pData;
  uint32_t m_nWritePos;
  uint32_t m_nReadPos;
};
