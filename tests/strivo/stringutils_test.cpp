/*
 * Checks the string helpers at their edges: limits shorter or longer than the text, empty input,
 * full matches and near misses. The tests share no state, and the two table-driven ones run one
 * loop over their cases. Where a helper takes a length, the expected values pin down whether the
 * limit, the buffer or the end of the text stops it first.
 */
#include "stringutils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwctype>
#include <string>

namespace {

wchar_t Lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }

TEST(StringUtils, BoundedLengthReadsOnlyTheLimit) {
  const char ten[4] = {'a', 'b', 'c', 'd'};  // no terminator in reach
  EXPECT_EQ(BoundedLength(ten, 4), 4u);
  EXPECT_EQ(BoundedLength("ab", 10), 2u);
}

TEST(StringUtils, AsciiToWide) {
  wchar_t buf[4];
  // The four cells must also hold the terminator, so at most three characters fit; the limit of 9
  // further down changes nothing because the buffer fills first.
  EXPECT_EQ(AsciiToWide(buf, 4, "abcdef", SIZE_MAX), 3u);
  EXPECT_EQ(std::wstring(buf), L"abc");
  EXPECT_EQ(AsciiToWide(buf, 4, "abcdef", 2), 2u);
  EXPECT_EQ(std::wstring(buf), L"ab");
  EXPECT_EQ(AsciiToWide(buf, 4, "abcdef", 9), 3u);
  EXPECT_EQ(AsciiToWide(buf, 0, "abc", SIZE_MAX), 0u);
}

TEST(StringUtils, CompareWideAscii) {
  EXPECT_EQ(CompareWideAscii(L"ABC", "abd", 3, Lower), -1);
  // With a limit of 2 the differing third characters are not compared, so the same texts count as
  // equal.
  EXPECT_EQ(CompareWideAscii(L"ABC", "abd", 2, Lower), 0);
  EXPECT_EQ(CompareWideAscii(L"ABE", "abd", 3, Lower), 1);
  EXPECT_EQ(CompareWideAscii(L"AB", "ab", 10, Lower), 0);
}

TEST(StringUtils, PrefixSuffixBytes) {
  EXPECT_FALSE(EndsWith("ab", "abc"));
  EXPECT_TRUE(EndsWith("xabc", "abc"));
  EXPECT_TRUE(StartsWith("anything", ""));
  EXPECT_FALSE(StartsWith("ab", "abc"));
  EXPECT_TRUE(AllBytesEqual("zzz", 'z', 3));
  EXPECT_FALSE(AllBytesEqual("zza", 'z', 3));
  EXPECT_TRUE(AllBytesEqual("", 'z', 0));
}

TEST(StringUtils, ReplaceAllDoesNotRevisitInsertedText) {
  // "aaaa" gives "aa" from two separate matches; searching the result again would shrink it to
  // "a", and for "b" to "bb" such a search would never end.
  struct Case {
    std::string text, search, replacement, expected;
  } cases[] = {
      {"aaaa", "aa", "a", "aa"},
      {"abab", "b", "bb", "abbabb"},
      {"xyz", "q", "r", "xyz"},
      {"a.b.c", ".", "", "abc"},
  };
  for (Case& c : cases) {
    ReplaceAll(c.search.data(), c.search.size(), c.replacement.data(), c.replacement.size(),
               &c.text);
    EXPECT_EQ(c.text, c.expected);
  }
  std::string s = "abc";
  ReplaceAll("", 0, "x", 1, &s);  // an empty search text changes nothing
  EXPECT_EQ(s, "abc");
}

TEST(StringUtils, WildcardMatch) {
  // Letter case is ignored, and a star may stand for nothing: "a*b" fits "a**b" with the first
  // star empty and the second matched by the real one.
  struct Case {
    const char* target;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"Report.TXT", "*.txt", true}, {"Report.TXT", "r*t", true}, {"Report.TXT", "r*x", false},
      {"", "", true},                {"a", "", false},            {"", "*", true},
      {"abc", "a*", true},           {"abc", "*", true},          {"ab", "a*c", false},
      {"a*b", "a**b", true},  // the character after a star is literal
      {"axb", "a**b", false},        {"abc", "abc", true},        {"abc", "ab", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.target, c.pattern), c.expected) << c.target << " / " << c.pattern;
}

TEST(StringUtils, TrimWhitespace) {
  EXPECT_EQ(TrimWhitespace(" \t \t"), "");
  EXPECT_EQ(TrimWhitespace("\r\n a b \t"), "a b");
  EXPECT_EQ(TrimWhitespace("x"), "x");
  EXPECT_EQ(TrimWhitespace(""), "");
}

}  // namespace
