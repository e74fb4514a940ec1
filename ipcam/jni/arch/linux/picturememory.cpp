#include "picturememory.h"

#include <sys/mman.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

namespace {

size_t RoundUp(size_t v, size_t a) { return (v + a - 1) / a * a; }

// `bytes` (whole system pages) mapped from a large-page boundary: a larger
// mapping trimmed at both ends. Null when out of memory.
uint8_t* MapAligned(size_t bytes) {
  const size_t align = CPictureMemory::kLargePage;
  void* raw = mmap(nullptr, bytes + align, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(raw);
  uint8_t* start = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(base), align));
  const size_t head = static_cast<size_t>(start - base);
  if (head > 0) munmap(base, head);
  if (head < align) munmap(start + bytes, align - head);
#ifdef MADV_HUGEPAGE
  // Only a hint: without large pages the mapping stays ordinary memory.
  madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return start;
}

}  // namespace

bool CPictureMemory::Reserve(size_t bytes) {
  if (bytes <= m_nSize && m_pData != nullptr) return true;
  Release();
  if (bytes >= kLargePage) {
    const long page = sysconf(_SC_PAGESIZE);
    size_t mapped = RoundUp(bytes, page > 0 ? static_cast<size_t>(page) : 4096);
    // The last large page whole when that adds little (1080p: 1 %): the
    // picture's end is then not left on small pages.
    const size_t whole = RoundUp(bytes, kLargePage);
    if (whole - mapped <= mapped / 8) mapped = whole;
    m_pData = MapAligned(mapped);
    if (m_pData != nullptr) m_nMapped = mapped;
  } else {
    m_pData = static_cast<uint8_t*>(av_malloc(bytes));
  }
  if (m_pData == nullptr) return false;
  m_nSize = bytes;
  return true;
}

void CPictureMemory::Release() {
  if (m_nMapped != 0) {
    munmap(m_pData, m_nMapped);
  } else {
    av_free(m_pData);
  }
  m_pData = nullptr;
  m_nSize = 0;
  m_nMapped = 0;
}
