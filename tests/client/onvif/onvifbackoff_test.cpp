// The one back-off of the ONVIF retries: doubled from the first wait up to
// the cap, due on the clock, and back to the first wait after a success.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "OnvifBackoff.h"
#include "platform/clock.h"

namespace {

std::atomic<uint64_t> gNow{1'000'000};
uint64_t FakeNow() { return gNow.load(); }

TEST(OnvifBackoff, DoublesUpToTheCapIsDueOnTheClockAndStartsAgainAfterASuccess) {
  platform::SetNowMsSource(&FakeNow);
  const struct {
    uint64_t first, cap;
    std::vector<uint64_t> waits;
  } cases[] = {
      {1000, 30000, {1000, 2000, 4000, 8000, 16000, 30000, 30000}},
      {5000, 60000, {5000, 10000, 20000, 40000, 60000, 60000}},
      {1000, 500, {500, 500}},  // a cap below the first wait holds
  };
  for (const auto& c : cases) {
    OnvifBackoff b(c.first, c.cap);
    EXPECT_FALSE(b.Failing());
    EXPECT_FALSE(b.Due());
    for (size_t i = 0; i < c.waits.size(); ++i) {
      EXPECT_EQ(b.Failed(), c.waits[i]) << c.first << " #" << i;
      EXPECT_EQ(b.Failures(), static_cast<int>(i + 1));
      EXPECT_EQ(b.DueMs(), gNow + c.waits[i]);
      gNow += c.waits[i] - 1;
      EXPECT_FALSE(b.Due());
      gNow += 1;
      EXPECT_TRUE(b.Due());
    }
    b.Succeeded();
    EXPECT_FALSE(b.Failing());
    EXPECT_FALSE(b.Due());
    EXPECT_EQ(b.Failures(), 0);
    EXPECT_EQ(b.Failed(), c.waits[0]);
  }
  platform::SetNowMsSource(nullptr);
}

}  // namespace
