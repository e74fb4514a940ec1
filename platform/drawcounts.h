#pragma once
// Counts of the pictures a program's video panes drew, for a bench that sets
// the running program beside other clients: a small file of 64-bit counters,
// one slot per pane, mapped into memory by the program and by the bench, so
// the bench reads them whenever it likes without asking the program (which
// may be busy or stopped). The program counts only when $VYR_DRAW_COUNTS
// names that file; unset, nothing is mapped or counted. Any thread.
#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

struct DrawCountSlot {
  std::atomic<uint64_t> drawn{0};      // new pictures drawn
  std::atomic<uint64_t> unchanged{0};  // of those, the same as the one before in PictureRowsHash
};
static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counters are shared between processes");

class DrawCounts {
 public:
  static constexpr int kSlots = 64;

  // Maps the file at path, made (0600) or grown to hold the slots; ok() is
  // false when it could not.
  explicit DrawCounts(const std::string& path);
  ~DrawCounts();
  DrawCounts(const DrawCounts&) = delete;
  DrawCounts& operator=(const DrawCounts&) = delete;

  bool ok() const { return slots_ != nullptr; }
  // Slot i (0 <= i < kSlots); null when not mapped or out of range.
  DrawCountSlot* Slot(int i) const;

  // This process's counts: those of $VYR_DRAW_COUNTS, mapped on the first
  // call and kept to the end; null when unset, empty or not mappable.
  static DrawCounts* OfProcess();

 private:
  DrawCountSlot* slots_ = nullptr;
};

// Rows of a picture that PictureRowsHash reads, spread evenly over it, so a
// picture that moves anywhere but a thin band changes the hash.
constexpr int kPictureHashRows = 8;

// A hash of kPictureHashRows rows of a BGRA picture (width pixels of 4 bytes,
// rows stride bytes apart); 0 for an empty picture.
uint64_t PictureRowsHash(const uint8_t* pixels, int width, int height, int stride);

}  // namespace platform
