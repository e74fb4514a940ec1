#include "picturememory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kLarge = CPictureMemory::kLargePage;

// Buffers below a large page come from the allocator, larger ones are
// mappings that start on a large-page boundary; every byte asked for is
// writable, and a buffer grows but never shrinks.
TEST(PictureMemory, SizesAlignmentAndGrowth) {
  struct Case {
    size_t bytes;
    bool mapped;
  } cases[] = {
      {64, false},
      {480 * 4 * 270, false},   // a pane
      {kLarge - 1, false},
      {kLarge, true},
      {kLarge + 12345, true},     // its last large page stays on small pages
      {7680u * 1080u, true},      // 1080p BGRA
      {3 * kLarge + 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    CPictureMemory m;
    ASSERT_TRUE(m.Reserve(c.bytes));
    ASSERT_NE(m.Data(), nullptr);
    EXPECT_EQ(m.Size(), c.bytes);
    EXPECT_EQ(m.Mapped(), c.mapped);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.Data()) % (c.mapped ? kLarge : 64), 0u);
    std::memset(m.Data(), 0x5A, c.bytes);
    EXPECT_EQ(m.Data()[c.bytes - 1], 0x5A);

    uint8_t* const before = m.Data();
    ASSERT_TRUE(m.Reserve(c.bytes / 2));
    EXPECT_EQ(m.Data(), before) << "a smaller picture reuses the buffer";
    EXPECT_EQ(m.Size(), c.bytes);
  }
}

// Growing from small to mapped and back after a release: each step gives
// a whole, usable buffer and the old one is gone.
TEST(PictureMemory, GrowReleaseAndReuse) {
  CPictureMemory m;
  EXPECT_EQ(m.Data(), nullptr);
  ASSERT_TRUE(m.Reserve(1000));
  EXPECT_FALSE(m.Mapped());
  ASSERT_TRUE(m.Reserve(5 * kLarge));
  EXPECT_TRUE(m.Mapped());
  std::memset(m.Data(), 1, 5 * kLarge);
  m.Release();
  EXPECT_EQ(m.Data(), nullptr);
  EXPECT_EQ(m.Size(), 0u);
  EXPECT_FALSE(m.Mapped());
  ASSERT_TRUE(m.Reserve(100));
  EXPECT_FALSE(m.Mapped());
  m.Release();
  m.Release();
}

}  // namespace
