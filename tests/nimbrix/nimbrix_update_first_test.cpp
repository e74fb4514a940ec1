// Renewal before any log-in in the process: its own executable, so that
// nothing logged in before it.
#include <gtest/gtest.h>

#include <cstring>

#include "Nimbrix.h"

TEST(NimbrixUpdateFirst, RightAfterLoadThereIsNoLogIn) {
  StreamLoginResult r;
  memset(&r, 0x55, sizeof r);
  EXPECT_EQ(Zelk_Stream_Update_Session(&r), 0);
  EXPECT_EQ(r.code, 403);
  EXPECT_STREQ(r.message, "user not authorization(not login)..");
  EXPECT_EQ(Zelk_Stream_Update_Session(nullptr), 0);
}
