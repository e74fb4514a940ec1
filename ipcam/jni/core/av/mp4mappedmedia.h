#pragma once
// Where a recording's samples go: file space reserved ahead in large steps
// (zero-filled by the file system) and written through a shared mapping, so a
// sample costs a copy and no system call. Pages of a shared file mapping stay
// in the page cache when the process dies, so every sample put here is in the
// file as soon as Put returns, like a write(2) would leave it. A killed
// writer leaves zeros behind its last sample, up to the reserved end; the
// repair stops at the first all-zero sample header and cuts the file there.
// Where the file system cannot reserve or map, samples go out with pwritev.
// Used under its writer's lock.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace MP4 {

class CMP4MappedMedia {
 public:
  CMP4MappedMedia() = default;
  // Unmaps; the file keeps whatever tail was reserved (see Trim).
  ~CMP4MappedMedia();
  CMP4MappedMedia(const CMP4MappedMedia&) = delete;
  CMP4MappedMedia& operator=(const CMP4MappedMedia&) = delete;

  // Starts on the empty file fd (not owned), before anything is written to
  // it: reserves the first step and faults its first huge page in, so the
  // header written next through stdio lands in that page rather than in a
  // small one that would keep the first 2 MiB on small pages. Nothing is
  // reserved at or past limit.
  void Start(int fd, int64_t limit);
  // Puts parts (at most 4), one after the other, at pos. parts[0] is stored
  // last and, when it is 8 bytes, in one store: a sample header is never in
  // the file before the bytes it announces. 0, or -1 (traced) when the space
  // could not be reserved (file system full, file-size limit) or written; the
  // sample is then not in the file: no header announces it, and the file
  // ends where it ended before.
  int Put(int64_t pos, const iovec* parts, int count);
  // Unmaps and cuts the file at end, dropping the reserved tail. 0, or -1
  // when the file could not be cut. The next Put maps again.
  int Trim(int64_t end);

 private:
  // Makes sure the file holds allocated space up to end.
  bool Reserve(int64_t end);
  // Makes sure the mapping covers [pos, end).
  bool Map(int64_t pos, int64_t end);
  void Unmap();
  int PutDirect(int64_t pos, const iovec* parts, int count);

  int m_fd = -1;
  int64_t m_nLimit = 0;
  int64_t m_nReserved = 0;  // space is allocated up to here, and the file is at least this long
  bool m_bDirect = false;   // the file system cannot reserve or map: pwritev
  uint8_t* m_pMap = nullptr;
  int64_t m_nMapPos = 0;  // file offset of m_pMap[0], on 2 MiB
  size_t m_nMapLen = 0;
};

}  // namespace MP4
