/*
 * Checks the CBase64 encoders and decoders against fixed tables and then against random data. The
 * helpers Mime and DecodeEx put a fence of '#' bytes behind the output, so an overrun fails
 * whichever test made the call. The encoder tests come first: known texts, line breaks, the length
 * calculation and refusals. The decoder tests then cover strict and lenient reading and tight
 * buffers, and the last test feeds encoder output back through the decoders.
 */
#include "base64ex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Mime(const std::string& in) {
  // The length includes the terminating zero: 3 input bytes give 5, and empty input still gives 1,
  // so buf[need - 1] below is in range.
  int need = CBase64::CalcBase64EncDataLen(static_cast<int>(in.size()));
  std::vector<char> buf(static_cast<size_t>(need) + 8, '#');
  EXPECT_EQ(CBase64::Base64Encode(in.data(), static_cast<int>(in.size()), buf.data(), need), 1);
  for (size_t i = static_cast<size_t>(need); i < buf.size(); i++) EXPECT_EQ(buf[i], '#') << "written past the end";
  EXPECT_EQ(buf[static_cast<size_t>(need) - 1], '\0');
  return std::string(buf.data());
}

std::string Plain(const std::string& in) {
  // The caller owns the returned array and frees it with delete[]. A null result turns into
  // "<null>", which matches no expected text, because building a std::string from a null pointer
  // is undefined.
  std::unique_ptr<char[]> out(CBase64::base64Encode(in.data(), static_cast<unsigned>(in.size())));
  return out ? std::string(out.get()) : std::string("<null>");
}

// Decodes text into a buffer of size bytes plus a fence; returns result and bytes.
std::pair<int, std::string> DecodeEx(const std::string& text, int size, bool lenient) {
  // size may be negative, down to -8: the sum wraps, so -4 gives a vector of 4 bytes.
  std::vector<char> out(static_cast<size_t>(size) + 8, '#');
  int n = CBase64::base64_decode_EX(text.data(), static_cast<int>(text.size()), out.data(), size, lenient);
  for (size_t i = static_cast<size_t>(size); i < out.size(); i++) EXPECT_EQ(out[i], '#') << "written past the end";
  // A terminator is expected just when a byte is left for it. "YWJj" with size 3 gives n = 3, and
  // out[3] already belongs to the fence.
  if (n >= 0 && n < size) {
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  }
  return {n, n > 0 ? std::string(out.data(), static_cast<size_t>(n)) : std::string()};
}

TEST(CBase64, EveryEncoderAgreesOnShortInputs) {
  struct Case {
    std::string in, out;
  };
  // Inputs of 3, 2 and 1 bytes end with zero, one and two '='. The binary case passes its length,
  // since its first byte is zero and would otherwise end the string.
  const Case cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""},
                        {std::string("\0\xff\x10", 3), "AP8Q"}, {"abcd", "YWJjZA=="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(Mime(c.in), c.out);
    EXPECT_EQ(Plain(c.in), c.out);
    // Encode gets its text from a C string, which would be cut at the first zero byte, so the
    // binary case is left out here.
    if (c.in.find('\0') == std::string::npos) {
      EXPECT_EQ(CBase64::Encode(CStringEx(c.in.c_str())), c.out.c_str());
    }
  }
  // Null input gives null, whereas empty input above gives an empty text that is not null.
  EXPECT_EQ(CBase64::base64Encode(nullptr, 3), nullptr);
  EXPECT_TRUE(CBase64::Encode(CStringEx()).IsEmpty());
}

TEST(CBase64, MimeLinesOfSeventySixCharacters) {
  struct Case {
    int n;
    std::vector<int> lines;  // characters per line; every full line ends with CR LF
    bool endsWithCrLf;
  };
  // A full line holds 57 bytes, 57 / 3 * 4 = 76 characters. 55 and 56 bytes are padded to the same
  // 76 and so also end with CR LF, while 54 bytes stop at 72 without one.
  const Case cases[] = {{57, {76}, true}, {58, {76, 4}, false}, {55, {76}, true}, {114, {76, 76}, true},
                        {56, {76}, true}, {54, {72}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::string in(static_cast<size_t>(c.n), 'x');
    std::string out = Mime(in);
    std::vector<int> lines;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t crlf = out.find("\r\n", pos);
      size_t end = crlf == std::string::npos ? out.size() : crlf;
      lines.push_back(static_cast<int>(end - pos));
      // When CR LF ends the text, pos reaches the size and the loop stops, so no empty last line
      // is counted.
      pos = crlf == std::string::npos ? out.size() : crlf + 2;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0, c.endsWithCrLf);
    // The extra 1 is the terminator: 58 bytes give 76 + 2 + 4 characters, and the calculated
    // length is 83.
    EXPECT_EQ(static_cast<int>(out.size()) + 1, CBase64::CalcBase64EncDataLen(c.n));
  }
  std::string out55 = Mime(std::string(55, 'x'));
  EXPECT_EQ(out55.substr(74, 4), "==\r\n");
}

TEST(CBase64, CalcBase64EncDataLenTable) {
  // A negative count is treated as empty. For the largest int the encoded length would not fit in
  // an int, so the answer is -1.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 5}, {3, 5}, {4, 9}, {54, 73}, {55, 79}, {57, 79},
                                       {58, 83}, {114, 157}, {-5, 1}, {2147483647, -1}};
  for (auto [n, len] : cases) EXPECT_EQ(CBase64::CalcBase64EncDataLen(n), len) << n;
}

TEST(CBase64, Base64EncodeRefusesWhatItCannotHold) {
  char buf[16];
  memset(buf, '#', sizeof buf);
  // "abcd" needs 9 bytes; with 8 nothing but zeros is written, and only 8 bytes.
  EXPECT_EQ(CBase64::Base64Encode("abcd", 4, buf, 8), 0);
  EXPECT_EQ(std::string(buf, 9), std::string(8, '\0') + "#");
  EXPECT_EQ(CBase64::Base64Encode(nullptr, 4, buf, 16), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(CBase64::Base64Encode("a", -1, buf, 16), 0);
  EXPECT_EQ(CBase64::Base64Encode("a", 1, nullptr, 16), 0);
  EXPECT_EQ(CBase64::Base64Encode("a", 1, buf, 0), 0);
  EXPECT_EQ(CBase64::Base64Encode(nullptr, 0, buf, 1), 1);  // nothing to encode: the empty text
  EXPECT_EQ(buf[0], '\0');
}

TEST(CBase64, DecodeTable) {
  struct Case {
    std::string text;
    int size;
    bool lenient;
    int result;
    std::string bytes;
  };
  // A group is decoded only while 3 bytes of room remain, even if it yields fewer. "YWJjZA" into 5
  // bytes has 2 left after "abc", so the "d" is not written although it would fit; with 6 it is.
  const Case cases[] = {
      {"YW Jj\r\n", 10, false, 3, "abc"},
      {"YW Jj\r\n", 10, true, 3, "abc"},
      {"\tY\vW\fJj", 10, false, 3, "abc"},
      {"YW*Jj", 10, false, -1, ""},
      {"YW*Jj", 10, true, 3, "abc"},
      {"YW-Jj_", 10, false, -1, ""},        // the URL-safe alphabet is foreign here
      {"YQ==YWJj", 10, false, 1, "a"},       // the input ends at the first '='
      {std::string("YQ\0\0YWJj", 8), 10, false, 1, "a"},  // and at a zero byte
      {"YWJjZA", 4, false, 3, "abc"},        // room check stops before ZA
      {"YWJjZA", 5, false, 3, "abc"},
      {"YWJjZA", 6, false, 4, "abcd"},
      {"YWJj", 3, false, 3, "abc"},          // exactly full: no terminator
      {"YWJj", 2, false, 0, ""},             // never fewer than 3 bytes of room
      {"YWI", 10, false, 2, "ab"},           // three pending values
      {"YQ", 10, false, 1, "a"},             // two pending values
      {"Y", 10, false, 0, ""},               // a single value is dropped
      {"", 10, false, 0, ""},
      {"YWJj", 0, false, 0, ""},
      {"YWJj", -4, false, 0, ""},
      {"\xc3\xa9YQ", 10, false, -1, ""},
      {"\xc3\xa9YQ", 10, true, 1, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " size " + std::to_string(c.size) + (c.lenient ? " lenient" : " strict"));
    auto [n, bytes] = DecodeEx(c.text, c.size, c.lenient);
    EXPECT_EQ(n, c.result);
    EXPECT_EQ(bytes, c.bytes);
  }
  char out[8];
  // Null pointers and a negative text length are errors, -1, unlike an output size of 0 or less,
  // which gives 0 in the table above.
  EXPECT_EQ(CBase64::base64_decode_EX(nullptr, 4, out, 8, true), -1);
  EXPECT_EQ(CBase64::base64_decode_EX("YWJj", 4, nullptr, 8, true), -1);
  EXPECT_EQ(CBase64::base64_decode_EX("YWJj", -1, out, 8, true), -1);
}

TEST(CBase64, DecodeForms) {
  EXPECT_EQ(CBase64::Decode(CStringEx("YQBi")), "a");  // text ends at the zero byte
  EXPECT_EQ(CBase64::Decode(CStringEx("YWJj")), "abc");
  // This form cannot report an error: a foreign character and an empty input both come back as
  // empty text.
  EXPECT_TRUE(CBase64::Decode(CStringEx("YW*Jj")).IsEmpty());
  EXPECT_TRUE(CBase64::Decode(CStringEx()).IsEmpty());

  char out[8];
  memset(out, '#', sizeof out);
  // No decode yields -5, so finding it unchanged later shows that count was not written.
  int count = -5;
  EXPECT_TRUE(CBase64::Decode(CStringEx("YQBi"), out, 3, count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::string(out, 4), std::string("a\0b#", 4));  // no terminator added

  struct Refused {
    const char* text;
    int size;
  };
  // Here a result that does not fit is refused as a whole, and neither the buffer nor count
  // changes. base64_decode_EX instead returns what it managed to decode.
  const Refused refused[] = {{"YWJj", 2}, {"YW*Jj", 8}, {"", 8}, {"YWJj", -1}};
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.text);
    memset(out, '#', sizeof out);
    count = -5;
    EXPECT_FALSE(CBase64::Decode(CStringEx(r.text), out, r.size, count));
    EXPECT_EQ(std::string(out, 8), std::string(8, '#'));
    EXPECT_EQ(count, -5);
  }
}

TEST(CBase64, RandomRoundTrips) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(2024);
  for (int round = 0; round < 300; round++) {
    // Length 0 is avoided because Decode into a buffer refuses empty text. The last 100 rounds go
    // up to 5000 bytes to get many line breaks.
    size_t n = 1 + rng() % (round < 200 ? 200 : 5000);
    std::string in(n, '\0');
    for (char& ch : in) ch = static_cast<char>(rng());
    std::string mime = Mime(in);
    std::string plain = Plain(in);
    std::string unbroken;
    for (char ch : mime) {
      if (ch != '\r' && ch != '\n') unbroken += ch;
    }
    ASSERT_EQ(unbroken, plain);
    ASSERT_EQ(plain.size(), (n + 2) / 3 * 4);
    // Both texts decode back, the line breaks being skipped.
    for (const std::string& text : {mime, plain}) {
      // The 3 spare bytes satisfy the decoder's room check: 4 bytes decoded into exactly 4 would
      // stop after the first 3.
      auto [count, bytes] = DecodeEx(text, static_cast<int>(n) + 3, false);
      ASSERT_EQ(count, static_cast<int>(n));
      ASSERT_EQ(bytes, in);
    }
    int got = -1;
    std::vector<char> out(n + 1);
    // This form needs no spare room: a buffer of exactly n bytes is enough.
    ASSERT_TRUE(CBase64::Decode(CStringEx(plain.c_str()), out.data(), static_cast<int>(n), got));
    ASSERT_EQ(got, static_cast<int>(n));
    ASSERT_EQ(std::string(out.data(), n), in);
  }
}

}  // namespace
