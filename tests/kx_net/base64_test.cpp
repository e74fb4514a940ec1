// The Base64 codec: room rules, padding, skipped characters, strict and
// lenient decoding.
#include "base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Encode(const std::string& in, int cap = 256, int lineLen = 0, int* n = nullptr) {
  std::string out(static_cast<size_t>(cap) + 1, '#');
  int r = kxnet::Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()),
                              out.data(), cap, lineLen);
  if (n != nullptr) *n = r;
  return r < 0 ? std::string() : out.substr(0, static_cast<size_t>(r));
}

int Decode(const std::string& in, std::string* out, int cap = 256, bool lenient = false) {
  out->assign(static_cast<size_t>(cap) + 1, '#');
  int r = kxnet::Base64Decode(in.data(), static_cast<int>(in.size()),
                              reinterpret_cast<unsigned char*>(out->data()), cap, lenient);
  return r;
}

TEST(Base64Test, EncodesGroupsWithPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"M", "TQ=="}, {"Ma", "TWE="}, {"Man", "TWFu"}, {"Many", "TWFueQ=="},
               {std::string("\0\xff\xfe", 3), "AP/+"}};
  for (const Case& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in;
}

TEST(Base64Test, EncoderStopsWhereFourCharactersNoLongerFit) {
  int n = 0;
  std::string out(16, '#');
  // Capacity 4: one group, no room for a terminator.
  n = kxnet::Base64Encode(reinterpret_cast<const unsigned char*>("Man"), 3, out.data(), 4, 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out.substr(0, 5), "TWFu#");
  // Capacity 7 for six bytes: the second group does not fit and ends the text.
  EXPECT_EQ(Encode("ManMan", 7, 0, &n), "TWFu");
  EXPECT_EQ(n, 4);
  // The padded group needs four characters of room too.
  EXPECT_EQ(Encode("ManM", 7), "TWFu");
  EXPECT_EQ(Encode("ManM", 3), "");
}

TEST(Base64Test, LineBreaksAfterEachRunAndAtTheEnd) {
  std::string in(57 * 2, 'x');  // 57 bytes make exactly 76 characters
  std::string out = Encode(in, 400, 76);
  ASSERT_EQ(out.size(), 76u * 2 + 2);
  EXPECT_EQ(out[76], '\n');
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find('\n', 77), 76u * 2 + 1);  // no doubled break at the end
  std::string shortOut = Encode("abcd", 100, 76);
  EXPECT_EQ(shortOut, "YWJjZA==\n");
}

TEST(Base64Test, DecodesSkippingBlanksAndStoppingAtPadding) {
  std::string out;
  EXPECT_EQ(Decode("TWFu", &out), 3);
  EXPECT_EQ(out.substr(0, 4), std::string("Man\0", 4));
  EXPECT_EQ(Decode(" T W\r\nF\tu ", &out), 3);
  EXPECT_EQ(out.substr(0, 3), "Man");
  EXPECT_EQ(Decode("TWE=garbage-!", &out), 2);
  EXPECT_EQ(out.substr(0, 2), "Ma");
  EXPECT_EQ(Decode("TQ==", &out), 1);
  EXPECT_EQ(Decode(std::string("TWFu\0TWFu", 9), &out), 3);
  EXPECT_EQ(Decode("T", &out), 0);  // a single leftover value is dropped
}

TEST(Base64Test, StrictFailsAndLenientSkipsForeignCharacters) {
  std::string out;
  EXPECT_EQ(Decode("TW-Fu", &out), -1);
  EXPECT_EQ(Decode("TW-Fu", &out, 256, true), 3);
  EXPECT_EQ(out.substr(0, 3), "Man");
  EXPECT_EQ(kxnet::Base64Decode(nullptr, 4, reinterpret_cast<unsigned char*>(out.data()), 4, false), -1);
  EXPECT_EQ(kxnet::Base64Decode("TWFu", 4, nullptr, 4, false), -1);
  EXPECT_EQ(kxnet::Base64Encode(nullptr, 3, out.data(), 4, 0), -1);
}

TEST(Base64Test, DecoderRoomRules) {
  std::string out;
  EXPECT_EQ(Decode("TWFu", &out, 3), 3);
  EXPECT_EQ(out[3], '#');  // no room for a terminator
  EXPECT_EQ(Decode("TWFu", &out, 2), 0);
  EXPECT_EQ(Decode("TWFuTWE=", &out, 4), 3);  // the short group does not fit
  EXPECT_EQ(Decode("TWFuTWE=", &out, 5), 5);
}

TEST(Base64Test, StringWrappers) {
  EXPECT_STREQ(kxnet::Base64EncodeString("OSD text"), "T1NEIHRleHQ=");
  EXPECT_STREQ(kxnet::Base64DecodeString("T1NEIHRleHQ="), "OSD text");
  EXPECT_STREQ(kxnet::Base64DecodeString("T1NE-IHRleHQ="), "");
  EXPECT_STREQ(kxnet::Base64EncodeString(""), "");
  std::string big(500, 'z');
  EXPECT_STREQ(kxnet::Base64DecodeString(kxnet::Base64EncodeString(big.c_str())), big.c_str());
}

}  // namespace
