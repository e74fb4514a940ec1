/*
 * Checks how an authentication challenge is split into its scheme and parameters, how a parameter
 * or a header line is looked up, and how a value is escaped for quoting. The parsing cases share
 * one table and one loop, while the lookups use small inputs of their own.
 */
#include "platform/authparams.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Quoted values keep their commas, escaped quotes and backslashes (RFC 7616);
// tokens end at a comma or a blank; a second challenge ends the first.
TEST(AuthParams, ReadsQuotedAndTokenValuesWhole) {
  // `params` is compared as a list, so order counts. In the unterminated case the quote before n
  // closes the realm, which becomes "unterminated, nonce=", and the leftover n" yields no
  // parameter.
  struct Case {
    const char* value;
    const char* scheme;
    Params params;
  } cases[] = {
      {"Digest realm=\"a, b\", nonce=\"n1\"", "Digest", {{"realm", "a, b"}, {"nonce", "n1"}}},
      {"Digest realm=\"say \\\"hi\\\", ok\",nonce=\"x\\\\y\"", "Digest", {{"realm", "say \"hi\", ok"}, {"nonce", "x\\y"}}},
      {"digest  realm = \"r\" , qop=\"auth,auth-int\", stale=FALSE,algorithm=MD5", "digest",
       {{"realm", "r"}, {"qop", "auth,auth-int"}, {"stale", "FALSE"}, {"algorithm", "MD5"}}},
      {"Digest realm=\"r, nonce=\\\"fake\\\"\", nonce=\"real\"", "Digest", {{"realm", "r, nonce=\"fake\""}, {"nonce", "real"}}},
      {"Digest realm=\"a\", nonce=\"n\", Basic realm=\"b\"", "Digest", {{"realm", "a"}, {"nonce", "n"}}},
      {"Digest realm=\"unterminated, nonce=\"n\"", "Digest", {{"realm", "unterminated, nonce="}}},
      {"Basic realm=\"cam\"", "Basic", {{"realm", "cam"}}},
      {"Digest", "Digest", {}},
      {"Digest ,,, realm=\"\"", "Digest", {{"realm", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    platform::AuthChallenge ch;
    ASSERT_TRUE(platform::ParseAuthChallenge(c.value, ch));
    // The scheme keeps the case it was written in: "digest" stays lower case.
    EXPECT_EQ(ch.scheme, c.scheme);
    EXPECT_EQ(ch.params, c.params);
  }
  platform::AuthChallenge none;
  EXPECT_FALSE(platform::ParseAuthChallenge("", none));
  EXPECT_FALSE(platform::ParseAuthChallenge("  =x", none));
}

TEST(AuthParams, FindsParametersAndHeadersIgnoringCase) {
  platform::AuthChallenge ch;
  ASSERT_TRUE(platform::ParseAuthChallenge("Digest REALM=\"r\", realm=\"second\"", ch));
  ASSERT_NE(ch.Find("realm"), nullptr);
  // With a repeated name, the first value is returned.
  EXPECT_EQ(*ch.Find("realm"), "r");
  EXPECT_EQ(ch.Find("nonce"), nullptr);

  const std::string head = "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nwww-authenticate:  Digest realm=\"a\"  \r\n"
                           "WWW-Authenticate: Basic realm=\"b\"\r\n\r\n";
  std::string value;
  ASSERT_TRUE(platform::FindHeaderValue(head, "WWW-Authenticate", value));
  // The first of the two matching lines is used, with the blanks around its value removed.
  EXPECT_EQ(value, "Digest realm=\"a\"");
  // The whole header name must match: neither the tail of a name nor a longer name containing it
  // will do.
  EXPECT_FALSE(platform::FindHeaderValue(head, "Authenticate", value));
  EXPECT_FALSE(platform::FindHeaderValue("X-WWW-Authenticate: x\r\n", "WWW-Authenticate", value));
}

TEST(AuthParams, EscapesForQuotedStrings) {
  EXPECT_EQ(platform::EscapeAuthValue("a, \"b\" \\c"), "a, \\\"b\\\" \\\\c");
  EXPECT_EQ(platform::EscapeAuthValue(""), "");
}

}  // namespace
