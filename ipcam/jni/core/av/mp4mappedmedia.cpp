#include "mp4mappedmedia.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "debugtrace.h"

namespace MP4 {

namespace {

// Windows start on 2 MiB of the file and of the address space, so the kernel
// can map whole huge pages: one fault and one page-table entry per 2 MiB
// instead of per 4 KiB (first touches of small pages cost more than the copy).
constexpr int64_t kHuge = 2 << 20;
// Reserved ahead of the samples; a finished or repaired file gives back what
// it did not use.
constexpr int64_t kReserveStep = 8 << 20;
// One window holds the largest sample (24-bit length, header and prefix)
// wherever it starts in its first 2 MiB.
constexpr int64_t kWindow = 64 << 20;

int64_t Floor(int64_t v, int64_t unit) { return v / unit * unit; }

// Stores n bytes at dst; 8 bytes (a sample header) with one 64-bit store, so
// a process killed meanwhile leaves either all of them or none.
void StoreLast(uint8_t* dst, const void* src, size_t n) {
  // The bytes stored before must not move behind this store.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (n == 8) {
    uint64_t v;
    memcpy(&v, src, 8);
    memcpy(dst, &v, 8);
  } else if (n > 0) {
    memcpy(dst, src, n);
  }
}

}  // namespace

CMP4MappedMedia::~CMP4MappedMedia() { Unmap(); }

void CMP4MappedMedia::Start(int fd, int64_t limit) {
  Unmap();
  m_fd = fd;
  m_nReserved = 0;
  m_nLimit = limit;
  m_bDirect = false;
  if (Reserve(1) && Map(0, 1)) {
    volatile uint8_t first = m_pMap[0];
    (void)first;
  } else if (m_bDirect && m_nReserved > 0 && ftruncate(m_fd, 0) == 0) {
    // Reserved, but no mapping: pwritev must not leave samples in front of
    // reserved zeros.
    m_nReserved = 0;
  }
}

void CMP4MappedMedia::Unmap() {
  if (m_pMap != nullptr) munmap(m_pMap, m_nMapLen);
  m_pMap = nullptr;
  m_nMapPos = 0;
  m_nMapLen = 0;
}

int CMP4MappedMedia::Put(int64_t pos, const iovec* parts, int count) {
  if (m_fd < 0 || count <= 0 || count > 4) return -1;
  if (m_bDirect) return PutDirect(pos, parts, count);
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += static_cast<int64_t>(parts[i].iov_len);
  const int64_t end = pos + total;
  if (!Reserve(end) || !Map(pos, end)) {
    if (!m_bDirect) return -1;
    // The file system cannot reserve or map: no reserved zeros may stay
    // behind the samples that pwritev puts next.
    Unmap();
    if (ftruncate(m_fd, pos) != 0) return -1;
    m_nReserved = pos;
    return PutDirect(pos, parts, count);
  }
  uint8_t* dst = m_pMap + (pos - m_nMapPos);
  size_t at = parts[0].iov_len;
  for (int i = 1; i < count; ++i) {
    if (parts[i].iov_len > 0) memcpy(dst + at, parts[i].iov_base, parts[i].iov_len);
    at += parts[i].iov_len;
  }
  StoreLast(dst, parts[0].iov_base, parts[0].iov_len);
  return 0;
}

bool CMP4MappedMedia::Reserve(int64_t end) {
  if (end <= m_nReserved) return true;
  if (end > m_nLimit) return false;
  const int64_t ahead = std::min(Floor(end + kReserveStep, kHuge), m_nLimit);
  // A step, or when that does not fit (file system nearly full, file-size
  // limit), just this sample.
  for (int64_t want : {ahead, end}) {
    int r;
    do {
      r = fallocate(m_fd, 0, m_nReserved, want - m_nReserved);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
      m_nReserved = want;
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      m_bDirect = true;
      return false;
    }
  }
  CDT_TRACE(3)("failed to write mp4. disk full?");
  return false;
}

bool CMP4MappedMedia::Map(int64_t pos, int64_t end) {
  if (m_pMap != nullptr && pos >= m_nMapPos && end <= m_nMapPos + static_cast<int64_t>(m_nMapLen)) return true;
  Unmap();
  const int64_t start = Floor(pos, kHuge);
  // Address space with room to put the window on a 2 MiB boundary; the
  // slack around it is given back.
  const size_t span = static_cast<size_t>(kWindow + kHuge);
  void* area = mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return false;
  const uintptr_t base = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (base + kHuge - 1) & ~static_cast<uintptr_t>(kHuge - 1);
  void* p = mmap(reinterpret_cast<void*>(aligned), static_cast<size_t>(kWindow), PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_FIXED, m_fd, start);
  if (p == MAP_FAILED) {
    munmap(area, span);
    // A file system without shared writable mappings: write instead.
    m_bDirect = true;
    return false;
  }
  if (aligned > base) munmap(area, aligned - base);
  const uintptr_t tail = aligned + static_cast<uintptr_t>(kWindow);
  if (base + span > tail) munmap(reinterpret_cast<void*>(tail), base + span - tail);
  // Without it the kernel maps small pages (not an error).
  madvise(p, static_cast<size_t>(kWindow), MADV_HUGEPAGE);
  m_pMap = static_cast<uint8_t*>(p);
  m_nMapPos = start;
  m_nMapLen = static_cast<size_t>(kWindow);
  return true;
}

int CMP4MappedMedia::PutDirect(int64_t pos, const iovec* parts, int count) {
  iovec v[4];
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    v[i] = parts[i];
    total += parts[i].iov_len;
  }
  size_t done = 0;
  int first = 0;
  while (done < total) {
    ssize_t n = pwritev(m_fd, v + first, count - first, static_cast<off_t>(pos + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
    // Step past what went out; a short write resumes inside a piece.
    while (first < count && static_cast<size_t>(n) >= v[first].iov_len) n -= static_cast<ssize_t>(v[first++].iov_len);
    if (first < count) {
      v[first].iov_base = static_cast<uint8_t*>(v[first].iov_base) + n;
      v[first].iov_len -= static_cast<size_t>(n);
    }
  }
  if (done == total) return 0;
  CDT_TRACE(3)("failed to write mp4. disk full?");
  // Drop what reached the file of this sample; the file stays consistent.
  if (ftruncate(m_fd, static_cast<off_t>(pos)) != 0) CDT_TRACE(3)("truncate failed,errno=%d", errno);
  return -1;
}

int CMP4MappedMedia::Trim(int64_t end) {
  Unmap();
  if (m_fd < 0) return 0;
  if (ftruncate(m_fd, static_cast<off_t>(end)) != 0) {
    CDT_TRACE(3)("truncate failed,errno=%d", errno);
    return -1;
  }
  m_nReserved = end;
  return 0;
}

}  // namespace MP4
