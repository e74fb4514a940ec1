/*
 * Pins down the text codecs, splitters and bounded formatting, mostly through exact output at
 * sizes just below and just at what is needed. The codecs share one signature, so Apply can run
 * any of them in a buffer with a guard byte and check bounds and terminator together. The common
 * rule is that a returned count excludes the terminator and that an escape is written whole or not
 * at all.
 */
#include "stringencode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Codec = size_t (*)(char*, size_t, const char*, size_t);

// The buffer is one byte longer than the size given to the codec, and that last '#' must survive.
// With size 0 there is no room for a terminator, so only the guard is checked. The result is built
// from the returned count, so a wrong count shows up even if the text is right.
std::string Apply(Codec codec, const std::string& in, size_t size = 256) {
  std::vector<char> buf(size + 1, '#');
  const size_t n = codec(buf.data(), size, in.data(), in.size());
  EXPECT_EQ(buf[size], '#') << "wrote past the size";
  if (size) {
    EXPECT_EQ(buf[n], '\0');
  }
  return std::string(buf.data(), n);
}

TEST(UrlCodec, EncodeAndDecode) {
  EXPECT_EQ(Apply(UrlEncodeText, "a b&c"), "a%20b%26c");
  EXPECT_EQ(Apply(UrlEncodeText, "\xE4"), "\xE4");
  EXPECT_EQ(Apply(UrlEncodeText, "\x7F/~!*'()-._"), "%7f%2f~!*'()-._");
  // A null buffer asks for the worst case: 5 characters at 3 bytes each, plus a terminator, is 16.
  // Decoding never grows the text, so the same query below gives 5 + 1 = 6.
  EXPECT_EQ(UrlEncodeText(nullptr, 0, "abcde", 5), 16u);
  EXPECT_EQ(Apply(UrlDecodeText, "a+b%41%-z"), "a bA%-z");
  // Every letter is a digit (z is 35): "%zz" is 16 * 35 + 35, cut to 8 bits.
  EXPECT_EQ(Apply(UrlDecodeText, "%zz"), "S");
  EXPECT_EQ(Apply(UrlDecodeText, "%4"), "%4");
  EXPECT_EQ(UrlDecodeText(nullptr, 0, "abcde", 5), 6u);
  EXPECT_EQ(TransformToString("x y", UrlEncodeText), "x%20y");
  EXPECT_EQ(TransformToString("x%20y", UrlDecodeText), "x y");
}

TEST(UrlCodec, OutputStopsWhole) {
  // "a%20" needs 5 bytes with its terminator: with 4 only "a" fits.
  EXPECT_EQ(Apply(UrlEncodeText, "a b", 4), "a");
  EXPECT_EQ(Apply(UrlEncodeText, "a b", 5), "a%20");
  EXPECT_EQ(Apply(UrlEncodeText, "abc", 1), "");
  EXPECT_EQ(Apply(UrlEncodeText, "abc", 0), "");
  std::string into;
  // Output ends at the first escape that does not fit; the "b" after it is not tried, although it
  // would fit alone.
  EXPECT_EQ(TransformInto(&into, 3, "a b c", UrlEncodeText), 1u);
  EXPECT_EQ(into, "a");
}

TEST(EntityCodec, HtmlAndXml) {
  EXPECT_EQ(Apply(HtmlEncodeText, "<a href='x'>&\"</a>"),
            "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&lt;/a&gt;");
  EXPECT_EQ(Apply(XmlEncodeText, "'\xC3\xA9"), "&apos;\xC3\xA9");
  // HTML turns a non-ASCII character into its code point, here 3 * 64 + 41 = 233, while XML above
  // passes its bytes through.
  EXPECT_EQ(Apply(HtmlEncodeText, "\xC3\xA9"), "&#233;");
  EXPECT_EQ(Apply(HtmlEncodeText, "\xFF" "a"), "&#255;a");  // invalid UTF-8: the byte's value
  // "ab" plus "&lt;" plus the terminator needs 7 bytes.
  EXPECT_EQ(Apply(HtmlEncodeText, "ab<", 6), "ab");          // "&lt;" does not fit whole
  EXPECT_EQ(Apply(XmlEncodeText, "ab<", 7), "ab&lt;");
}

TEST(EntityCodec, DecodeStopsAtUnknownEntity) {
  // An unknown name ends the decoding: neither the entity nor the text after it is copied.
  EXPECT_EQ(Apply(XmlDecodeText, "a&lt;b&unknown;c"), "a<b");
  EXPECT_EQ(Apply(XmlDecodeText, "&gt;&apos;&quot;&amp;"), ">'\"&");
  EXPECT_EQ(Apply(HtmlDecodeText, "&#65;&#x42;&#233;"), "AB\xC3\xA9");
  EXPECT_EQ(Apply(XmlDecodeText, "x&#65"), "x");      // no semicolon
  EXPECT_EQ(Apply(XmlDecodeText, "x&lt"), "x");       // entity cut by the source end
  EXPECT_EQ(Apply(XmlDecodeText, "x&"), "x");
  EXPECT_EQ(Apply(XmlDecodeText, "x&#x20AC;", 4), "x");  // the 3 bytes do not fit
  EXPECT_EQ(Apply(XmlDecodeText, "x&#x20AC;", 5), "x\xE2\x82\xAC");
  EXPECT_EQ(Apply(XmlDecodeText, "&#99999999;"), "");  // beyond 0x1FFFFF
}

TEST(EscapeCodec, CharsAndHex) {
  char buf[64];
  const char* src = "a,b\\c";
  // The comma and the escape character itself each gain a backslash: 5 + 2 = 7.
  EXPECT_EQ(EscapeChars(buf, sizeof(buf), src, 5, ",", '\\'), 7u);
  EXPECT_STREQ(buf, "a\\,b\\\\c");
  EXPECT_EQ(UnescapeChars(buf, sizeof(buf), "a\\,b\\\\c\\", 8, '\\'), 6u);
  EXPECT_STREQ(buf, "a,b\\c\\");  // a trailing escape is copied
  EXPECT_EQ(EscapeChars(buf, 3, src, 5, ",", '\\'), 1u);  // "\," needs 2 + terminator
  EXPECT_STREQ(buf, "a");
  // A zero byte always counts as special.
  EXPECT_EQ(EscapeChars(buf, sizeof(buf), "a\0b", 3, "", '!'), 4u);
  // Compared by length, since a C string comparison would stop at the zero byte.
  EXPECT_EQ(std::string(buf, 4), std::string("a!\0b", 4));
  EXPECT_EQ(EncodeEscapedHex(buf, sizeof(buf), "a=b", 3, "=", '%'), 5u);
  EXPECT_STREQ(buf, "a%3db");
  EXPECT_EQ(DecodeEscapedHex(buf, sizeof(buf), "a%3db%g", 7, '%'), 5u);
  EXPECT_STREQ(buf, "a=b%g");  // "%g" lacks a second digit inside the source
  EXPECT_EQ(EscapeChars(buf, 0, src, 5, ",", '\\'), 0u);
}

TEST(HexCodec, DigitsAndStrings) {
  unsigned char v = 0;
  // Digits run past 'f' through the whole alphabet, so 'g' is 16 and 'z' is 35, in either case.
  EXPECT_TRUE(HexDigitValue('g', &v));
  EXPECT_EQ(v, 16);
  EXPECT_TRUE(HexDigitValue('Z', &v));
  EXPECT_EQ(v, 35);
  EXPECT_FALSE(HexDigitValue('-', &v));
  EXPECT_EQ(HexDigitChar(11), 'b');
  EXPECT_EQ(HexEncodeString("\x01\xAB", 2), "01ab");
  EXPECT_EQ(HexEncodeDelimitedString("\x01\xAB", 2, ':'), "01:ab");
  EXPECT_EQ(HexEncodeString("", 0), "");

  char buf[8];
  std::memset(buf, '#', sizeof(buf));
  // Two bytes with a delimiter need 5 characters plus a terminator. When that does not fit, the
  // buffer is left untouched.
  EXPECT_EQ(HexEncodeDelimitedTo(buf, 5, "\x01\xAB", 2, ':'), 0u);
  EXPECT_EQ(buf[0], '#');
  EXPECT_EQ(HexEncodeDelimitedTo(buf, 6, "\x01\xAB", 2, ':'), 5u);
  EXPECT_STREQ(buf, "01:ab");
  EXPECT_EQ(HexEncodeTo(buf, 4, "\x01\xAB", 2), 0u);
}

TEST(HexCodec, Decode) {
  // A delimiter of 0 means none. With "1g" the value is 16 + 16 = 0x20. An odd digit count, a
  // trailing or absent delimiter, a non-digit or too small a buffer gives 0.
  struct Case {
    const char* text;
    char delimiter;
    size_t size;
    std::string expected;  // empty: result 0
  } cases[] = {
      {"1g", 0, 8, "\x20"},          {"abc", 0, 8, ""},         {"0a:1b", ':', 8, "\x0a\x1b"},
      {"0a:1b:", ':', 8, ""},        {"0a1b", ':', 8, ""},      {"0a1b", 0, 8, "\x0a\x1b"},
      {"0a1b", 0, 1, ""},            {"z-", 0, 8, ""},          {"", 0, 8, ""},
  };
  for (const Case& c : cases) {
    char buf[8] = {};
    const size_t n = HexDecodeDelimitedTo(buf, c.size, c.text, std::strlen(c.text), c.delimiter);
    EXPECT_EQ(std::string(buf, n), c.expected) << c.text;
  }
  char buf[4];
  EXPECT_EQ(HexDecodeString(buf, sizeof(buf), "ff00"), 2u);
  EXPECT_EQ(HexDecodeDelimitedString(buf, sizeof(buf), "ff-00", '-'), 2u);
}

TEST(Utf8, DecodeAndEncode) {
  unsigned long cp = 0;
  EXPECT_EQ(Utf8DecodeChar("\xE2\x82\xAC", 3, &cp), 3u);
  EXPECT_EQ(cp, 0x20ACu);
  EXPECT_EQ(Utf8DecodeChar("\xE2\x82", 2, &cp), 0u);  // truncated
  // Success is told by the returned length, not by the code point, which may itself be 0.
  EXPECT_EQ(Utf8DecodeChar("\xC0\x80", 2, &cp), 2u);
  EXPECT_EQ(cp, 0u);
  EXPECT_EQ(Utf8DecodeChar("\x80\x80\x80\x80", 4, &cp), 0u);
  EXPECT_EQ(Utf8DecodeChar("\xF8\x80\x80\x80", 4, &cp), 0u);
  EXPECT_EQ(Utf8DecodeChar("\xF0\x9F\x98\x80", 4, &cp), 4u);
  EXPECT_EQ(cp, 0x1F600u);
  EXPECT_EQ(Utf8DecodeChar("", 0, &cp), 0u);

  char buf[4];
  EXPECT_EQ(Utf8EncodeChar(buf, 2, 0x20AC), 0u);
  // No terminator is written, so 3 bytes of room are enough for a 3-byte character.
  EXPECT_EQ(Utf8EncodeChar(buf, 3, 0x20AC), 3u);
  EXPECT_EQ(std::string(buf, 3), "\xE2\x82\xAC");
  EXPECT_EQ(Utf8EncodeChar(buf, 4, 0x200000), 0u);
  // Four bytes carry 3 + 6 + 6 + 6 = 21 bits, which makes 0x1FFFFF the largest value.
  EXPECT_EQ(Utf8EncodeChar(buf, 4, 0x1FFFFF), 4u);
  EXPECT_EQ(Utf8EncodeChar(buf, 4, 'A'), 1u);
  EXPECT_EQ(Utf8EncodeChar(buf, 0, 'A'), 0u);
}

TEST(Split, Variants) {
  std::vector<std::string> f;
  EXPECT_EQ(SplitKeepEmpty("a,,b", ',', &f), 3u);
  EXPECT_EQ(f, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitKeepEmpty("", ',', &f), 1u);
  EXPECT_EQ(SplitSkipEmpty("a,,b,", ',', &f), 2u);
  EXPECT_EQ(f, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitSkipEmpty("", ',', &f), 0u);
  // The previous split left the vector empty. SplitAppend returns the total held, not the number
  // added, so the next call gives 1 + 2 = 3.
  EXPECT_EQ(SplitAppend("c", ',', &f), 1u);
  EXPECT_EQ(SplitAppend("d,e", ',', &f), 3u);
  EXPECT_EQ(SplitAppend("x", ',', nullptr), 0u);
  EXPECT_EQ(SplitWithQuotes("a b \"c d\" e", ' ', '"', '"', &f), 4u);
  EXPECT_EQ(f, (std::vector<std::string>{"a", "b", "c d", "e"}));
  // A quote that is never closed stays in the field as ordinary text.
  EXPECT_EQ(SplitWithQuotes("\"x y\" z \"open", ' ', '"', '"', &f), 3u);
  EXPECT_EQ(f, (std::vector<std::string>{"x y", "z", "\"open"}));
  EXPECT_EQ(SplitWithQuotes("a", ' ', '"', '"', nullptr), 0u);
}

TEST(FileNames, SafeChars) {
  EXPECT_EQ(FileNameSafeChar('a'), 'a');
  for (char c : std::string("\"*/:<>?\\|\x01\x1f\x80\xff")) EXPECT_EQ(FileNameSafeChar(c), '_');
  EXPECT_STREQ(FileNameIllegalChars(), "\\/:*?\"<>|");
}

TEST(FormatBounded, CutsAtTheSize) {
  char buf[4];
  // Returns the 3 characters stored, not the 10 the full text would need as snprintf does.
  EXPECT_EQ(FormatBounded(buf, sizeof(buf), "%s", "0123456789"), 3u);
  EXPECT_STREQ(buf, "012");
  char big[16];
  EXPECT_EQ(FormatBounded(big, sizeof(big), "%d-%s", 42, "x"), 4u);
  EXPECT_STREQ(big, "42-x");
}

// A numeric reference without digits names no character: it stays as text.
TEST(XmlCodec, DigitlessReferenceStaysText) {
  EXPECT_EQ(Apply(XmlDecodeText, "a&#;b"), "a&#;b");
  // Unlike an unknown name, a reference without digits does not end the decoding: the "&lt;" after
  // it is still converted.
  EXPECT_EQ(Apply(XmlDecodeText, "a&#x;b&lt;"), "a&#x;b<");
  EXPECT_EQ(Apply(XmlDecodeText, "&#65;&#;"), "A&#;");
}

}  // namespace
