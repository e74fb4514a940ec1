/*
 * Checks the digest, Base64 and HTTP date functions of vumo_digest.h against known answers and
 * edge inputs. For MD5 the library writes the hex text itself; for SHA-1 a helper runs init,
 * update and final in that order and then formats the 20 raw bytes. Some output buffers are filled
 * with a marker beforehand, so that a missing terminator or a stray write shows up. The date tests
 * change the process's time zone for their own scope, because the text has to be in GMT whatever
 * the zone.
 */
#include "vumo_digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "support/dbg_capture.h"
#include "support/scoped_tz.h"

namespace {

std::string Md5Hex(const std::string& s) {
  char hex[VUMO_MD5_HEX_SIZE];
  // With the buffer full of 'x', the zero expected at hex[32] can only have been written by the
  // library.
  memset(hex, 'x', sizeof hex);
  vumo_md5_hex(s.data(), static_cast<int>(s.size()), hex);
  EXPECT_EQ(hex[32], '\0');
  return hex;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    // Two digits with a leading zero: byte 0x0b gives "0b", so 20 bytes give 40 characters.
    snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

std::string Sha1Hex(const std::string& s) {
  vumo_sha1_ctx c;
  vumo_sha1_init(&c);
  vumo_sha1_update(&c, s.data(), s.size());
  uint8_t d[20];
  vumo_sha1_final(&c, d);
  return Hex(d, 20);
}

TEST(Md5, NullOrNegativeLengthHashesAsEmpty) {
  char hex[VUMO_MD5_HEX_SIZE];
  // The null pointer must not be read although the length says 5; the expected text is the MD5 of
  // empty input.
  vumo_md5_hex(nullptr, 5, hex);
  EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
  vumo_md5_hex("abc", -1, hex);
  EXPECT_STREQ(hex, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FileDigestAndMissingFile) {
  auto path = std::filesystem::temp_directory_path() / ("vumo_md5_" + std::to_string(getpid()));
  // 1500 bytes are 23 blocks of 64 and a tail of 28, so both whole blocks and a partial one are
  // hashed.
  std::string content(1500, 'q');
  // The temporary stream ends with this statement, which flushes and closes the file before it is
  // read back.
  std::ofstream(path, std::ios::binary) << content;
  char hex[VUMO_MD5_HEX_SIZE];
  ASSERT_TRUE(vumo_md5sum(path.c_str(), hex));
  EXPECT_EQ(std::string(hex), Md5Hex(content));
  std::filesystem::remove(path);

  DbgCapture log;
  char untouched[VUMO_MD5_HEX_SIZE] = "unchanged";
  EXPECT_FALSE(vumo_md5sum(path.c_str(), untouched));
  EXPECT_STREQ(untouched, "unchanged");
  EXPECT_TRUE(log.Has("vumo_md5sum " + path.string() + " does not exist"));
}

TEST(Sha1, Fips180Vectors) {
  EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // At 56 bytes the padding byte and the 8-byte length no longer fit in the first block (56 + 1 +
  // 8 = 65), so a second block is needed.
  EXPECT_EQ(Sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // A million bytes are exactly 15625 blocks, which leaves the padding a block of its own.
  EXPECT_EQ(Sha1Hex(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(HmacSha1, Rfc2202Vectors) {
  struct Case {
    std::string key, msg, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) {
    uint8_t d[20];
    HMAC_SHA1(d, reinterpret_cast<const unsigned char*>(c.key.data()), static_cast<int>(c.key.size()),
              reinterpret_cast<const unsigned char*>(c.msg.data()), static_cast<int>(c.msg.size()));
    EXPECT_EQ(Hex(d, 20), c.hex) << c.msg;
  }
}

TEST(HmacSha1, LongKeyEqualsItsDigestAsKey) {
  // HMAC replaces a key longer than the 64-byte block by its digest. The first key byte is 0, so
  // treating the key as a C string would also fail here.
  std::string key(100, '\0');
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i);
  vumo_sha1_ctx c;
  vumo_sha1_init(&c);
  vumo_sha1_update(&c, key.data(), key.size());
  uint8_t hashed[20];
  vumo_sha1_final(&c, hashed);
  const unsigned char msg[] = "payload";
  uint8_t a[20], b[20];
  // Length 7 leaves out the array's terminating zero.
  HMAC_SHA1(a, reinterpret_cast<const unsigned char*>(key.data()), 100, msg, 7);
  HMAC_SHA1(b, hashed, 20, msg, 7);
  EXPECT_EQ(Hex(a, 20), Hex(b, 20));
  HMAC_SHA1(nullptr, hashed, 20, msg, 7);  // nothing happens
}

TEST(Base64, LengthsAndPadding) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const Case& c : cases) {
    char out[32];
    memset(out, '#', sizeof out);
    int n = base64Encode(reinterpret_cast<const unsigned char*>(c.in.data()), static_cast<int>(c.in.size()), out);
    // Each started group of three bytes gives four characters: "foob" gives 4 * ((4 + 2) / 3) = 8.
    // A wrong n stops the test before it is used as a length and an index.
    ASSERT_EQ(n, static_cast<int>(4 * ((c.in.size() + 2) / 3)));
    EXPECT_EQ(std::string(out, n), c.out);
    EXPECT_EQ(out[n], '#') << "must not terminate";
  }
  char out[8];
  EXPECT_EQ(base64Encode(nullptr, 3, out), 0);
  EXPECT_EQ(base64Encode(reinterpret_cast<const unsigned char*>("abc"), -3, out), 0);
}

TEST(HttpDate, FormatsUtcWithEnglishNames) {
  // Shanghai is eight hours ahead of UTC, so local time would show up as 16:49:37 below.
  ScopedTz tz("Asia/Shanghai");
  char buf[64];
  vumo_http_date(784111777, buf, sizeof buf);  // RFC 7231's example instant
  EXPECT_STREQ(buf, "Sun, 06 Nov 1994 08:49:37 GMT");
  vumo_http_date(951782400, buf, sizeof buf);
  EXPECT_STREQ(buf, "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(HttpDate, CurrentTimeInUtcWhateverTheZoneAndLocale) {
  ScopedTz tz("America/New_York");
  setlocale(LC_TIME, "C.UTF-8");
  char before[64], now[64], after[64];
  // The clock the date is read from: time() reads a coarser one, which can
  // stand on the other side of a second's edge.
  vumo_http_date(platform::WallClockMs() / 1000, before, sizeof before);
  // Taken between two readings, because a second may end during the call; the text has to match
  // one of them.
  getDateYYMMDD(now);
  vumo_http_date(platform::WallClockMs() / 1000, after, sizeof after);
  EXPECT_TRUE(std::string(now) == before || std::string(now) == after) << now;
  EXPECT_NE(std::string(now).find(" GMT"), std::string::npos);
  getDateYYMMDD(nullptr);  // nothing happens
}

}  // namespace
