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

TEST(MaskSecrets, CanaryNeverSurvives) {
  const std::string forms[] = {
      std::string("login rtsp://root:") + kCanary + "@127.0.0.1/a",
      std::string("password=") + kCanary,
      std::string("\"pwd\":\"") + kCanary + "\"",
      std::string("Authorization: Basic ") + kCanary,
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
