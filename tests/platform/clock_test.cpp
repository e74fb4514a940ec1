/*
 * Checks that the millisecond clock does not step back and that the 32-bit tick follows it at an
 * offset, with a settable source in place of real time.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

uint64_t g_fake = 0;
uint64_t FakeNow() { return g_fake; }

TEST(Clock, MonotonicAndTickFollowsIt) {
  uint64_t a = platform::NowMs();
  uint64_t b = platform::NowMs();
  EXPECT_LE(a, b);
  EXPECT_GE(platform::NowUs() / 1000, b);
}

TEST(Clock, Tick32WrapsWithOffset) {
  platform::SetNowMsSource(&FakeNow);
  g_fake = 1000;
  platform::SetTick32Now(0xFFFFFFF0u);
  EXPECT_EQ(platform::Tick32(), 0xFFFFFFF0u);
  // 0xFFFFFFF0 + 0x20 passes 2^32 by 0x10.
  g_fake += 0x20;
  EXPECT_EQ(platform::Tick32(), 0x10u);  // wrapped, while the 64-bit clock kept rising
  EXPECT_EQ(platform::NowMs(), 1032u);
  platform::ResetTick32Offset();
  EXPECT_EQ(platform::Tick32(), 1032u);
  platform::SetNowMsSource(nullptr);
}

}  // namespace
