#include "platform/wakeup.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace {

TEST(WakeupEvent, ManualResetAcrossThreads) {
  platform::WakeupEvent ev;
  ASSERT_TRUE(ev.valid());
  EXPECT_FALSE(ev.IsSet());
  ev.Set();
  ev.Set();
  EXPECT_TRUE(ev.IsSet());
  EXPECT_TRUE(ev.IsSet());  // stays set until Reset
  ev.Reset();
  EXPECT_FALSE(ev.IsSet());
  ev.Reset();  // resetting a clear event is harmless

  std::thread setter([&] { ev.Set(); });
  pollfd p{ev.fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 5000), 1);
  setter.join();
  EXPECT_TRUE(ev.IsSet());
}

}  // namespace
