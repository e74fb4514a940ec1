/*
 * Maps a file of counters shared between processes and hashes sample rows of a picture. A failed
 * open, resize or mapping leaves the slot pointer null, which Slot() and the destructor check
 * before using it.
 */
#include "platform/drawcounts.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr size_t kBytes = sizeof(DrawCountSlot) * DrawCounts::kSlots;

}  // namespace

DrawCounts::DrawCounts(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  // A longer file keeps its size and a shorter one grows with zero bytes, so added counters start
  // at 0. Touching mapped pages past the file's end would raise SIGBUS.
  const bool sized = fstat(fd, &st) == 0 && (static_cast<size_t>(st.st_size) >= kBytes || ftruncate(fd, kBytes) == 0);
  void* at = sized ? mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);  // the mapping stays
  if (at != MAP_FAILED) slots_ = static_cast<DrawCountSlot*>(at);
}

DrawCounts::~DrawCounts() {
  if (slots_ != nullptr) munmap(slots_, kBytes);
}

DrawCountSlot* DrawCounts::Slot(int i) const {
  return slots_ != nullptr && i >= 0 && i < kSlots ? slots_ + i : nullptr;
}

DrawCounts* DrawCounts::OfProcess() {
  // The initializer runs once even when first calls race, and a null result is kept, so a failed
  // mapping is not tried again.
  static DrawCounts* counts = [] {
    const char* path = std::getenv("VYR_DRAW_COUNTS");
    if (path == nullptr || *path == '\0') return static_cast<DrawCounts*>(nullptr);
    auto* made = new DrawCounts(path);  // kept to the end: panes count until the process goes
    if (made->ok()) return made;
    delete made;
    return static_cast<DrawCounts*>(nullptr);
  }();
  return counts;
}

uint64_t PictureRowsHash(const uint8_t* pixels, int width, int height, int stride) {
  if (pixels == nullptr || width <= 0 || height <= 0) return 0;
  uint64_t hash = 1469598103934665603ull;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int r = 0; r < kPictureHashRows; ++r) {
    // The middle of one of eight equal bands: height 1080 gives rows 67, 202 and so on to 1012.
    const int y = static_cast<int>((2L * r + 1) * height / (2L * kPictureHashRows));
    const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    size_t i = 0;
    for (; i + 8 <= rowBytes; i += 8) {
      uint64_t word;
      std::memcpy(&word, row + i, 8);
      hash = (hash ^ word) * 1099511628211ull;
      hash ^= hash >> 29;
    }
    for (; i < rowBytes; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
  }
  // 0 is reserved for an empty picture.
  return hash == 0 ? 1 : hash;
}

}  // namespace platform
