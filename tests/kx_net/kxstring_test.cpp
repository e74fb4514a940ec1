// The string class and the reply-value readers that every reply parser uses.
#include "kxstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/trace_receiver.h"

using kxnet::CKxString;

namespace {

// Pins down how reply text is cut into values and how the string class behaves at its edges. A
// table of cases runs the same text through both basic readers, and the tests after it cover the
// named and numeric readers, searching, cutting, formatting, assignment, case changes and
// conversion between UTF-8 and wide text. Outputs are preset before many calls, because whether a
// failed read leaves the caller's variable alone is part of the contract.
struct KeyValueCase {
  const char* text;
  const char* key;
  const char* term;
  bool found;
  // Compared only when found is true; otherwise the output must still hold its preset text.
  const char* value;    // GetKeyValue
  bool foundEx;
  const char* valueEx;  // GetKeyValueEx
};

class KeyValueTest : public testing::TestWithParam<KeyValueCase> {};

// Gives each reader its own preset output, so a result from one cannot hide a failure of the
// other.
TEST_P(KeyValueTest, ReadsTheValueBetweenKeyAndTerminator) {
  const KeyValueCase& c = GetParam();
  CKxString out("unchanged");
  EXPECT_EQ(kxnet::GetKeyValue(c.text, c.key, c.term, out), c.found);
  EXPECT_STREQ(out, c.found ? c.value : "unchanged");
  CKxString ex("unchanged");
  EXPECT_EQ(kxnet::GetKeyValueEx(c.text, c.key, c.term, ex), c.foundEx);
  EXPECT_STREQ(ex, c.foundEx ? c.valueEx : "unchanged");
}

// In "a=\r\nb=2\r\n" the key ends at index 2 and the search starts at 3, so the terminator at 2 is
// missed and the one at 7 is taken. GetKeyValue then returns indexes 2 to 6, "\r\nb=2", while
// GetKeyValueEx returns an empty text. With "a=\r\n" alone no later terminator exists, and both
// fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyValueTest,
    testing::Values(
        KeyValueCase{"a=1\r\nb=2\r\n", "b=", "\r\n", true, "2", true, "2"},
        KeyValueCase{"a=1\r\nb=2\r\n", "a=", "\r\n", true, "1", true, "1"},
        // The terminator is sought from one character after the key's end.
        KeyValueCase{"a=\r\nb=2\r\n", "a=", "\r\n", true, "\r\nb=2", true, ""},
        KeyValueCase{"a=\r\n", "a=", "\r\n", false, "", false, ""},
        KeyValueCase{"a=1", "a=", "\r\n", false, "", false, ""},
        KeyValueCase{"b=2\r\n", "c=", "\r\n", false, "", false, ""},
        // The first occurrence of the key wins, even inside another key.
        KeyValueCase{"xa=5\r\na=6\r\n", "a=", "\r\n", true, "5", true, "5"},
        KeyValueCase{"", "a=", "\r\n", false, "", false, ""}));

// The named readers take a key only where a name starts.
TEST(KxStringTest, NamedReadersSkipKeysInsideLongerNames) {
  // "ddnsuser0=" contains "user0=", which a plain search would accept. The row
  // "user0=;ddnsuser0=d;" also shows that the named reader accepts an empty value instead of
  // reading on to the next semicolon.
  struct Case {
    const char* text;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"ddnsuser0=d;user0=u;", "user0=", true, "u"},
      {"ddnsuser0=d;", "user0=", false, ""},
      {"ddnsuser0=;user0=u;", "user0=", true, "u"},
      {"user0=;ddnsuser0=d;", "user0=", true, ""},
      {"a;user0=u;", "user0=", true, "u"},
      {"oldframetime:1\r\nframetime:77\r\n", "frametime:", true, "77"},
  };
  for (const Case& c : cases) {
    // Keys with a colon come from line-based replies and end at a line break; the others end at a
    // semicolon.
    const char* term = strstr(c.key, ":") != nullptr ? "\r\n" : ";";
    CKxString out("unchanged");
    EXPECT_EQ(kxnet::GetNamedKeyValue(c.text, c.key, term, out), c.found) << c.text;
    EXPECT_STREQ(out, c.found ? c.value : "unchanged") << c.text;
  }
  long l = 5;
  EXPECT_TRUE(kxnet::GetNamedKeyValueLong("oldframetime:1\r\nframetime:77\r\n", "frametime:", "\r\n", l));
  EXPECT_EQ(l, 77);
  int i = 5;
  // "bps=" occurs only inside "maxbps=", so nothing is found and the preset 5 stays.
  EXPECT_FALSE(kxnet::GetNamedKeyValueInt("maxbps=9;", "bps=", ";", i));
  EXPECT_EQ(i, 5);
}

// Success means that key and terminator were found, not that the value is a number: "abc" gives
// true and 0, and "-12x" gives -12. Without a terminator the plain readers keep the old value,
// while GetKeyValueIntOrZero sets 0.
TEST(KxStringTest, NumberReadersFollowTheCRules) {
  int i = 7;
  EXPECT_TRUE(kxnet::GetKeyValueInt("v=abc\r\n", "v=", "\r\n", i));
  EXPECT_EQ(i, 0);
  i = 7;
  EXPECT_FALSE(kxnet::GetKeyValueInt("v=12", "v=", "\r\n", i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(kxnet::GetKeyValueIntOrZero("v=12", "v=", "\r\n", i));
  EXPECT_EQ(i, 0);
  EXPECT_TRUE(kxnet::GetKeyValueIntOrZero("v=-12x\r\n", "v=", "\r\n", i));
  EXPECT_EQ(i, -12);
  long l = 0;
  EXPECT_TRUE(kxnet::GetKeyValueLong("t=4294967295\r\n", "t=", "\r\n", l));
  // This value does not fit a 32-bit long, so the check relies on a 64-bit one.
  EXPECT_EQ(l, 4294967295L);
  EXPECT_TRUE(kxnet::GetReplyValueLong("frametime:77\r\n", "frametime:", "\r\n", l));
  EXPECT_EQ(l, 77);
  double d = 1.5;
  EXPECT_FALSE(kxnet::GetKeyValueDouble("d=2.25", "d=", "\r\n", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_TRUE(kxnet::GetKeyValueDouble("d=2.25\r\n", "d=", "\r\n", d));
  EXPECT_EQ(d, 2.25);
}

// Passing the last hit continues the search behind it: in "xax", index 0 finds the x at 2, and
// index 2 finds nothing. The start -1 therefore means the beginning, and a start past the end
// gives -1.
TEST(KxStringTest, FindStartsOneAfterTheGivenIndex) {
  CKxString s("xax");
  EXPECT_EQ(s.Find("x"), 0);
  EXPECT_EQ(s.Find("x", 0), 2);
  EXPECT_EQ(s.Find("x", -1), 0);
  EXPECT_EQ(s.Find("x", 2), -1);
  EXPECT_EQ(s.Find("x", 100), -1);
  EXPECT_EQ(s.Find("q"), -1);
  EXPECT_EQ(s.FindChar('a'), 1);
  EXPECT_EQ(s.FindChar('z'), -1);
}

// Counts and positions outside the text are cut to fit: Mid(4, 99) gives "ef", Mid(9, 1) and
// Left(-1) give an empty text.
TEST(KxStringTest, CutsAreClampedToTheText) {
  CKxString s("abcdef");
  EXPECT_STREQ(s.Left(2), "ab");
  EXPECT_STREQ(s.Left(99), "abcdef");
  EXPECT_STREQ(s.Left(-1), "");
  EXPECT_STREQ(s.Mid(2, 3), "cde");
  EXPECT_STREQ(s.Mid(4, 99), "ef");
  EXPECT_STREQ(s.Mid(9, 1), "");
  EXPECT_STREQ(s.Mid(3), "def");
  EXPECT_STREQ(s.Right(2), "ef");
  EXPECT_STREQ(s.Right(99), "abcdef");
}

// One object is reused for growing lengths up to 20,000, so a fixed buffer or a leftover length
// from the round before would show in the result.
TEST(KxStringTest, FormatKeepsTheWholeText) {
  CKxString s;
  for (int n : {0, 255, 300, 3000, 9000, 20000}) {
    EXPECT_EQ(s.Format("%s", std::string(static_cast<size_t>(n), 'q').c_str()), n);
    EXPECT_EQ(s.GetLength(), n) << n;
  }
  s.Format("%d-%s", 42, "x");
  EXPECT_STREQ(s, "42-x");
}

TEST(KxStringTest, AssignmentFromOwnTailAndNull) {
  CKxString s("hello world");
  // The source points into the object's own buffer, so the text must be copied before that buffer
  // is released or overwritten.
  s = static_cast<const char*>(s) + 6;
  EXPECT_STREQ(s, "world");
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.GetLength(), 0);
  CKxString t(static_cast<const char*>(nullptr));
  EXPECT_STREQ(t, "");
  t += CKxString("ab");
  t += CKxString("cd");
  EXPECT_STREQ(t, "abcd");
  // GetBuffer(2) cuts the view of "abcd" to two characters.
  EXPECT_STREQ(t.GetBuffer(2), "ab");
}

// The two bytes of é must pass unchanged in both directions; altering either one would damage the
// UTF-8 text.
TEST(KxStringTest, CaseChangesTouchAsciiOnly) {
  CKxString s("Ab-z\xC3\xA9Z");  // é in UTF-8
  s.MakeUpper();
  EXPECT_STREQ(s, "AB-Z\xC3\xA9Z");
  s.MakeLower();
  EXPECT_STREQ(s, "ab-z\xC3\xA9z");
}

// A small number in place of a pointer is taken as a resource id and must not be dereferenced. The
// id 0x1234 appears in decimal in the second trace, as 4660.
TEST(KxStringTest, ResourceIdsGiveAnEmptyTextAndTwoTraces) {
  TraceReceiver viewer;
  ASSERT_TRUE(viewer.listening());
  CKxString s(reinterpret_cast<const char*>(static_cast<uintptr_t>(0x1234)));
  EXPECT_EQ(s.GetLength(), 0);
  EXPECT_NE(viewer.WaitForLine("String not loaded 0x", 5000), "");
  std::string line = viewer.WaitForLine("Can't load string 4660", 5000);
  EXPECT_NE(line, "");
  EXPECT_EQ(TraceReceiver::Level(line), 4096);
}

// The wide form counts UTF-16 units: three bytes of UTF-8 become one unit and four bytes become
// two. In the broken input each of the bytes C0 and AF gives its own replacement character.
TEST(KxStringTest, CodePagePairIsTheIdentityOnUtf8) {
  const char* texts[] = {"", "plain", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 smile"};
  for (const char* t : texts) EXPECT_EQ(kxnet::WideToAnsi(kxnet::Utf8ToWide(t).c_str()), t);
  EXPECT_EQ(kxnet::Utf8ToWide("\xE4\xB8\xAD").size(), 1u);
  EXPECT_EQ(kxnet::Utf8ToWide("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  // Broken sequences become U+FFFD, not lost bytes or a crash.
  EXPECT_EQ(kxnet::WideToAnsi(kxnet::Utf8ToWide("a\xC3").c_str()), "a\xEF\xBF\xBD");
  EXPECT_EQ(kxnet::WideToAnsi(kxnet::Utf8ToWide("\xC0\xAF").c_str()), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
