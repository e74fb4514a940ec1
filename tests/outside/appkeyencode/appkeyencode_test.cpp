/*
 * Pins down the contract of the key encoder: equal input gives equal output, the result is 64
 * lower-case hex digits, and a call that fails returns -1. The buffer tests fill the memory
 * beforehand, so that each byte the encoder touches, or leaves alone, can be seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AppKeyEncode.h"

namespace {

TEST(AppKeyEncode, SameTextSameEncodingDifferentTextDifferent) {
  char a[128], b[128], c[128];
  ASSERT_EQ(Zelk_Encode_String("0123456789abcdef0123456789abcdef", a, sizeof a), 64);
  ASSERT_EQ(Zelk_Encode_String("0123456789abcdef0123456789abcdef", b, sizeof b), 64);
  // Differs from the first text only in the case of its last letter.
  ASSERT_EQ(Zelk_Encode_String("0123456789abcdef0123456789abcdeF", c, sizeof c), 64);
  EXPECT_STREQ(a, b);
  EXPECT_STRNE(a, c);
  EXPECT_EQ(strspn(a, "0123456789abcdef"), 64u);
  // The secret itself never shows in its encoding.
  EXPECT_EQ(std::string(a).find("0123456789abcdef"), std::string::npos);
}

TEST(AppKeyEncode, KnownValueOfTheEmptyText) {
  char out[65];
  ASSERT_EQ(Zelk_Encode_String("", out, sizeof out), 64);
  EXPECT_STREQ(out, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(AppKeyEncode, SizesThatDoNotFitLeaveTheBufferEmptyAndWriteNothingBeyond) {
  struct Case {
    int size;
    int result;
  };
  // The limit lies between 64 and 65, because the 64 digits need one more byte for the terminator.
  for (Case c : {Case{0, -1}, Case{1, -1}, Case{64, -1}, Case{65, 64}, Case{1024, 64}}) {
    SCOPED_TRACE(c.size);
    char buf[1100];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(Zelk_Encode_String("secret", buf, c.size), c.result);
    // With size 0 there is no room even for a terminator, so the first byte must keep its 'x'.
    if (c.size >= 1) {
      EXPECT_EQ(strlen(buf), c.result < 0 ? 0u : 64u);
    } else {
      EXPECT_EQ(buf[0], 'x');
    }
    // Bytes past the size the caller gave stay untouched.
    for (int i = c.size; i < static_cast<int>(sizeof buf); ++i) ASSERT_EQ(buf[i], 'x') << i;
  }
}

TEST(AppKeyEncode, NullInputOrOutputFails) {
  char buf[128] = "old";
  EXPECT_EQ(Zelk_Encode_String(nullptr, buf, sizeof buf), -1);
  // The old text is cleared even though the input was null.
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(Zelk_Encode_String("x", nullptr, 128), -1);
}

}  // namespace
