// Alone in its process: the first transaction id is made only once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vumo_digest.h"
#include "vumo_os.h"

namespace {

TEST(TransId, TwoFirstCallersAtOnceGetIdsOneApart) {
  std::atomic<int> ready{0};
  uint32_t ids[2] = {0, 0};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      ids[i] = vumo_transid_next();
    });
  for (auto& t : threads) t.join();
  uint32_t low = ids[0] < ids[1] ? ids[0] : ids[1];
  uint32_t high = ids[0] < ids[1] ? ids[1] : ids[0];
  EXPECT_EQ(high - low, 1u);
  EXPECT_LT(low, 65535u);
  // Later ids keep rising by one, through the exported name too.
  EXPECT_EQ(vumo_gettransid(), high + 1);
  EXPECT_EQ(vumo_transid_next(), high + 2);
}

}  // namespace
