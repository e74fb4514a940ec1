/*
 * Keeps bytes in one heap block and tracks the unread part with an offset and a length, so reading
 * moves the offset and appending extends the length without shifting data each time. Writing first
 * uses the room behind the data, then slides the data to the front, then moves to a larger block,
 * and at the maximum drops the data and starts again with a new block. Pointers into the storage
 * are therefore good only until the next write, slide or release, unless the buffer is locked.
 * Guard bytes follow the usable area and are not part of the size fields.
 */
#include "linebuffer.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "debugtrace.h"
#include "platform/secrets.h"

namespace {
// Guard bytes behind the usable storage; CheckValid finds writes past the end.
constexpr int kGuardBytes = 4;
constexpr unsigned char kGuardValue = 0xFD;

// Returns null when memory is short. The guard sits right behind the usable bytes, so its position
// depends on m_cbBuf matching the size given here.
unsigned char* AllocStorage(int usable) {
  unsigned char* p = new (std::nothrow) unsigned char[static_cast<size_t>(usable) + kGuardBytes];
  if (p != nullptr) {
    memset(p + usable, kGuardValue, kGuardBytes);
  }
  return p;
}
}  // namespace

CLineBuffer::CLineBuffer()
    : m_pBuf(nullptr), m_cbBuf(0), m_cbMaxBuf(0), m_nHead(0), m_nData(0), m_bLock(false), m_dwUserData(0) {}

CLineBuffer::~CLineBuffer() { ReleaseStorage(); }

void CLineBuffer::ReleaseStorage() {
  delete[] m_pBuf;
  m_pBuf = nullptr;
  m_cbBuf = 0;
  m_cbMaxBuf = 0;
  m_nHead = 0;
  m_nData = 0;
}

// Works only on a buffer without storage, so EmptyEx must come first when one is to be re-armed.
// The fields are cleared before the allocation, and a failure therefore leaves a consistent bare
// buffer.
int CLineBuffer::SetBufferSize(unsigned nInitSize, unsigned nMaxSize) {
  CDT_ASSERT(!m_bLock);
  if (m_pBuf != nullptr) {
    CDT_ASSERT(m_pBuf == nullptr);
    return -1;
  }
  m_cbBuf = 0;
  m_cbMaxBuf = 0;
  m_nHead = 0;
  m_nData = 0;
  m_bLock = false;
  // Sizes are kept in signed 32-bit fields; larger requests cannot be held.
  unsigned char* p = nInitSize <= static_cast<unsigned>(INT_MAX - kGuardBytes)
                         ? AllocStorage(static_cast<int>(nInitSize))
                         : nullptr;
  if (p == nullptr) {
    CDT_TRACE(3)("fail CLineBuffer::SetBufferSize,nInitSize=%d", static_cast<int>(nInitSize));
    return -1;
  }
  // A maximum below the initial size is raised to it, which keeps m_cbBuf <= m_cbMaxBuf for the
  // growth arithmetic in Write.
  unsigned maxSize = nMaxSize > nInitSize ? nMaxSize : nInitSize;
  if (maxSize > static_cast<unsigned>(INT_MAX)) {
    maxSize = INT_MAX;
  }
  m_pBuf = p;
  m_cbBuf = static_cast<int>(nInitSize);
  m_cbMaxBuf = static_cast<int>(maxSize);
  return 0;
}

int CLineBuffer::Write(const char* text) {
  if (text == nullptr || text[0] == '\0') {
    return 0;
  }
  size_t len = strlen(text);
  return Write(text, len > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(len));
}

int CLineBuffer::Write(const void* p, int count) {
  if (p == nullptr || count <= 0) {
    CDT_ASSERT(p != nullptr && count > 0);
    return 0;
  }
  // The first write arms the buffer with the default sizes. A failed allocation shows as m_pBuf
  // still being null.
  if (m_pBuf == nullptr) {
    CDT_ASSERT(!m_bLock);
    SetBufferSize(kFirstSize, kDefaultMax);
    if (m_pBuf == nullptr) {
      return 0;
    }
  }
  if (m_bLock) {
    // The storage must not move: fill the tail room only.
    int room = m_cbBuf - m_nHead - m_nData;
    CDT_ASSERT(room >= 0);
    int take = count < room ? count : room;
    if (take > 0) {
      memcpy(m_pBuf + m_nHead + m_nData, p, static_cast<size_t>(take));
      m_nData += take;
    }
    return take > 0 ? take : 0;
  }
  // The sum is made in 64 bits because two large int values could overflow. The consumed head is
  // left out of it, since that space can be won back by sliding.
  int64_t needed = static_cast<int64_t>(m_nData) + count;
  if (needed > m_cbBuf) {
    if (needed > m_cbMaxBuf) {
      CDT_TRACE(3)("box overflow,name=[%s],m_cbMaxBuf=%d,m_nData=%d,cbData=%d", m_strName.c_str(), m_cbMaxBuf,
                   m_nData, count);
      // The held bytes as text, from the start of the storage, never beyond the
      // data; they may be a request or reply, so secrets are masked.
      CStringEx held(reinterpret_cast<const char*>(m_pBuf), m_nHead + m_nData);
      CDT_TRACE(3)("%s", platform::MaskSecrets(held.c_str()).c_str());
#ifndef NDEBUG
      fprintf(stderr, "box overflow,name=[%s],m_cbMaxBuf=%d,m_nData=%d,cbData=%d \n", m_strName.c_str(), m_cbMaxBuf,
              m_nData, count);
#endif
      // The new block gets its full size at once, as initial size and maximum are the same. With
      // the default maximum of 524,288 that is 1,048,576 bytes. The bytes of the current call are
      // not stored either.
      int c = m_cbMaxBuf > kOverflowCap ? kOverflowCap : m_cbMaxBuf;
      EmptyEx();
      SetBufferSize(2u * static_cast<unsigned>(c), 2u * static_cast<unsigned>(c));
      return 0;
    }
    // Rounds up to whole steps: 2,000 bytes held plus 100 new ones need 2,100, which gives a block
    // of 8,192. The cap below may leave a size that is not a multiple of the step.
    int64_t newSize = (needed + kGrowStep - 1) / kGrowStep * kGrowStep;
    if (newSize > m_cbMaxBuf) {
      newSize = m_cbMaxBuf;
    }
    unsigned char* grown = AllocStorage(static_cast<int>(newSize));
    if (grown == nullptr) {
      CDT_TRACE(3)("fail new BYTE[%d]", static_cast<int>(newSize));
      return 0;
    }
    // Only the unread bytes move, to offset 0, so growing also reclaims the head.
    memcpy(grown, m_pBuf + m_nHead, static_cast<size_t>(m_nData));
    delete[] m_pBuf;
    m_pBuf = grown;
    m_cbBuf = static_cast<int>(newSize);
    m_nHead = 0;
  }
  // The total fits but the tail may not: with 2,048 usable bytes, head 1,500 and 400 unread, 148
  // bytes are left at the tail, so a write of 200 slides the data first. The ranges can overlap,
  // hence memmove.
  if (m_cbBuf - m_nHead - m_nData < count) {
    CDT_ASSERT(m_nHead + m_nData <= m_cbBuf);
    memmove(m_pBuf, m_pBuf + m_nHead, static_cast<size_t>(m_nData));
    m_nHead = 0;
  }
  memcpy(m_pBuf + m_nHead + m_nData, p, static_cast<size_t>(count));
  m_nData += count;
  return count;
}

int CLineBuffer::WriteByte(unsigned char b) {
  if (m_pBuf == nullptr) {
    CDT_ASSERT(m_pBuf != nullptr);
    return 0;
  }
  // The common case stores in place and also works while locked. Without tail room Write decides
  // whether to slide, grow or refuse.
  if (m_nHead + m_nData < m_cbBuf) {
    m_pBuf[m_nHead + m_nData] = b;
    m_nData++;
    return 1;
  }
  return Write(&b, 1);
}

int CLineBuffer::GetTailFreeSize() {
  int n = m_cbBuf - m_nHead - m_nData;
  if (n < 0) {
    CDT_ASSERT(n >= 0);
    return 0;
  }
  return n;
}

int CLineBuffer::WriteDirect(int n) {
  // Checks against the end of the storage, not the free total, because the caller has already
  // filled the bytes behind the data.
  if (n < 0 || static_cast<int64_t>(m_nHead) + m_nData + n > m_cbBuf) {
    CDT_ASSERT(n >= 0 && static_cast<int64_t>(m_nHead) + m_nData + n <= m_cbBuf);
    return -1;
  }
  m_nData += n;
  return 0;
}

unsigned char* CLineBuffer::GetDataPointer() const {
  CDT_ASSERT(m_pBuf != nullptr);
  if (m_pBuf == nullptr) {
    return nullptr;
  }
  return m_pBuf + m_nHead;
}

int CLineBuffer::GetFreeSize() {
  if (m_cbBuf < m_nData) {
    CDT_ASSERT(m_cbBuf >= m_nData);
    return 0;
  }
  return m_cbBuf - m_nData;
}

int CLineBuffer::Eat(int n) {
  CDT_ASSERT(m_pBuf != nullptr);
  if (n < 0 || n > m_nData) {
    CDT_ASSERT(n >= 0 && n <= m_nData);
    return -1;
  }
  m_nHead += n;
  m_nData -= n;
  // Resetting the head on empty gives the next write the whole storage without a slide.
  if (m_nData == 0) {
    m_nHead = 0;
  }
  return 0;
}

int CLineBuffer::ReverseEat(int n) {
  if (n < 0) {
    CDT_ASSERT(n >= 0);
    return -1;
  }
  if (n > m_nData) {
    return -1;
  }
  // The dropped bytes stay in the storage untouched, which MakeSureEndWithNull relies on.
  m_nData -= n;
  if (m_nData == 0) {
    m_nHead = 0;
  }
  return 0;
}

void CLineBuffer::MoveToHead() {
  if (m_pBuf == nullptr || m_nHead <= 0) {
    return;
  }
  memmove(m_pBuf, m_pBuf + m_nHead, static_cast<size_t>(m_nData));
  m_nHead = 0;
}

void CLineBuffer::Empty() {
  CDT_ASSERT(!m_bLock);
  m_nHead = 0;
  m_nData = 0;
}

void CLineBuffer::EmptyEx() {
  CDT_ASSERT(!m_bLock);
  ReleaseStorage();
}

// The data length stays 0 afterwards. The caller fills the bytes and then commits them with
// WriteDirect.
int CLineBuffer::PrepareBuf(unsigned n, bool zero) {
  Empty();
  int result = 0;
  if (static_cast<unsigned>(GetFreeSize()) < n) {
    EmptyEx();
    result = SetBufferSize(n, kDefaultMax);
  }
  if (result == 0 && n > 0 && zero) {
    memset(GetDataPointer(), 0, n);
  }
  return result;
}

// Lets the data be read as a C string. A zero that already ends the data is accepted and remains
// counted. An added one is overwritten by the next append, and adding it can move the storage, so
// fetch the data pointer after this call.
int CLineBuffer::MakeSureEndWithNull() {
  if (m_nData >= 1 && m_pBuf[m_nHead + m_nData - 1] == 0) {
    return 0;
  }
  if (WriteByte(0) == 1) {
    ReverseEat(1);  // the zero stays behind the data, uncounted
    return 0;
  }
  CDT_ASSERT(false);
  return -1;
}

int CLineBuffer::CheckValid() {
  if (m_pBuf == nullptr) {
    return 0;
  }
  // The guard is found from the start of the storage, not from the head, so consumed bytes do not
  // matter.
  for (int i = 0; i < kGuardBytes; i++) {
    if (m_pBuf[m_cbBuf + i] != kGuardValue) {
      CDT_ASSERT(false);
      return -1;
    }
  }
  return 0;
}

int CLineBuffer::Test() {
  CLineBuffer buf;
  // The fifth integer needs 20 bytes, which rounds to 8,192 and is capped at 400, exactly the room
  // for 100 integers of 4 bytes.
  buf.SetBufferSize(16, 400);
  for (int32_t i = 0; i < 100; i++) {
    buf.Write(&i, sizeof(i));
  }
  for (int i = 0; i < 100; i++) {
    int32_t value = 0;
    memcpy(&value, buf.GetDataPointer(), sizeof(value));
    buf.Eat(sizeof(value));
    CDT_TRACE(5)("value[%04d]=%4d", i, value);
  }
  return -1;
}
