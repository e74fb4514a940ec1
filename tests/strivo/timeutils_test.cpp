/*
 * Checks the clock functions built on a 32-bit millisecond tick, the comparisons that stay right
 * when that tick wraps, and the wall clock helpers. The fixture replaces the millisecond source
 * with a number the test controls, and SetTick32Now then places the tick at a chosen value. The
 * nanosecond clock has to carry on over a wrap, which it recognises by comparing successive
 * readings, so the order of the reads in a test matters. The comparison tests are plain arithmetic
 * and need no fixture.
 */
#include "timeutils.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/clock.h"

namespace {

// Time stands still unless a test adds to this, so exact differences can be expected.
std::atomic<uint64_t> g_fakeMs{1000};
uint64_t FakeNowMs() { return g_fakeMs.load(); }

// TearDown removes both the tick offset and the fake source, as they are shared by the process and
// would shift the clock for later tests.
class TimeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetNowMsSource(&FakeNowMs); }
  void TearDown() override {
    platform::ResetTick32Offset();
    platform::SetNowMsSource(nullptr);
  }
};

TEST_F(TimeUtilsTest, WrapOfTheTickKeepsTheClockRising) {
  // From 0xFFFFFFF5 it takes 11 ms to reach zero and 3 more to reach 3, hence the 14 ms expected
  // below.
  platform::SetTick32Now(0xFFFFFFF5u);
  const uint64_t before = TimeNowNs();
  platform::SetTick32Now(0x00000003u);
  const uint64_t after = TimeNowNs();
  EXPECT_GT(after, before);
  EXPECT_EQ(after - before, 14ull * 1000000ull);
  EXPECT_EQ(TimeNowMs(), 3u);  // the 32-bit view wraps with the tick
  EXPECT_EQ(TimeNowUs(), after / 1000u);
}

TEST_F(TimeUtilsTest, BackwardStepThatIsNoWrapCountsNothing) {
  platform::SetTick32Now(0x80000000u);
  const uint64_t high = TimeNowNs();
  platform::SetTick32Now(0x7FFFFFFFu);
  // The clock goes back by exactly the 1 ms the tick did; taking the step for a wrap would have
  // added 2^32 ms.
  EXPECT_EQ(high - TimeNowNs(), 1000000ull);
  // Only a step from above 0xF0000000 to below 0x0FFFFFFF is a wrap.
  platform::SetTick32Now(0xF0000000u);
  // Both limits are exclusive. This start lies on the upper one, and the second step further down
  // ends on the lower one, so neither is a wrap.
  const uint64_t edge = TimeNowNs();
  platform::SetTick32Now(0x00000001u);
  EXPECT_LT(TimeNowNs(), edge);
  platform::SetTick32Now(0xF0000001u);
  const uint64_t top = TimeNowNs();
  platform::SetTick32Now(0x0FFFFFFFu);
  EXPECT_LT(TimeNowNs(), top);
}

TEST_F(TimeUtilsTest, FollowsTheTick) {
  platform::SetTick32Now(5000);
  EXPECT_EQ(TimeNowMs(), 5000u);
  EXPECT_EQ(RawTickMs(), 5000u);
  // The tick set above is an offset to the source, so it goes on from 5000 as the source advances.
  g_fakeMs += 250;
  EXPECT_EQ(TimeNowMs(), 5250u);
  EXPECT_EQ(TimeAfterMs(0), TimeNowMs());
  EXPECT_EQ(TimeAfterMs(100), 5350u);
  EXPECT_EQ(TimeSinceMs(5200), 50);
  // The result is signed, so a moment still ahead gives a negative age.
  EXPECT_EQ(TimeSinceMs(5300), -50);
}

TEST(TimeCompare, WrapSafeDifferences) {
  // The unsigned difference is taken modulo 2^32: 0xFFFFFFFB is 5 before zero, so 5 lies 10 ms
  // after it.
  EXPECT_EQ(TimeDiffMs(5, 0xFFFFFFFBu), 10);
  EXPECT_EQ(TimeDiffMs(0xFFFFFFFBu, 5), -10);
  EXPECT_TRUE(TimeIsLaterMs(0xFFFFFFFBu, 5));
  EXPECT_FALSE(TimeIsLaterMs(5, 0xFFFFFFFBu));
  EXPECT_FALSE(TimeIsLaterMs(7, 7));
  EXPECT_TRUE(TimeIsLaterOrEqualMs(7, 7));
}

TEST(TimeCompare, BetweenAcrossZero) {
  // Both ends belong to the interval. From 0xFFFFFFF0 to 10 are 26 ms, so a middle of 11, which is
  // 27 ms on, falls outside.
  struct Case {
    uint32_t earlier, middle, later;
    bool expected;
  } cases[] = {
      {0xFFFFFFF0u, 3, 10, true},           {0xFFFFFFF0u, 11, 10, false},
      {10, 10, 10, true},                   {0xFFFFFFF0u, 0xFFFFFFF0u, 10, true},
      {0xFFFFFFF0u, 0xFFFFFFEFu, 10, false}, {5, 4, 10, false},
      {5, 10, 10, true},                    {5, 11, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TimeIsBetweenMs(c.earlier, c.middle, c.later), c.expected)
        << c.earlier << " " << c.middle << " " << c.later;
}

TEST(TimeOfDay, WallClockAndCalendar) {
  long s = -1, us = -1;
  EXPECT_EQ(CurrentTimeOfDay(&s, &us), 0);
  EXPECT_GT(s, 1600000000L);
  EXPECT_GE(us, 0);
  EXPECT_LT(us, 1000000);

  struct tm cal {};
  // One day plus 1 h 1 min 1 s after the epoch is 2 January 1970, 01:01:01; tm_year counts from
  // 1900.
  ASSERT_EQ(UtcCalendar(86400 + 3661, &cal), &cal);
  EXPECT_EQ(cal.tm_year, 70);
  EXPECT_EQ(cal.tm_mday, 2);
  EXPECT_EQ(cal.tm_hour, 1);
  EXPECT_EQ(cal.tm_min, 1);
  EXPECT_EQ(cal.tm_sec, 1);

  long now_us = -1;
  CurrentUtcTime(&cal, &now_us);
  EXPECT_GE(cal.tm_year, 120);
  EXPECT_GE(now_us, 0);
}

TEST(StartTime, FixedAtLoad) {
  const uint32_t start = StartTimeMs();
  EXPECT_EQ(StartTimeMs(), start);
  EXPECT_EQ(SleepMs(0), 0);
}

}  // namespace
