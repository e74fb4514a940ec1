/*
 * Covers the static helpers of CStringEx for splitting, line reading, quoting and plain C text,
 * along with the CAutoFree guard. ExtractSubString fills a CArrayEx with heap strings that
 * somebody has to free, so each array here is paired with a CAutoFree that does it at the end of
 * the scope. GetLine works as a loop: it moves the caller's cursor past each line and returns 0
 * when there is none left.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arrayex.h"
#include "debugtrace.h"
#include "stringex.h"
#include "support/fake_trace_viewer.h"

namespace {

std::vector<std::string> Split(const char* text, char sep, int* count) {
  CArrayEx out;
  // Declared after the array so that it is destroyed first, while the array still exists. The
  // pieces are copied into std::string before that happens.
  CAutoFree guard(&out);
  *count = CStringEx::ExtractSubString(text, sep, out);
  std::vector<std::string> pieces;
  for (int i = 0; i < out.GetCount(); ++i) pieces.push_back(static_cast<CStringEx*>(out.GetAt(i))->c_str());
  return pieces;
}

TEST(CStringExSplit, DropsEmptyPieces) {
  // Runs of separators, leading and trailing ones included, give no empty pieces. A NUL separator
  // cannot occur inside the text, so the whole text is one piece.
  struct Case {
    const char* text;
    char sep;
    std::vector<std::string> pieces;
  } cases[] = {
      {",,a,,b,", ',', {"a", "b"}},
      {"abc", ',', {"abc"}},
      {"/0000/11111/2/3/", '/', {"0000", "11111", "2", "3"}},
      {",,,", ',', {}},
      {"", ',', {}},
      {nullptr, ',', {}},
      {"a b", '\0', {"a b"}},
  };
  for (const Case& c : cases) {
    int count = -1;
    EXPECT_EQ(Split(c.text, c.sep, &count), c.pieces) << (c.text ? c.text : "(null)");
    EXPECT_EQ(count, static_cast<int>(c.pieces.size()));
  }
}

TEST(CStringExSplit, NonEmptyOutputIsReportedAndAppendedTo) {
  CArrayEx out;
  CAutoFree guard(&out);
  CStringEx::ExtractSubString("a", ',', out);
  long asserts = CdtAssertCount();
  // The result is the total in the array, 1 + 2 = 3, not the 2 pieces added.
  EXPECT_EQ(CStringEx::ExtractSubString("b,c", ',', out), 3);
  EXPECT_EQ(CdtAssertCount(), asserts + 1);
  CStringEx::EmptyStringArray(out);
  EXPECT_EQ(out.GetCount(), 0);
  CStringEx::EmptyStringArray(out);  // twice is harmless
}

TEST(CStringExLines, GetLineWalksTheText) {
  std::vector<char> dst(1024, 'z');
  const char* cursor = "one\r\ntwo";
  ASSERT_EQ(CStringEx::GetLine(cursor, dst.data(), 1024), 1);
  EXPECT_STREQ(dst.data(), "one");
  ASSERT_EQ(CStringEx::GetLine(cursor, dst.data(), 1024), 1);
  EXPECT_STREQ(dst.data(), "two");
  // Reaching the end of the text sets the cursor to null, and that makes the next call return 0
  // and empty the destination.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(CStringEx::GetLine(cursor, dst.data(), 1024), 0);
  EXPECT_EQ(dst[0], '\0');

  const char* trailing = "a\n\nb\n";
  std::vector<std::string> lines;
  while (CStringEx::GetLine(trailing, dst.data(), 1024)) lines.push_back(dst.data());
  // An empty line in the middle counts, but the newline at the very end does not start another
  // line.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "", "b"}));
}

TEST(CStringExLines, LongLineIsCutAndItsRestSkipped) {
  std::string text(2000, 'L');
  text += "\nnext";
  const char* cursor = text.c_str();
  std::vector<char> dst(1024 + 16, '#');  // bytes behind dstSize must stay untouched
  ASSERT_EQ(CStringEx::GetLine(cursor, dst.data(), 1024), 1);
  // 1023 characters and the NUL fill the 1024 bytes. The other 977 are passed over, so the next
  // call starts at "next" and not inside the long line.
  EXPECT_EQ(std::string(dst.data()), std::string(1023, 'L'));
  for (size_t i = 1024; i < dst.size(); ++i) ASSERT_EQ(dst[i], '#');
  ASSERT_EQ(CStringEx::GetLine(cursor, dst.data(), 1024), 1);
  EXPECT_STREQ(dst.data(), "next");
}

TEST(CStringExLines, SmallDestinationIsReportedAndNeverOverrun) {
  char dst[8];
  memset(dst, '#', sizeof dst);
  const char* cursor = "abcdefghij\nk";
  long asserts = CdtAssertCount();
  EXPECT_EQ(CStringEx::GetLine(cursor, dst, 4), 1);
  EXPECT_STREQ(dst, "abc");
  EXPECT_EQ(dst[4], '#');
  EXPECT_EQ(CStringEx::GetLine(cursor, dst, 0), 0);
  // A call with size 0 takes nothing, so the line is still there to be read.
  EXPECT_STREQ(cursor, "k");
  EXPECT_EQ(CStringEx::GetLine(cursor, nullptr, 1024), 0);
  EXPECT_GE(CdtAssertCount(), asserts + 2);
}

TEST(CStringExLines, ExtractLine) {
  struct Case {
    const char* text;
    int pos;
    // Bit 1 moves back to the start of the line: position 1 in "ab\r\ncd" gives "ab" with it and
    // "b" without. Bit 2 trims blanks at both ends. A position outside the text or on a line break
    // gives an empty result.
    unsigned long flags;
    const char* expected;
  } cases[] = {
      {"ab\r\ncd\r\n", 5, 1, "cd"}, {"ab\r\ncd", 1, 1, "ab"},    {"ab\r\ncd", 1, 0, "b"},
      {"ab\r\ncd", 2, 1, ""},       {"abcde", 10, 1, ""},        {"abcde", -1, 1, ""},
      {"x\n  y z \t\n", 4, 3, "y z"}, {"x\n  y z \t\n", 4, 1, "  y z \t"},
      {"line", 0, 0, "line"},
  };
  for (const Case& c : cases) {
    CStringEx s(c.text);
    EXPECT_STREQ(s.ExtractLine(c.pos, c.flags).c_str(), c.expected) << c.pos << " in " << c.text;
  }
}

TEST(CStringExQuote, ScriptAndXml) {
  // Null counts as empty text, which for script is still a pair of quotes. XML escaping does not
  // look for entities already present, so "&lt;" becomes "&amp;lt;".
  struct Case {
    const char* text;
    const char* js;
    const char* xml;
  } cases[] = {
      {"it's", "\"it\\'s\"", "it&apos;s"},
      {"", "\"\"", ""},
      {nullptr, "\"\"", ""},
      {"a\"b'c", "\"a\\\"b\\'c\"", "a&quot;b&apos;c"},
      {"a<b & 'c'", "\"a<b & \\'c\\'\"", "a&lt;b &amp; &apos;c&apos;"},
      {"&lt;", "\"&lt;\"", "&amp;lt;"},
      {"x\\y\n", "\"x\\y\n\"", "x\\y\n"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(CStringEx::GetStringJS(c.text).c_str(), c.js) << (c.text ? c.text : "(null)");
    EXPECT_STREQ(CStringEx::GetStringXML(c.text).c_str(), c.xml) << (c.text ? c.text : "(null)");
    EXPECT_STREQ(CStringEx::GetStringXML(CStringEx(c.text)).c_str(), c.xml);
  }
}

TEST(CStringExCText, Helpers) {
  for (char c : std::string("09afAF")) EXPECT_TRUE(CStringEx::IsHexChar(c)) << c;
  // These are the direct neighbours of the three valid ranges, such as '/' before '0' and ':'
  // after '9'. The length of 7 brings in the NUL as well.
  for (char c : std::string("gG/:@`\0", 7)) EXPECT_FALSE(CStringEx::IsHexChar(c)) << c;

  EXPECT_EQ(CStringEx::SafeStrlen(nullptr, -1), 0);
  // -1 means up to the terminator; any other negative limit gives 0.
  EXPECT_EQ(CStringEx::SafeStrlen("abc", -1), 3);
  EXPECT_EQ(CStringEx::SafeStrlen("abc", 2), 2);
  EXPECT_EQ(CStringEx::SafeStrlen("abc", 10), 3);
  EXPECT_EQ(CStringEx::SafeStrlen("abc", 0), 0);
  EXPECT_EQ(CStringEx::SafeStrlen("abc", -7), 0);
  // Without a NUL the scan has to stop at the limit and must not read a fourth byte.
  const char unterminated[3] = {'x', 'y', 'z'};
  EXPECT_EQ(CStringEx::SafeStrlen(unterminated, 3), 3);

  const char* path = "dir\\";
  EXPECT_EQ(CStringEx::last_char_is(path, '\\'), path + 3);
  EXPECT_EQ(CStringEx::last_char_is(path, '/'), nullptr);
  EXPECT_EQ(CStringEx::last_char_is("", '\\'), nullptr);
  EXPECT_EQ(CStringEx::last_char_is(nullptr, '\\'), nullptr);

  const char* hay = "Hello World";
  EXPECT_EQ(CStringEx::strcasestr(hay, "WORLD"), hay + 6);
  EXPECT_EQ(CStringEx::strcasestr(hay, ""), hay);
  // An empty search text matches at the start of a text, but not in an empty one.
  EXPECT_EQ(CStringEx::strcasestr("", ""), nullptr);
  EXPECT_EQ(CStringEx::strcasestr(hay, "worlds"), nullptr);
  EXPECT_EQ(CStringEx::stristr(hay, "o w"), hay + 4);
  EXPECT_EQ(CStringEx::stristr(hay, "xyz"), nullptr);
  EXPECT_EQ(CStringEx::stristr(nullptr, "x"), nullptr);

  // Null sorts before any text and equals itself.
  EXPECT_EQ(CStringEx::stricmp(nullptr, "x"), -1);
  EXPECT_EQ(CStringEx::stricmp("x", nullptr), 1);
  EXPECT_EQ(CStringEx::stricmp(nullptr, nullptr), 0);
  EXPECT_EQ(CStringEx::stricmp("ABC", "abc"), 0);
  EXPECT_LT(CStringEx::stricmp("abc", "ABD"), 0);

  // An array, not a pointer to a literal, because the helpers change the text in place.
  char text[] = "MiXeD\xC9-";
  CStringEx::strlwr(text);
  EXPECT_STREQ(text, "mixed\xC9-");
  CStringEx::strupr(text);
  EXPECT_STREQ(text, "MIXED\xC9-");
  CStringEx::Replace(text, '-', '_');
  EXPECT_STREQ(text, "MIXED\xC9_");
  CStringEx::strlwr(nullptr);
  CStringEx::strupr(nullptr);
  CStringEx::Replace(nullptr, 'a', 'b');
}

TEST(CStringExSelfTest, TracesThePieces) {
  ScopedRuntimeDir rt;
  // The viewer has to listen before Test runs, or the traced lines would be missed.
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  EXPECT_EQ(CStringEx::Test(), 0);
  EXPECT_NE(viewer.WaitForLine("$$@@5$$@@[3]=[3]", 2000), "");
  EXPECT_NE(viewer.WaitForLine("len=4000", 2000), "");
}

TEST(CAutoFreeGuard, FreesBlockAndStrings) {
  CArrayEx arr;
  {
    CAutoFree block(malloc(64));
    // Set up while the array is still empty: the guard frees whatever the array holds when the
    // scope ends.
    CAutoFree strings(&arr);
    CStringEx::ExtractSubString("a,b,c", ',', arr);
    ASSERT_EQ(arr.GetCount(), 3);
  }
  EXPECT_EQ(arr.GetCount(), 0);  // the strings went with the guard (ASan checks the rest)
  // The cast picks the overload for a plain block, since a bare nullptr would fit both pointer
  // types.
  CAutoFree nothing(static_cast<void*>(nullptr));
}

}  // namespace
