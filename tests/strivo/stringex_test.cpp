/*
 * Covers the CStringEx class itself: how its buffer grows, how it treats arguments that point into
 * its own text, and what searching, cutting, editing and formatting return at their limits.
 * GetSafeSize is the capacity in characters without the NUL, and GetLength follows the text up to
 * its first NUL, so comparing the two shows whether a string carries spare room. Appending leaves
 * such room, while copies, sums, substrings and formatted results are exact. Bad indexes and sizes
 * are seen through the assert counter, and some through trace lines caught by a viewer.
 */
#include "stringex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debugtrace.h"
#include "support/fake_trace_viewer.h"

namespace {

// A string whose buffer holds exactly its text (length + 1 bytes).
CStringEx ExactOf(const std::string& text) { return CStringEx(text.c_str()); }

TEST(CStringExStorage, EmptyStringsHaveNonNullText) {
  // Null text, zero length and negative length all end up as the same empty string, with no
  // capacity and a valid pointer to "".
  const CStringEx made[] = {CStringEx(), CStringEx(""), CStringEx(nullptr), CStringEx(nullptr, 3),
                            CStringEx("abc", 0), CStringEx("abc", -1)};
  for (const CStringEx& s : made) {
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetSafeSize(), 0);
    EXPECT_TRUE(s.IsEmpty());
  }
}

TEST(CStringExStorage, BoundedConstruction) {
  EXPECT_STREQ(CStringEx("abcdef", 3).c_str(), "abc");
  EXPECT_EQ(CStringEx("abcdef", 3).GetSafeSize(), 3);
  // The length is an upper limit: copying stops at the end of the text, and the capacity follows
  // what was copied.
  EXPECT_STREQ(CStringEx("ab", 10).c_str(), "ab");
  EXPECT_EQ(CStringEx("ab", 10).GetSafeSize(), 2);
}

TEST(CStringExStorage, AppendGrowsByMarginAndReusesIt) {
  CStringEx s("abc");
  EXPECT_EQ(s.GetSafeSize(), 3);
  s += "d";
  EXPECT_EQ(s.GetSafeSize(), 36);  // 3 + 1 + 16 + 1 + 16 bytes, less the NUL
  const char* before = s.c_str();
  s += "e";
  // The fifth character fits into the 36 already there, so the buffer must not move.
  EXPECT_EQ(s.c_str(), before);
  EXPECT_STREQ(s.c_str(), "abcde");
  EXPECT_EQ(s.GetSafeSize(), 36);
}

TEST(CStringExStorage, GrowMarginFollowsLength) {
  // The margin is half the length, but at least 16 and at most 1024; from 8194 on it is 4096. For
  // 1000 the expected capacity is 1000 + 17 + 500 = 1517.
  struct Case {
    int length;
    int margin;
  } cases[] = {{3, 16},      {31, 16},     {34, 17},     {1000, 500},  {2048, 1024},
               {2050, 1024}, {8193, 1024}, {8194, 4096}, {20000, 4096}};
  for (const Case& c : cases) {
    CStringEx s = ExactOf(std::string(static_cast<size_t>(c.length), 'x'));
    s += "y";
    // length + 1 appended + 16 (margin of the detached string) + 1 + margin, less the NUL.
    EXPECT_EQ(s.GetSafeSize(), c.length + 17 + c.margin) << "length " << c.length;
    EXPECT_EQ(s.GetLength(), c.length + 1);
  }
}

TEST(CStringExStorage, AppendToStringWithoutBuffer) {
  CStringEx s;
  s += "ab";
  EXPECT_STREQ(s.c_str(), "ab");
  // With no buffer to detach from, the margin is added just once, unlike the 36 reached from
  // "abc".
  EXPECT_EQ(s.GetSafeSize(), 18);  // 2 + 1 + 16 bytes
}

TEST(CStringExStorage, CopiesAssignmentsAndSumsAreExactSize) {
  CStringEx grown("abc");
  grown += "def";
  // Makes sure the source really has spare room; otherwise exact copies would prove nothing.
  ASSERT_GT(grown.GetSafeSize(), grown.GetLength());
  CStringEx copy(grown);
  CStringEx assigned;
  assigned = grown;
  CStringEx from_text;
  from_text = grown.c_str();
  CStringEx sum = grown + CStringEx("gh");
  CStringEx with_char = grown + 'z';
  CStringEx char_first = 'z' + grown;
  CStringEx formatted;
  formatted.Format("%s", "abcdef");
  for (const CStringEx* s : {&copy, &assigned, &from_text, &sum, &with_char, &char_first, &formatted})
    EXPECT_EQ(s->GetSafeSize(), s->GetLength()) << s->c_str();
  EXPECT_STREQ(sum.c_str(), "abcdefgh");
  EXPECT_STREQ(with_char.c_str(), "abcdefz");
  EXPECT_STREQ(char_first.c_str(), "zabcdef");
  EXPECT_STREQ((CStringEx() + 'x').c_str(), "x");
  EXPECT_STREQ((CStringEx("ab") + '\0').c_str(), "ab");
}

TEST(CStringExStorage, ManySmallAppendsKeepTheText) {
  CStringEx s;
  std::string expected;
  for (int i = 0; i < 65536; ++i) {
    char c = static_cast<char>('a' + i % 26);
    s += c;
    expected += c;
  }
  EXPECT_EQ(s.GetLength(), 65536);
  EXPECT_EQ(expected, s.c_str());
  // The limit is 73745: spare room has to stay within fixed margins instead of growing in
  // proportion to the text.
  EXPECT_LE(s.GetSafeSize(), 65536 + 4096 + 17 + 4096);
}

TEST(CStringExStorage, SelfAliasing) {
  CStringEx s("abc");
  // The source lies inside the buffer being replaced, so the text must be copied before the old
  // buffer is freed or overwritten.
  s = s.c_str() + 1;
  EXPECT_STREQ(s.c_str(), "bc");
  s = s;
  EXPECT_STREQ(s.c_str(), "bc");
  s += s;
  EXPECT_STREQ(s.c_str(), "bcbc");
  // The append overwrites the NUL that ends the source, so its length has to be taken before
  // copying starts.
  s += s.c_str() + 2;  // in place, the source is the own buffer
  EXPECT_STREQ(s.c_str(), "bcbcbc");
  CStringEx t("xy");
  t += t.c_str();  // reallocates while the source is the old buffer
  EXPECT_STREQ(t.c_str(), "xyxy");
  // The arguments point at the string's own text, so the result must be complete in separate
  // storage before the old text is replaced.
  t.Format("%s-%s", t.c_str(), t.c_str());
  EXPECT_STREQ(t.c_str(), "xyxy-xyxy");
  t.AppendFormat("+%s", t.c_str());
  EXPECT_STREQ(t.c_str(), "xyxy-xyxy+xyxy-xyxy");
}

TEST(CStringExStorage, NulCharactersAndWritesShorten) {
  CStringEx s("abc");
  // The length is not a stored count: writing a NUL at index 1 makes the string one character
  // long.
  s.SetAt(1, '\0');
  EXPECT_STREQ(s.c_str(), "a");
  EXPECT_EQ(s.GetLength(), 1);
  // Writes outside the text, on either side, are ignored.
  s.SetAt(5, 'x');
  s.SetAt(-1, 'x');
  EXPECT_STREQ(s.c_str(), "a");

  CStringEx t("ab");
  t += '\0';
  EXPECT_STREQ(t.c_str(), "ab");
  // Assigning a NUL gives an empty string without capacity, not a one-character text.
  t = '\0';
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.GetSafeSize(), 0);
  t = 'q';
  EXPECT_STREQ(t.c_str(), "q");
}

TEST(CStringExStorage, GetBufferKeepsTextAndCapacity) {
  CStringEx s("ab");
  char* p = s.GetBuffer(10);
  EXPECT_STREQ(p, "ab");
  EXPECT_EQ(s.GetSafeSize(), 10);
  // Writes 10 characters and a NUL, 11 bytes in all, so GetBuffer has to reserve one byte more
  // than it was asked for.
  strcpy(p, "0123456789");
  // No call is needed to announce the direct write; the new length is found from the text.
  EXPECT_EQ(s.GetLength(), 10);
  EXPECT_EQ(s.GetBuffer(4), p);  // large enough already

  CStringEx empty;
  char* q = empty.GetBuffer(0);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], '\0');
  EXPECT_TRUE(empty.IsEmpty());

  // Asserts are counted across calls, so the tests compare against a starting value instead of an
  // absolute one.
  long asserts = CdtAssertCount();
  CStringEx neg("x");
  ASSERT_NE(neg.GetBuffer(-5), nullptr);
  EXPECT_STREQ(neg.c_str(), "x");
  EXPECT_EQ(CdtAssertCount(), asserts + 1);
}

TEST(CStringExAccess, OutOfRangeIndexTracesAndGivesZero) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  ASSERT_TRUE(viewer.listening());
  CStringEx s("abc");
  long asserts = CdtAssertCount();
  EXPECT_EQ(s[1], 'b');
  // The index of the terminator already counts as out of range, so this read is one of the three
  // reported below.
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[-1], 0);
  EXPECT_EQ(s.GetAt(7), 0);
  EXPECT_EQ(s.GetAt(2), 'c');
  EXPECT_EQ(CdtAssertCount(), asserts + 3);
  std::string line = viewer.WaitForLine("sz=[abc],nc=3,nIndex=3", 2000);
  FakeTraceViewer::Line parsed;
  ASSERT_TRUE(FakeTraceViewer::Parse(line, &parsed)) << line;
  EXPECT_EQ(parsed.level, 3);
  EXPECT_EQ(parsed.message, "sz=[abc],nc=3,nIndex=3");
  // An empty result from WaitForLine stands for no matching line.
  EXPECT_NE(viewer.WaitForLine("sz=[abc],nc=3,nIndex=-1", 2000), "");
}

TEST(CStringExCompare, NullArgumentTracesAndIsUnequal) {
  ScopedRuntimeDir rt;
  FakeTraceViewer viewer;
  CStringEx s("abc");
  const char* null_text = nullptr;
  EXPECT_EQ(s.Compare(null_text), -1);
  EXPECT_EQ(s.CompareNoCase(null_text), -1);
  EXPECT_FALSE(s == null_text);
  EXPECT_TRUE(s != null_text);
  // The operator with plain text on the left follows the same rule: null equals nothing.
  EXPECT_FALSE(null_text == s);
  EXPECT_NE(viewer.WaitForLine("CStringEx::Compare,psz=abc,lpsz=", 2000), "");
  EXPECT_NE(viewer.WaitForLine("CStringEx::CompareNoCase,psz=abc,lpsz=", 2000), "");
}

TEST(CStringExCompare, Ordering) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
    // Only ASCII letters are folded, so \xE9 and \xC9 stay different even without regard to case.
    int sign_nocase;
  } cases[] = {{"abc", "abc", 0, 0}, {"abc", "ABC", 1, 0}, {"", "", 0, 0},
               {"", "a", -1, -1},    {"b", "a", 1, 1},     {"a\xE9", "A\xC9", 1, 1}};
  // Only the sign of a comparison is checked, so its size is free to vary.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    CStringEx a(c.a);
    EXPECT_EQ(sign(a.Compare(c.b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(a.CompareNoCase(c.b)), c.sign_nocase) << c.a << " vs " << c.b;
    EXPECT_EQ(a == c.b, c.sign == 0);
    EXPECT_EQ(c.b == a, c.sign == 0);
    EXPECT_EQ(a != CStringEx(c.b), c.sign != 0);
  }
}

TEST(CStringExSearch, FindAndReverseFind) {
  // A start that is negative or at the end finds nothing, and so does empty or null text. Matches
  // before the start are skipped: "bc" from 2 in "abcabc" is found at 4, not 1. ReverseFind cuts a
  // start beyond the end to the last character and walks towards the front, so from 1 in "aba" it
  // finds 0.
  struct Case {
    const char* text;
    int (*op)(const CStringEx&);
    int expected;
    const char* what;
  } cases[] = {
      {"abc", [](const CStringEx& s) { return s.Find('c', 3); }, -1, "Find c from 3"},
      {"abc", [](const CStringEx& s) { return s.Find('c', 2); }, 2, "Find c from 2"},
      {"abc", [](const CStringEx& s) { return s.Find('c', -1); }, -1, "Find negative start"},
      {"abc", [](const CStringEx& s) { return s.Find('\0', 0); }, -1, "Find NUL"},
      {"", [](const CStringEx& s) { return s.Find('a', 0); }, -1, "Find in empty"},
      {"abcabc", [](const CStringEx& s) { return s.Find("ca", 0); }, 2, "Find text"},
      {"abcabc", [](const CStringEx& s) { return s.Find("bc", 2); }, 4, "Find text from 2"},
      {"abc", [](const CStringEx& s) { return s.Find("", 0); }, -1, "Find empty text"},
      {"abc", [](const CStringEx& s) { return s.Find(static_cast<const char*>(nullptr), 0); }, -1,
       "Find null"},
      {"abc", [](const CStringEx& s) { return s.Find("c", 3); }, -1, "Find text past end"},
      {"aba", [](const CStringEx& s) { return s.ReverseFind('a', -2); }, -1, "ReverseFind -2"},
      {"aba", [](const CStringEx& s) { return s.ReverseFind('a', 100); }, 2, "ReverseFind 100"},
      {"aba", [](const CStringEx& s) { return s.ReverseFind('a', 1); }, 0, "ReverseFind from 1"},
      {"aba", [](const CStringEx& s) { return s.rfind('b'); }, 1, "rfind"},
      {"", [](const CStringEx& s) { return s.ReverseFind('a', -1); }, -1, "ReverseFind empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(CStringEx(c.text)), c.expected) << c.what;
}

TEST(CStringExSubstring, MidLeftRight) {
  // A negative start becomes 0 without shortening the count, so Mid(-3, 2) gives "ab". The count
  // is cut to what remains, 6 - 2 = 4 for Mid(2, INT_MAX); start plus count must not be added
  // first, as that sum overflows an int.
  struct Case {
    CStringEx (*op)(const CStringEx&);
    const char* expected;
    const char* what;
  } cases[] = {
      {[](const CStringEx& s) { return s.Mid(-3, 2); }, "ab", "Mid(-3,2)"},
      {[](const CStringEx& s) { return s.Mid(5, 100); }, "f", "Mid(5,100)"},
      {[](const CStringEx& s) { return s.Mid(10, 1); }, "", "Mid(10,1)"},
      {[](const CStringEx& s) { return s.Mid(2, -4); }, "", "Mid(2,-4)"},
      {[](const CStringEx& s) { return s.Mid(0, 6); }, "abcdef", "Mid(0,6)"},
      {[](const CStringEx& s) { return s.Mid(2, 0x7FFFFFFF); }, "cdef", "Mid(2,INT_MAX)"},
      {[](const CStringEx& s) { return s.Mid(3); }, "def", "Mid(3)"},
      {[](const CStringEx& s) { return s.Mid(-2); }, "abcdef", "Mid(-2)"},
      {[](const CStringEx& s) { return s.Left(-1); }, "", "Left(-1)"},
      {[](const CStringEx& s) { return s.Left(2); }, "ab", "Left(2)"},
      {[](const CStringEx& s) { return s.Left(6); }, "abcdef", "Left(6)"},
      {[](const CStringEx& s) { return s.Right(100); }, "abcdef", "Right(100)"},
      {[](const CStringEx& s) { return s.Right(2); }, "ef", "Right(2)"},
      {[](const CStringEx& s) { return s.Right(-3); }, "", "Right(-3)"},
  };
  const CStringEx text("abcdef");
  for (const Case& c : cases) {
    CStringEx r = c.op(text);
    EXPECT_STREQ(r.c_str(), c.expected) << c.what;
    EXPECT_EQ(r.GetSafeSize(), r.GetLength()) << c.what;
  }
  EXPECT_STREQ(text.c_str(), "abcdef");
  EXPECT_STREQ(CStringEx().Mid(0, 3).c_str(), "");
}

TEST(CStringExEdit, ReplaceText) {
  // Matches are taken from left to right without overlap, so "aaa" with "aa" to "b" gives "ba".
  // Inserted text is not searched again; otherwise "a" to "aa" would never end. A null replacement
  // deletes the match, and an empty or null pattern changes nothing.
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    int count;
    const char* expected;
  } cases[] = {
      {"xabyab", "ab", nullptr, 2, "xy"}, {"aaa", "aa", "b", 1, "ba"},
      {"abc", "", "x", 0, "abc"},         {"abc", nullptr, "x", 0, "abc"},
      {"", "a", "b", 0, ""},              {"a.b.c", ".", "---", 2, "a---b---c"},
      {"aaaa", "a", "aa", 4, "aaaaaaaa"}, {"abc", "x", "y", 0, "abc"},
      {"abc", "abc", "", 1, ""},
  };
  for (const Case& c : cases) {
    CStringEx s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
    EXPECT_STREQ(s.c_str(), c.expected) << c.text;
  }
  CStringEx self("abab");
  EXPECT_EQ(self.Replace(self.c_str() + 2, "x"), 2);  // the pattern lies in the text itself
  EXPECT_STREQ(self.c_str(), "xx");
  CStringEx self_new("ab-");
  // The new text is the whole string "ab-" itself, so it must still be intact when it is inserted
  // after "ab".
  EXPECT_EQ(self_new.Replace("-", self_new.c_str()), 1);
  EXPECT_STREQ(self_new.c_str(), "abab-");
}

TEST(CStringExEdit, ReplaceCharAndCase) {
  CStringEx s("a-b-c");
  EXPECT_EQ(s.Replace('-', '+'), 2);
  EXPECT_STREQ(s.c_str(), "a+b+c");
  // Replacing a character with itself counts as no change.
  EXPECT_EQ(s.Replace('+', '+'), 0);
  EXPECT_EQ(CStringEx().Replace('a', 'b'), 0);
  // Both places are counted, but the first NUL ends the text, which leaves "a".
  EXPECT_EQ(s.Replace('+', '\0'), 2);
  EXPECT_STREQ(s.c_str(), "a");

  const char bytes[] = {'a', '\xE9', 'Z', '\0'};
  CStringEx u(bytes);
  u.MakeUpper();
  EXPECT_STREQ(u.c_str(), "A\xE9Z");
  u.MakeLower();
  EXPECT_STREQ(u.c_str(), "a\xE9z");
}

TEST(CStringExEdit, Trim) {
  // Blanks are space and tab, not CR or LF. A given character is trimmed together with the blanks,
  // so "a x x" loses both x's and the spaces between them, while the 'y' in "a x y" stops the
  // trimming. A NUL as the character means blanks alone.
  struct Case {
    const char* text;
    void (*op)(CStringEx&);
    const char* expected;
    const char* what;
  } cases[] = {
      {"\r\n a", [](CStringEx& s) { s.TrimLeft(); }, "\r\n a", "TrimLeft keeps CR LF"},
      {" \t a b \t", [](CStringEx& s) { s.Trim(); }, "a b", "Trim"},
      {"x a x", [](CStringEx& s) { s.Trim('x'); }, "a", "Trim x"},
      {"a x x", [](CStringEx& s) { s.TrimRight('x'); }, "a", "TrimRight x"},
      {"a x y", [](CStringEx& s) { s.TrimRight('x'); }, "a x y", "TrimRight keeps inner"},
      {"xxa", [](CStringEx& s) { s.TrimLeft('x'); }, "a", "TrimLeft x"},
      {" \t ", [](CStringEx& s) { s.Trim(); }, "", "Trim blank"},
      {" a", [](CStringEx& s) { s.TrimLeft('\0'); }, "a", "TrimLeft NUL"},
      {"a ", [](CStringEx& s) { s.TrimRight('\0'); }, "a", "TrimRight NUL"},
      {"", [](CStringEx& s) { s.Trim('x'); }, "", "Trim empty"},
  };
  for (const Case& c : cases) {
    CStringEx s(c.text);
    c.op(s);
    EXPECT_STREQ(s.c_str(), c.expected) << c.what;
  }
}

TEST(CStringExFormat, SizesAndLimits) {
  CStringEx s;
  std::string t4095(4095, 'q');
  s.Format("%s", t4095.c_str());  // needs the second, 8,192-byte try
  EXPECT_EQ(t4095, s.c_str());
  // The larger working buffer does not stay with the string.
  EXPECT_EQ(s.GetSafeSize(), 4095);

  std::string t4094(4094, 'r');
  s.Format("%s", t4094.c_str());
  EXPECT_EQ(t4094, s.c_str());

  // The arguments are read again on every try.
  std::string big(100000, 'b');
  // The values after the long text matter most: if a retry went on from where the last try had
  // stopped in the argument list, "end" and 9 would come out wrong.
  s.Format("%d|%s|%s|%d", 7, big.c_str(), "end", 9);
  EXPECT_EQ("7|" + big + "|end|9", s.c_str());

  s = "keep";
  s.Format("%s", "");
  // An empty result replaces the text, whereas the null format below leaves it alone.
  EXPECT_TRUE(s.IsEmpty());
  s = "keep";
  s.Format(nullptr);
  EXPECT_STREQ(s.c_str(), "keep");
  s.AppendFormat("%s", "");
  EXPECT_STREQ(s.c_str(), "keep");
  s.AppendFormat("-%03d", 7);
  EXPECT_STREQ(s.c_str(), "keep-007");
}

TEST(CStringExFormat, TextsOverEightMegabytes) {
  // 8 * 1024 * 1024 - 2, the longest text Format accepts. The "%*d" format takes its width as an
  // argument, so such a text can be made without a huge input.
  const int kMax = 8388606;
  CStringEx s("keep");
  s.Format("%*d", kMax, 1);
  EXPECT_EQ(s.GetLength(), kMax);

  s = "keep";
  s.Format("%*d", kMax + 1, 1);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetSafeSize(), 0);

  s = "keep";
  // One character too many makes AppendFormat keep the old text, where Format above gives an empty
  // string.
  s.AppendFormat("%*d", kMax + 1, 1);
  EXPECT_STREQ(s.c_str(), "keep");
  // "keep" takes 4 characters, so this fills the string to exactly kMax.
  s.AppendFormat("%*d", kMax - 4, 1);
  EXPECT_EQ(s.GetLength(), kMax);
}

}  // namespace
