// The key derivation against the published vectors, values stored by the
// earlier derivation code, and the derivations on the work pool.
#include "PasswordHash.h"

#include <gtest/gtest.h>

#include <string>

#include "PasswordTask.h"

namespace {

// Gives two lowercase digits per byte, high half first, so the byte 12 becomes "0c" with its zero
// kept. The unsigned loop variable keeps bytes from 128 up from turning into negative indexes.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// RFC 6070 (PBKDF2-HMAC-SHA1) and RFC 7914 section 11 (PBKDF2-HMAC-SHA256).
TEST(Pbkdf2, PublishedVectors) {
  using std::string_literals::operator""s;
  const struct {
    Pbkdf2Digest digest;
    // These are std::string and not char pointers because one case has zero bytes inside its
    // password and salt, where a pointer would end the text early.
    std::string password, salt;
    unsigned iterations;
    const char* key;
  } cases[] = {
      {Pbkdf2Digest::kSha1, "password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {Pbkdf2Digest::kSha1, "password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {Pbkdf2Digest::kSha1, "password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {Pbkdf2Digest::kSha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {Pbkdf2Digest::kSha1, "pass\0word"s, "sa\0lt"s, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
      {Pbkdf2Digest::kSha256, "passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {Pbkdf2Digest::kSha256, "Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const auto& c : cases) {
    // The expected text also sets the key length, two digits to a byte: 40 digits ask for 20
    // bytes, 32 for 16. The 25 byte SHA-1 key and the 64 byte SHA-256 key are longer than one
    // digest, so they also cover the joining of blocks.
    const std::string key = Pbkdf2(c.digest, c.password, c.salt, c.iterations, std::string(c.key).size() / 2);
    EXPECT_EQ(Hex(key), c.key) << c.password << " " << c.iterations;
  }
  // A count of zero is refused with an empty result, not with a key of the asked length.
  EXPECT_EQ(Pbkdf2(Pbkdf2Digest::kSha256, "x", "salt", 0, 32), "");
}

// Values written by the derivation code before this one (the default count
// and a quick one): they must go on logging in.
TEST(PasswordHashes, ValuesStoredByTheEarlierCodeStillVerify) {
  const struct {
    const char* password;
    const char* stored;
  } stored[] = {
      {"plove", "pbkdf2-sha256$600000$fq/DhpA1GzKPdD3FbThjfg==$pJ5S0MMSXkUsy/fuXfg3mPklqVxOF/iZGTcm/Y4WrNc="},
      {"Pa$$ wörd", "pbkdf2-sha256$1000$73KhNkwSc+eJp5ySAs6Esw==$Fuf/FRgA+ZdEJ9Nd62+UCCxPcBdY2LNeDV5/naV2Y28="},
  };
  for (const auto& s : stored) {
    EXPECT_TRUE(IsPasswordHash(s.stored)) << s.stored;
    EXPECT_TRUE(VerifyPassword(s.password, s.stored)) << s.stored;
    EXPECT_FALSE(VerifyPassword(std::string(s.password) + "x", s.stored)) << s.stored;
    // Made again from its own salt and count, the same text.
    std::string salt;
    int iterations = 0;
    ASSERT_TRUE(PasswordHashSalt(s.stored, &salt, &iterations));
    EXPECT_EQ(HashPasswordWith(s.password, salt, iterations), s.stored);
    // The same check in two steps: PasswordKey derives from password, salt and count, and
    // PasswordKeyMatches only holds the finished key against the stored text.
    EXPECT_TRUE(PasswordKeyMatches(PasswordKey(s.password, salt, iterations), s.stored));
    EXPECT_FALSE(PasswordKeyMatches(PasswordKey("plov", salt, iterations), s.stored));
  }
  EXPECT_EQ(kPasswordHashIterations, 600000) << "stored values keep their count; new ones get this";
}

TEST(PasswordTasks, HashOnTheWorkPoolWithAGivenOrANewSalt) {
  const std::string salt = "0123456789abcdef";
  auto given = PasswordHashTask::Start("s3cret", salt, 1000);
  auto fresh = PasswordHashTask::Start("s3cret", "", 1000);
  // The salt can be read before the task has finished, whether it was given or made; an empty salt
  // asks for a new one of 16 bytes. The stored text is read only after Wait.
  EXPECT_EQ(given->salt(), salt);
  EXPECT_EQ(fresh->salt().size(), 16u);
  EXPECT_NE(fresh->salt(), salt);
  given->Wait();
  fresh->Wait();
  EXPECT_TRUE(given->Ready());
  // A given salt makes the result repeatable, so the whole text can be compared; with a new salt
  // only verification can tell.
  EXPECT_EQ(given->stored(), HashPasswordWith("s3cret", salt, 1000));
  EXPECT_TRUE(VerifyPassword("s3cret", fresh->stored()));
  bool told = false;
  given->OnReady([&] { told = true; });  // already done: at once, here
  EXPECT_TRUE(told);
}

}  // namespace
