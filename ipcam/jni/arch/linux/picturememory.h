#pragma once
// Memory for whole pictures that are rewritten every frame (a converted 1080p
// picture is 8 MB). From 2 MB on it is mapped on its own, starting on a 2 MB
// boundary and marked for the kernel's large pages: converting a picture then
// does not walk the page tables for every 4 KB of it, which costs as much as
// the conversion's arithmetic once the picture no longer fits the processor's
// page cache. Smaller buffers come from av_malloc. Without large pages the
// mapping works as ordinary memory. The mapping ends with the bytes asked for,
// or with the large page they end in when that adds at most an eighth, so a
// buffer commits little more memory than its pictures use.
#include <cstddef>
#include <cstdint>

class CPictureMemory {
 public:
  CPictureMemory() = default;
  ~CPictureMemory() { Release(); }
  CPictureMemory(const CPictureMemory&) = delete;
  CPictureMemory& operator=(const CPictureMemory&) = delete;

  // At least `bytes`, 64-byte aligned; the old contents are not kept when it
  // grows. False, with the buffer released, when out of memory.
  bool Reserve(size_t bytes);
  void Release();

  uint8_t* Data() const { return m_pData; }
  size_t Size() const { return m_nSize; }
  // True when the buffer is a mapping of its own (2 MB and more). For tests.
  bool Mapped() const { return m_nMapped != 0; }

  // Buffers from this size on are mapped on their own.
  static constexpr size_t kLargePage = size_t{2} << 20;

 private:
  uint8_t* m_pData = nullptr;
  size_t m_nSize = 0;
  size_t m_nMapped = 0;  // the mapping's length; 0 when from av_malloc
};
