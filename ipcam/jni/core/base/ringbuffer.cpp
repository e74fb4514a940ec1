/*
 * Moves bytes through a write and a read position that both wrap at the capacity. Equal positions
 * mean empty, so Write keeps at least one byte free. Create has to succeed before data can be
 * stored, and again after a write that did not fit.
 */
#include "ringbuffer.h"

#include <cstring>
#include <new>

CRingBuffer::CRingBuffer() : m_nSize(0), m_pData(nullptr), m_nWritePos(0), m_nReadPos(0) {}

CRingBuffer::~CRingBuffer() { Free(); }

int CRingBuffer::Create(unsigned n) {
  if (n == 0) {
    return -1;
  }
  Free();
  m_pData = new (std::nothrow) unsigned char[n];
  if (m_pData == nullptr) {
    return -1;
  }
  memset(m_pData, 0, n);
  m_nSize = n;
  return 0;
}

void CRingBuffer::Free() {
  delete[] m_pData;
  m_pData = nullptr;
  m_nSize = 0;
  m_nWritePos = 0;
  m_nReadPos = 0;
}

int CRingBuffer::GetDataLength() const {
  if (m_pData == nullptr || m_nSize == 0) {
    return 0;
  }
  // With capacity 8, write position 2 and read position 6, the wrapped case gives 8 - 6 + 2 = 4
  // bytes.
  uint32_t n = m_nWritePos >= m_nReadPos ? m_nWritePos - m_nReadPos : m_nSize - m_nReadPos + m_nWritePos;
  return static_cast<int>(n);
}

unsigned CRingBuffer::GetFreeSize() const {
  if (m_pData == nullptr) {
    return 0;
  }
  return m_nSize - static_cast<uint32_t>(GetDataLength());
}

void CRingBuffer::CopyIn(const unsigned char* src, unsigned n, uint32_t& pos) {
  // The sum is 64-bit so that a large n cannot wrap it. Data ending exactly at the capacity takes
  // the split path, which copies 0 bytes at the start and sets pos to 0.
  if (static_cast<uint64_t>(n) + pos < m_nSize) {
    memcpy(m_pData + pos, src, n);
    pos += n;
    return;
  }
  uint32_t first = m_nSize - pos;
  memcpy(m_pData + pos, src, first);
  memcpy(m_pData, src + first, n - first);
  pos = n - first;
}

void CRingBuffer::CopyOut(unsigned char* dst, unsigned n, uint32_t& pos) {
  if (static_cast<uint64_t>(n) + pos < m_nSize) {
    memcpy(dst, m_pData + pos, n);
    pos += n;
    return;
  }
  uint32_t first = m_nSize - pos;
  memcpy(dst, m_pData + pos, first);
  memcpy(dst + first, m_pData, n - first);
  pos = n - first;
}

int CRingBuffer::Read(void* dst, unsigned n, unsigned* done) {
  if (static_cast<unsigned>(GetDataLength()) < n || (dst == nullptr && n > 0)) {
    return -1;
  }
  if (n > 0) {
    CopyOut(static_cast<unsigned char*>(dst), n, m_nReadPos);
  }
  if (done != nullptr) {
    *done = n;
  }
  return 0;
}

int CRingBuffer::Write(const void* src, unsigned n, unsigned* done) {
  if (done != nullptr) {
    *done = 0;
  }
  if (src == nullptr && n > 0) {
    return -1;  // nothing to copy from; the ring is left as it is
  }
  // An empty ring of 8 accepts 7 bytes but not 8, which would make the positions equal and look
  // empty.
  if (n >= GetFreeSize()) {
    Free();
    return -1;
  }
  if (n > 0) {
    CopyIn(static_cast<const unsigned char*>(src), n, m_nWritePos);
  }
  if (done != nullptr) {
    *done = n;
  }
  return 0;
}
