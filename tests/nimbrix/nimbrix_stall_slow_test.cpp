// A login server that stalls past the 10 s time-out.
#include <gtest/gtest.h>

#include <chrono>

#include "Nimbrix.h"
#include "nimbrix/support/nimbrix_env.h"

TEST(NimbrixStall, AServerThatStallsPastTheTimeOutGivesNoReply) {
  NimbrixEnv env;
  ASSERT_TRUE(env.ok());
  env.server().SetReply(R"({"status":200,"stall":13,"body":"{\"code\":200}"})");
  StreamLoginResult r;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Zelk_Stream_Login("1", "pw", "", &r), 0);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.code, 404);
  EXPECT_STREQ(r.message, "connect server fail on one step");
  // The window brackets the 10 s time-out, with 500 ms of slack below and a ceiling just under the
  // scripted 13 s stall, so a call that merely waited for the late answer would fail here.
  EXPECT_GE(took.count(), 9500);
  EXPECT_LT(took.count(), 12900);
}
