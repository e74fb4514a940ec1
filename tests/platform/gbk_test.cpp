/*
 * Converts text between UTF-8 and GBK in both directions and checks that a failed conversion
 * returns false and leaves the output empty.
 */
#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Gbk, BothDirections) {
  const std::pair<std::string, std::string> pairs[] = {
      {"", ""},
      {"English 123", "English 123"},
      {"\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87", "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4"},  // 简体中文
  };
  for (const auto& [utf8, gbk] : pairs) {
    std::string out;
    ASSERT_TRUE(platform::Utf8ToGbk(utf8, &out));
    EXPECT_EQ(out, gbk);
    ASSERT_TRUE(platform::GbkToUtf8(gbk, &out));
    EXPECT_EQ(out, utf8);
    EXPECT_TRUE(platform::IsValidUtf8(utf8));
  }
  // In UTF-8 0xBC can only continue a character, not start one.
  EXPECT_FALSE(platform::IsValidUtf8("\xBC\xF2\xCC\xE5"));
}

TEST(Gbk, BadInputFailsAndLeavesNothing) {
  std::string out = "stale";
  EXPECT_FALSE(platform::GbkToUtf8("ab\xBC", &out));  // cut double-byte character
  EXPECT_TRUE(out.empty());
  out = "stale";
  EXPECT_FALSE(platform::GbkToUtf8("\xFF\xFF", &out));
  EXPECT_TRUE(out.empty());
  // 5000 bytes hold 2500 characters of two bytes each; in UTF-8 each takes three, which gives
  // 7500.
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); i += 2) big.replace(i, 2, "\xD6\xD0");
  ASSERT_TRUE(platform::GbkToUtf8(big, &out));  // several iconv buffers
  EXPECT_EQ(out.size(), big.size() / 2 * 3);
}

}  // namespace
