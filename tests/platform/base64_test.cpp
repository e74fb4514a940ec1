// The one Base64 of the tree: RFC 4648 vectors, binary input of every length
// mod 3 against libcrypto, and the decoders' shared rules.
#include "platform/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

namespace {

std::string Encode(const std::string& data) {
  std::string out(platform::Base64EncodedSize(data.size()), '?');
  EXPECT_EQ(platform::Base64EncodeTo(data.data(), data.size(), out.data()), out.size());
  return out;
}

std::string OracleEncode(const std::string& data) {
  std::string out(platform::Base64EncodedSize(data.size()) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decodes with room to spare: -1 becomes "<invalid>".
std::string DecodeText(const std::string& text, bool lenient, platform::Base64Room room) {
  std::string out(text.size() + 8, '\0');
  int n = platform::Base64DecodeText(text.data(), text.size(), reinterpret_cast<uint8_t*>(out.data()), out.size(),
                                     lenient, room);
  if (n < 0) return "<invalid>";
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Binary(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(255 - i * 7);
  return s;
}

constexpr platform::Base64Room kRooms[] = {platform::Base64Room::kBeforeEachInput,
                                           platform::Base64Room::kAtEachGroup};

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* clear;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
               // The libraries' former copies' own vectors.
               {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="}, {"abcd", "YWJjZA=="},
               {"\xff\xfe\xfd", "//79"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.clear), c.text) << c.clear;
    EXPECT_EQ(OracleEncode(c.clear), c.text) << c.clear;
    EXPECT_EQ(platform::Base64EncodeLine(c.clear, std::string(c.clear).size()), c.text) << c.clear;
    std::string line;
    EXPECT_TRUE(platform::Base64DecodeLine(c.text, &line)) << c.text;
    EXPECT_EQ(line, c.clear);
    for (auto room : kRooms) EXPECT_EQ(DecodeText(c.text, false, room), c.clear) << c.text;
  }
}

// Lengths 0 to 3 mod 3 and longer, every byte value: libcrypto agrees, and
// every decoder gives the bytes back.
TEST(Base64, BinaryInputRoundTripsAndMatchesLibcrypto) {
  for (size_t size : {0, 1, 2, 3, 4, 5, 6, 56, 57, 58, 255, 256, 1000}) {
    std::string data = Binary(size);
    std::string text = Encode(data);
    EXPECT_EQ(text, OracleEncode(data)) << size;
    std::string line;
    ASSERT_TRUE(platform::Base64DecodeLine(text, &line));
    EXPECT_EQ(line, data) << size;
    for (auto room : kRooms) EXPECT_EQ(DecodeText(text, false, room), data) << size;
    std::string groups(text.size() / 4 * 3, '\0');
    platform::Base64DecodeGroups(text.data(), text.size() / 4, reinterpret_cast<uint8_t*>(groups.data()));
    // Padding reads as zero bits: the whole groups' bytes, zeros past the data.
    EXPECT_EQ(groups.substr(0, size), data) << size;
  }
}

// Zero bytes inside the input, from the former copies' tables.
TEST(Base64, ZeroBytesInside) {
  for (const auto& [clear, text] : {std::pair<std::string, std::string>{std::string("\0\xff\x10", 3), "AP8Q"},
                                    {std::string("\0\xff\xfe", 3), "AP/+"}}) {
    EXPECT_EQ(Encode(clear), text);
    for (auto room : kRooms) EXPECT_EQ(DecodeText(text, false, room), clear) << text;
  }
}

TEST(Base64, ValuesOfEveryByte) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int c = 0; c < 256; ++c) {
    size_t at = alphabet.find(static_cast<char>(c));
    EXPECT_EQ(platform::Base64Value(static_cast<unsigned char>(c)), at == std::string::npos ? -1 : static_cast<int>(at))
        << c;
  }
}

TEST(Base64, DecodeTextRules) {
  struct Case {
    const char* text;
    bool lenient;
    const char* clear;
  } cases[] = {
      {"Zm9v\r\nYmFy", false, "foobar"},  // line ends and blanks skipped
      {" Zm\t9v ", false, "foo"},
      {"Zm9v=YmFy", false, "foo"},        // "=" ends the text
      {"Zm9v*YmFy", false, "<invalid>"},  // foreign byte
      {"Zm9v*YmFy", true, "foobar"},
      {"Zm9vY", false, "foo"},            // a single trailing value carries no byte
      {"Zm9vYm", false, "foob"},
      {"Zm9vYmE", false, "fooba"},
  };
  for (const Case& c : cases)
    for (auto room : kRooms) EXPECT_EQ(DecodeText(c.text, c.lenient, room), c.clear) << c.text;
}

// The two room rules differ only once fewer than 3 bytes of room remain.
TEST(Base64, RoomRules) {
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(platform::Base64DecodeText("Zm8=", 4, out, 2, false, platform::Base64Room::kBeforeEachInput), 0);
  EXPECT_EQ(platform::Base64DecodeText("Zm8=", 4, out, 2, false, platform::Base64Room::kAtEachGroup), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "fo");
  // A foreign byte after the room ran out: the first rule never reads it.
  EXPECT_EQ(platform::Base64DecodeText("Zm9v*", 5, out, 4, false, platform::Base64Room::kBeforeEachInput), 3);
  EXPECT_EQ(platform::Base64DecodeText("Zm9v*", 5, out, 4, false, platform::Base64Room::kAtEachGroup), -1);
  EXPECT_EQ(out[3], 0);  // the zero after the output when room remains
}

TEST(Base64, DecodeLineIsStrict) {
  std::string out = "x";
  for (const char* bad : {"Zm9", "Zm=v", "Z===", "Zm9v*m8=", "Zg==Zg==", "Zm 9v"}) {
    EXPECT_FALSE(platform::Base64DecodeLine(bad, &out)) << bad;
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
