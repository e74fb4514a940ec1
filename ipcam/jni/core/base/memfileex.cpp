/*
 * Gathers bytes in a preallocated block and passes them to a file descriptor on request. Alloc and
 * Open are independent, but both must have succeeded before collected bytes can reach a file.
 * Destruction releases the block without flushing, so the owner flushes first if the bytes matter.
 */
#include "memfileex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <new>

#include "debugtrace.h"

CMemFileEx::CMemFileEx() : m_pBuf(nullptr), m_cbBuf(0), m_nPos(0), m_fd(-1) {}

CMemFileEx::~CMemFileEx() {
  EmptyEx();
  if (m_fd >= 0) {
    close(m_fd);
  }
}

int CMemFileEx::Alloc(int n) {
  if (m_pBuf != nullptr) {
    CDT_TRACE(3)("m_pBuf is NOT null,fail Alloc");
    CDT_ASSERT(m_pBuf == nullptr);
    return -1;
  }
  m_cbBuf = 0;
  m_nPos = 0;
  // A size of zero or less returns 0 but leaves no block, so later writes are refused.
  if (n <= 0) {
    CDT_ASSERT(n > 0);
    return 0;
  }
  m_pBuf = new (std::nothrow) unsigned char[static_cast<size_t>(n)];
  if (m_pBuf == nullptr) {
    CDT_TRACE(3)("fail CMemFileEx::Alloc,n=%d", n);
    return -1;
  }
  memset(m_pBuf, 0, static_cast<size_t>(n));
  m_cbBuf = n;
  return 0;
}

int CMemFileEx::Open(const CStringEx& name, unsigned flags) {
  // An open file is kept and the call reports 0; the new name is not tried.
  if (m_fd >= 0) {
    CDT_ASSERT(m_fd < 0);
    return 0;
  }
  int oflags = O_CLOEXEC;
  // Read-write is tested before write, so it wins when both flags are given. modeRead is 0 and is
  // simply the default.
  if (flags & modeReadWrite) {
    oflags |= O_RDWR;
  } else if (flags & modeWrite) {
    oflags |= O_WRONLY;
  } else {
    oflags |= O_RDONLY;
  }
  if (flags & modeCreate) {
    oflags |= O_CREAT;
    if (!(flags & modeNoTruncate)) {
      oflags |= O_TRUNC;
    }
  }
  if (name.IsEmpty()) {
    return 0;
  }
  m_fd = open(name.c_str(), oflags, 0644);
  return m_fd >= 0 ? 1 : 0;
}

int CMemFileEx::Write(const void* src, int n) {
  // All or nothing: bytes that do not fit are refused whole. The 64-bit sum keeps a large n from
  // overflowing.
  if (m_pBuf == nullptr || n < 0 || (src == nullptr && n > 0) ||
      static_cast<int64_t>(m_nPos) + n > m_cbBuf) {
    CDT_TRACE(3)("CMemFileEx::Write fail,m_pBuf=0x%" PRIxPTR ",m_nPos=%d,cbBuf=%d,m_cbBuf=%d",
                 reinterpret_cast<uintptr_t>(m_pBuf), m_nPos, n, m_cbBuf);
    CDT_ASSERT(false);
    return 0;
  }
  if (n > 0) {
    memcpy(m_pBuf + m_nPos, src, static_cast<size_t>(n));
    m_nPos += n;
  }
  return n;
}

int CMemFileEx::FlushAndReset() {
  CDT_TRACE(5)("FlushAndReset(),m_nPos=%d", m_nPos);
  int done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped. With nothing
  // collected it is skipped and the result is 0.
  while (done < m_nPos) {
    ssize_t w = m_fd >= 0 ? write(m_fd, m_pBuf + done, static_cast<size_t>(m_nPos - done)) : -1;
    if (w < 0 && errno == EINTR) {
      continue;
    }
    if (w <= 0) {
      // Keep what the file did not take, so that a later flush can retry.
      CDT_TRACE(3)("FlushAndReset fail,fd=%d,written=%d,m_nPos=%d", m_fd, done, m_nPos);
      // If 60 of 100 bytes were written, the other 40 move to the front and m_nPos becomes 40, so
      // a retry does not repeat the first 60.
      memmove(m_pBuf, m_pBuf + done, static_cast<size_t>(m_nPos - done));
      m_nPos -= done;
      return -1;
    }
    done += static_cast<int>(w);
  }
  m_nPos = 0;
  return 0;
}

void CMemFileEx::EmptyEx() {
  delete[] m_pBuf;
  m_pBuf = nullptr;
  m_cbBuf = 0;
  m_nPos = 0;
}

unsigned char* CMemFileEx::GetDataPointer() {
  CDT_ASSERT(m_pBuf != nullptr);
  return m_pBuf;
}

int CMemFileEx::GetDataLength() {
  CDT_ASSERT(m_pBuf != nullptr);
  return m_nPos;
}
