/*
 * Holds the text and byte helpers of CShellTool to fixed results: splitting command lines,
 * key=value look-up, hex, copying out of a buffer in two pieces, UTF-8 to GBK and UUID parsing.
 * Tables of input and wanted result run through one loop where there are many cases, and single
 * calls cover the rest. The tests share no state, so they can run alone or in any order. Null,
 * empty and too-small arguments are checked beside normal ones, because callers see them as a
 * plain 0, a null pointer or the default.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shelltool.h"

namespace {

// Runs the narrow splitter and returns its items as plain strings, so tables can compare whole
// lists. The texts are copied out before EmptyStringArray gets the array, so the result does not
// depend on what happens to the items there.
std::vector<std::string> Split(const char* line) {
  CArrayEx arr;
  CShellTool::CommandLine2Arr(line, arr);
  std::vector<std::string> out;
  for (int i = 0; i < arr.GetCount(); ++i) out.emplace_back(static_cast<CStringEx*>(arr.GetAt(i))->c_str());
  CStringEx::EmptyStringArray(arr);
  return out;
}

using Args = std::vector<std::string>;

// Both kinds of quote group blanks and are dropped, and the other kind inside them is ordinary
// text. A quote that opens an argument also ends it, so "a b"c gives two items, while one met in
// mid-word joins, so --name="x y" stays one. An empty pair of quotes yields no item and takes its
// key along: key="" next gives just next. A missing closing quote runs to the end of the line.
TEST(CShellToolCommandLine, Splitting) {
  struct {
    const char* line;
    Args want;
  } cases[] = {
      {"a 'b c' d", {"a", "b c", "d"}},
      {"--name=\"x y\" z", {"--name=x y", "z"}},
      {"a b ", {"a", "b"}},
      {"   ", {}},
      {"", {}},
      {"a   b", {"a", "b"}},
      {"\"a b\"c", {"a b", "c"}},
      {"\"unclosed text", {"unclosed text"}},
      {"'it\"s' x", {"it\"s", "x"}},
      {"key=\"\" next", {"next"}},
      {"\"\"", {}},
      {"ab\"", {"ab"}},
      {"'a b", {"a b"}},
      {"x \"y\"", {"x", "y"}},
  };
  // The brackets make blank and empty input visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.want) << "[" << c.line << "]";
  EXPECT_TRUE(Split(nullptr).empty());
}

TEST(CShellToolCommandLine, ArgvBlock) {
  // Starts at -1 so that the zeros expected further down can only come from the call itself.
  int count = -1;
  char** argv = CShellTool::CommandLineToArgvW("prog --name=\"x y\" z", count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(argv[0], "prog");
  EXPECT_STREQ(argv[1], "--name=x y");
  EXPECT_STREQ(argv[2], "z");
  // Pointers, then the texts one after another, then one more zero.
  EXPECT_EQ(argv[0], reinterpret_cast<char*>(argv + 3));
  // Four letters of prog and their zero make 5.
  EXPECT_EQ(argv[1], argv[0] + 5);
  // The ten characters of --name=x y and their zero make 11.
  EXPECT_EQ(argv[2], argv[1] + 11);
  // Index 1 holds the zero that ends z, index 2 the extra one that closes the block.
  EXPECT_EQ(argv[2][2], '\0');
  // Pointers and texts share one allocation, so a single free releases both; freeing argv[i] would
  // be an error.
  free(argv);

  count = -1;
  EXPECT_EQ(CShellTool::CommandLineToArgvW("   ", count), nullptr);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(CShellTool::CommandLineToArgvW(static_cast<const char*>(nullptr), count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(CShellToolCommandLine, WideTextFollowsTheShellRules) {
  // The wide overload takes the count by pointer and has other rules than the narrow one:
  // backslashes can escape quotes and an empty pair of quotes counts as an argument. Once C++ has
  // undone its own escapes, the fifth argument reads g, four backslashes, then "h i" in quotes;
  // the four become two and the quote opens a group, so the blank stays inside.
  int count = 0;
  wchar_t** argv = CShellTool::CommandLineToArgvW(
      L"\"C:\\Program Files\\vyr.exe\" a\\\\b \"c d\" e\\\"f g\\\\\\\\\"h i\" \"\"", &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 6);
  EXPECT_STREQ(argv[0], L"C:\\Program Files\\vyr.exe");
  EXPECT_STREQ(argv[1], L"a\\\\b");  // backslashes not before a quote stay
  EXPECT_STREQ(argv[2], L"c d");
  EXPECT_STREQ(argv[3], L"e\"f");     // 2n+1 backslashes: a literal quote
  EXPECT_STREQ(argv[4], L"g\\\\h i");  // 2n backslashes: n, and the quote toggles
  EXPECT_STREQ(argv[5], L"");
  free(argv);
  // The count still holds 6 from the call above, so the 0 shows that null input resets it.
  EXPECT_EQ(CShellTool::CommandLineToArgvW(static_cast<const wchar_t*>(nullptr), &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(CShellToolText, ValueStrings) {
  // A value runs from the equals sign to the line break. With no \r\n after it the value does not
  // count and the default comes back, as the next line shows.
  EXPECT_STREQ(CShellTool::GetValueString("id=7\r\n", "id", "dflt"), "7");
  EXPECT_STREQ(CShellTool::GetValueString("id=7", "id", "dflt"), "dflt");
  EXPECT_STREQ(CShellTool::GetValueString("id=7\r\n", "d", "dflt"), "7");  // d= occurs inside id=
  EXPECT_STREQ(CShellTool::GetValueString("a=1\r\nb=two words\r\n", "b", ""), "two words");
  EXPECT_STREQ(CShellTool::GetValueString("a=1\r\n", "c", "none"), "none");
  EXPECT_STREQ(CShellTool::GetValueString(nullptr, "a", "none"), "none");
  EXPECT_STREQ(CShellTool::GetValueString("a=1\r\n", nullptr, "none"), "none");
  EXPECT_EQ(CShellTool::GetValueInt("n=42\r\nm=\r\n", "n", -1), 42);
  // An empty value gives the default, not 0.
  EXPECT_EQ(CShellTool::GetValueInt("n=42\r\nm=\r\n", "m", -1), -1);
}

TEST(CShellToolText, Hex) {
  // The bytes cover a leading zero digit, both letter and number digits, and a zero byte that must
  // not end the output early.
  const unsigned char bytes[4] = {0x0a, 0xff, 0x00, 0x7e};
  // Four bytes need eight digits and a closing zero, so 8 is one too few: the result is an empty
  // string, not a shortened one.
  char out8[8];
  EXPECT_EQ(CShellTool::ByteToHexChar(bytes, 4, out8, sizeof out8), 0);
  EXPECT_STREQ(out8, "");
  char out9[9];
  EXPECT_EQ(CShellTool::ByteToHexChar(bytes, 4, out9, sizeof out9), 1);
  EXPECT_STREQ(out9, "0aff007e");
  EXPECT_EQ(CShellTool::ByteToHexChar(bytes, 4, nullptr, 9), 0);

  // Filled with ones so that the zeros found later prove that the rest of the buffer is cleared.
  unsigned char back[4] = {1, 1, 1, 1};
  // z is no hex digit and counts as 0, so Fz becomes 0xf0 and the call still returns 1.
  EXPECT_EQ(CShellTool::HexCharToByte("0aFz", back, sizeof back), 1);
  EXPECT_EQ(back[0], 0x0a);
  EXPECT_EQ(back[1], 0xf0);
  EXPECT_EQ(back[2], 0);
  EXPECT_EQ(CShellTool::HexCharToByte("abc", back, sizeof back), 1);  // odd: the last digit is ignored
  EXPECT_EQ(back[0], 0xab);
  // This held 0xf0 a moment ago; each call clears what its text does not fill.
  EXPECT_EQ(back[1], 0);
  EXPECT_EQ(CShellTool::HexCharToByte("0102030405", back, 2), 1);
  EXPECT_EQ(back[1], 2);
  EXPECT_EQ(back[2], 0);  // nothing past the given size
  EXPECT_EQ(CShellTool::HexCharToByte(nullptr, back, 4), 0);
  EXPECT_EQ(CShellTool::HexCharToByte("00", nullptr, 4), 0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(CShellTool::PrintHex(bytes, 2, "t"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "t\n0a ff \n");
  EXPECT_TRUE(CShellTool::Find(3, std::vector<int>{1, 2, 3}.data(), 3));
  // The match sits at index 2, outside a count of 2.
  EXPECT_FALSE(CShellTool::Find(3, std::vector<int>{1, 2, 3}.data(), 2));
  EXPECT_FALSE(CShellTool::Find(3, nullptr, 3));
}

// ExtractData treats two buffers as one run of bytes and copies from an offset in it. It returns
// the smaller of the wanted size and what is left: offset 12 of 20 with size 100 gives 8.
TEST(CShellToolText, ExtractDataFromTwoSegments) {
  unsigned char first[10], second[10];
  // Each byte holds its own position in the joined run, 0 to 19, so the copied bytes must count up
  // from the offset, across the seam too.
  for (int i = 0; i < 10; ++i) {
    first[i] = static_cast<unsigned char>(i);
    second[i] = static_cast<unsigned char>(10 + i);
  }
  struct {
    const unsigned char* second;
    int len2;
    int offset;
    int size;
    int want;
    // -1 marks rows where nothing is copied and there is no content to compare.
    int firstByte;
  } cases[] = {
      {second, 10, 8, 5, 5, 8},     // 2 from the first, 3 from the second
      {second, 10, 0, 4, 4, 0},
      {second, 10, 12, 100, 8, 12},  // inside the second
      {second, 10, 5, 100, 15, 5},   // all that is left
      {nullptr, 0, 3, 100, 7, 3},    // one segment
      {nullptr, 0, 10, 5, 0, -1},    // at the end: nothing
      {nullptr, 0, 15, 5, 0, -1},    // past the end: nothing, no negative copy
      {second, 10, 20, 5, 0, -1},
      {second, 10, 25, 5, 0, -1},
      {second, 10, -1, 5, 0, -1},
      {second, 10, 2, 0, 0, -1},
  };
  for (const auto& c : cases) {
    unsigned char out[100];
    std::memset(out, 0xEE, sizeof out);
    int n = CShellTool::ExtractData(first, 10, c.second, c.len2, c.offset, out, c.size);
    EXPECT_EQ(n, c.want) << "offset " << c.offset;
    if (c.firstByte >= 0) {
      for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], c.firstByte + i) << "offset " << c.offset << " i " << i;
    }
    // The byte just after the copied ones must still be the filler, which catches a copy that runs
    // too long.
    EXPECT_EQ(out[n], 0xEE);
  }
  unsigned char out[4];
  EXPECT_EQ(CShellTool::ExtractData(first, 10, second, 10, 0, nullptr, 4), 0);
  EXPECT_EQ(CShellTool::ExtractData(nullptr, 10, second, 10, 0, out, 4), 0);
}

TEST(CShellToolText, Utf8ToGb) {
  // The return value is the GBK length plus two: four bytes give 6, three give 5.
  char out[64];
  // 中文 in GBK is D6 D0 CE C4.
  EXPECT_EQ(CShellTool::UTF8ToGB("\xe4\xb8\xad\xe6\x96\x87", out, sizeof out), 6);
  EXPECT_STREQ(out, "\xd6\xd0\xce\xc4");
  EXPECT_EQ(CShellTool::UTF8ToGB("abc", out, sizeof out), 5);
  EXPECT_STREQ(out, "abc");
  // The literal is split before b because a hex escape would otherwise take b as one more digit.
  EXPECT_EQ(CShellTool::UTF8ToGB("a\xf0\x9f\x98\x80" "b", out, sizeof out), 5);  // no GBK glyph: '?'
  EXPECT_STREQ(out, "a?b");

  struct {
    const char* text;
    int size;
  } bad[] = {
      {"ab\xff", 64},            // invalid UTF-8
      {"\xe4\xb8", 64},          // cut sequence
      {"\xc0\xaf", 64},          // overlong
      {"\xed\xa0\x80", 64},      // surrogate
      {"abcd", 6},               // does not fit with room to spare
      {nullptr, 64},
      {"a", 0},
  };
  // On failure the result is 0 and the output becomes an empty string, which the filling with x
  // makes visible. With size 0 there is no byte to write, so the output is not looked at.
  for (const auto& b : bad) {
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(CShellTool::UTF8ToGB(b.text, out, b.size), 0) << (b.text ? b.text : "null");
    if (b.size > 0) {
      EXPECT_EQ(out[0], '\0');
    }
  }
  // The text that failed with 6 bytes of room converts with 8.
  EXPECT_EQ(CShellTool::UTF8ToGB("abcd", out, 8), 6);
  EXPECT_EQ(CShellTool::UTF8ToGB("abc", nullptr, 8), 0);
}

TEST(CShellToolText, UuidInGuidFieldOrder) {
  // Upper and lower case digits are mixed on purpose. The first three groups are read as numbers,
  // the last two as bytes in the order written.
  GUID g = CShellTool::UuidFromStringA("6B29FC40-CA47-1067-b31d-00dd010662da");
  EXPECT_EQ(g.Data1, 0x6B29FC40u);
  EXPECT_EQ(g.Data2, 0xCA47);
  EXPECT_EQ(g.Data3, 0x1067);
  const unsigned char data4[8] = {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda};
  EXPECT_EQ(std::memcmp(g.Data4, data4, 8), 0);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&g);
  EXPECT_EQ(raw[0], 0x40);  // Data1 in memory: little-endian
  EXPECT_EQ(raw[4], 0x47);

  // Braces, a trailing character and missing hyphens are refused like plain nonsense, and a
  // refusal is a GUID of zero bytes.
  const char* bad[] = {"", "not a uuid", "{6B29FC40-CA47-1067-B31D-00DD010662DA}",
                       "6B29FC40-CA47-1067-B31D-00DD010662DAX", "6B29FC40CA471067B31D00DD010662DA"};
  for (const char* text : bad) {
    GUID z = CShellTool::UuidFromStringA(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&z);
    EXPECT_TRUE(std::all_of(p, p + sizeof z, [](unsigned char c) { return c == 0; })) << text;
  }
  EXPECT_STREQ(CShellTool::GuidToString(g), "");
}

}  // namespace
