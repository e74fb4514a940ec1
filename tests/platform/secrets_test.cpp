#include "platform/secrets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char kCanary[] = "Canary#Pw9";

TEST(MaskSecrets, MasksEveryFormOfPassword) {
  struct Case {
    std::string text;
    std::string masked;
  } cases[] = {
      {"rtsp://admin:Canary#Pw9@10.0.0.2:554/live", "rtsp://admin:***@10.0.0.2:554/live"},
      {"http://u:p@h/x?y=1 and ftp://a:b@c", "http://u:***@h/x?y=1 and ftp://a:***@c"},
      {"rtsp://admin@10.0.0.2/live", "rtsp://admin@10.0.0.2/live"},
      {"rtsp://admin:pa/ss?@10.0.0.2/live", "rtsp://admin:***@10.0.0.2/live"},
      {"http://10.0.0.2:80/cgi?mail=a@b.c", "http://10.0.0.2:80/cgi?mail=a@b.c"},
      {"http://10.0.0.2/cgi?x=a:b@c", "http://10.0.0.2/cgi?x=a:b@c"},
      {"GET /cgi?user=admin&password=Canary#Pw9&ch=1", "GET /cgi?user=admin&password=***&ch=1"},
      {"passwd=Canary#Pw9;port=80", "passwd=***;port=80"},
      {"Pwd = Canary#Pw9, next", "Pwd = ***, next"},
      {"smtppasswd:Canary#Pw9\n", "smtppasswd:***\n"},
      {"{\"name\":\"a\",\"password\":\"Canary#Pw9\"}", "{\"name\":\"a\",\"password\":\"***\"}"},
      {"{\"Password\" : \"a \\\"q\\\" b\"}", "{\"Password\" : \"***\"}"},
      {"tool -pwd Canary#Pw9 -port 80", "tool -pwd *** -port 80"},
      {"netcfg -act set -wifiweppass Canary#Pw9 -chn 1", "netcfg -act set -wifiweppass *** -chn 1"},
      {"netcfg -act set -pppoepasswd Canary#Pw9 -ddnspasswd Canary#Pw9",
       "netcfg -act set -pppoepasswd *** -ddnspasswd ***"},
      {"tool --password=Canary#Pw9", "tool --password=***"},
      {"<wsse:Password Type=\"x#PasswordDigest\">Canary#Pw9</wsse:Password>",
       "<wsse:Password Type=\"x#PasswordDigest\">***</wsse:Password>"},
      {"<Password>Canary#Pw9</Password><User>u</User>", "<Password>***</Password><User>u</User>"},
      {"DESCRIBE rtsp://h/ RTSP/1.0\r\nAuthorization: Digest username=\"u\", response=\"ab\"\r\nCSeq: 2\r\n",
       "DESCRIBE rtsp://h/ RTSP/1.0\r\nAuthorization: ***\r\nCSeq: 2\r\n"},
      {"proxy-authorization:Basic YTpi", "proxy-authorization:***"},
      {"X-Echo-Auth: Basic YWRtaW46Q2FuYXJ5\r\nCSeq: 3", "X-Echo-Auth: Basic ***\r\nCSeq: 3"},
      {"echo=\"basic YWRtaW46cHc=\" tail", "echo=\"basic ***\" tail"},
      {"X-Echo: Digest username=\"u\", response=\"ab\"\r\nnext", "X-Echo: Digest ***\r\nnext"},
      {"WWW-Authenticate: Basic realm=\"cam\"", "WWW-Authenticate: Basic realm=\"cam\""},
      {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"", "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\""},
      {"basically fine; digest of the day", "basically fine; digest of the day"},
      {"password=", "password="},
      {"no secrets here: user=admin port=80", "no secrets here: user=admin port=80"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MaskSecrets(c.text), c.masked) << c.text;
    EXPECT_EQ(platform::MaskSecrets(c.masked), c.masked) << "masking twice changes nothing";
  }
}

// A user-info part with or without the host behind it, percent-encoded or
// not, and credentials of either scheme under any header or key name.
TEST(MaskSecrets, UserInfoAndCredentialsInEveryShape) {
  struct Case {
    const char* form;
    std::string text;
    std::string masked;
  } cases[] = {
      {"full URL, encoded", "rtsp://admin:Canary%239%20x@10.0.0.2/live", "rtsp://admin:***@10.0.0.2/live"},
      {"cut URL, encoded", "Content-Base: rtsp://admin:Canary%239%20x\r\nCSeq: 2",
       "Content-Base: rtsp://admin:***\r\nCSeq: 2"},
      {"cut URL at the end", "rtsp://admin:Canary%239%20x", "rtsp://admin:***"},
      {"cut URL in quotes", "url=\"rtsp://admin:Canary%239%20x\" ok", "url=\"rtsp://admin:***\" ok"},
      {"cut URL, raw '#'", "open rtsp://admin:Canary#9 failed", "open rtsp://admin:*** failed"},
      {"cut URL, raw '/'", "rtsp://admin:pa/ss", "rtsp://admin:***"},
      {"full URL, raw blanks", "rtsp://admin:Canary 9 x@10.0.0.2/live", "rtsp://admin:***@10.0.0.2/live"},
      {"cut URL, empty password", "rtsp://admin:", "rtsp://admin:"},
      {"host and port", "rtsp://10.0.0.2:554", "rtsp://10.0.0.2:554"},
      {"host, port and path", "rtsp://10.0.0.2:554/live ok", "rtsp://10.0.0.2:554/live ok"},
      {"port before a comma", "(rtsp://cam:8554), next", "(rtsp://cam:8554), next"},
      {"bracketed IPv6", "rtsp://[fe80::1]:554/live", "rtsp://[fe80::1]:554/live"},
      {"bare IPv6", "rtsp://fe80::1%eth0/live", "rtsp://fe80::1%eth0/live"},
      {"colon in the path", "http://10.0.0.2/a:b c@d", "http://10.0.0.2/a:b c@d"},
      {"Basic, URL-safe token", "X-Echo-Auth: Basic YWRt-aW4_Q2Fu.YXJ5~\r\n", "X-Echo-Auth: Basic ***\r\n"},
      {"Basic as a JSON value", "{\"auth\":\"Basic YWRtaW46Q2FuYXJ5\"}", "{\"auth\":\"Basic ***\"}"},
      {"Basic after '='", "hdr=BASIC YWRtaW46Q2FuYXJ5", "hdr=BASIC ***"},
      {"Digest under another name", "X-Auth: DIGEST username=\"u\", Response=\"ab\"\r\nCSeq: 4",
       "X-Auth: DIGEST ***\r\nCSeq: 4"},
      {"Digest after '='", "authorization=Digest username=\"u\", response=\"ab\"", "authorization=Digest ***"},
      {"Proxy-Authorization", "Proxy-Authorization: Digest username=\"u\", response=\"ab\"",
       "Proxy-Authorization: ***"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::MaskSecrets(c.text), c.masked) << c.form;
    EXPECT_EQ(platform::MaskSecrets(c.masked), c.masked) << c.form << ": masking twice changes nothing";
  }
}

TEST(MaskSecrets, CanaryNeverSurvives) {
  const std::string forms[] = {
      std::string("login rtsp://root:") + kCanary + "@127.0.0.1/a",
      std::string("password=") + kCanary,
      std::string("\"pwd\":\"") + kCanary + "\"",
      std::string("Authorization: Basic ") + kCanary,
      std::string("RTSP/1.0 404 Not Found\r\nContent-Base: rtsp://admin:") + kCanary + "\r\n",
      std::string("rtsp://admin:") + kCanary + " @127.0.0.1/a",
  };
  for (const std::string& f : forms)
    EXPECT_EQ(platform::MaskSecrets(f).find(kCanary), std::string::npos) << f;
}

TEST(MaskSecrets, SecretKeyNames) {
  for (const char* k : {"password", "PASSWD", "pwd", "smtppasswd", "newPassword", "--password", "pass",
                        "-passwd", "-pppoepasswd", "-ddnspasswd", "-wifiweppass", "wifiweppass"})
    EXPECT_TRUE(platform::IsSecretKey(k)) << k;
  for (const char* k : {"user", "passport", "bypass", "compass", "port", "", "-"})
    EXPECT_FALSE(platform::IsSecretKey(k)) << k;
}

}  // namespace
