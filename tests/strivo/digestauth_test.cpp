// MD5 and the RTSP Basic/Digest authentication: digests against RFC 1321's
// suite and Python's hashlib, responses against RFC 2617's worked example
// and an independent computation, challenges and Authorization lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base_trace_capture.h"
#include "digestaccessauth.h"
#include "md5.h"
#include "rtspauth.h"
#include "rtsptool.h"
#include "support/wait.h"

namespace {

std::string Hex(const unsigned char d[16]) {
  char out[33];
  CDigestAccessAuth::CvtHex(reinterpret_cast<const char*>(d), out);
  return out;
}

std::string Md5(const std::string& text) {
  CMD5 md5;
  md5.Update(text.data(), static_cast<unsigned>(text.size()));
  unsigned char d[16];
  md5.Finish(d);
  return Hex(d);
}

// Lower-case hex MD5 of each argument, computed by /usr/bin/python3.
std::vector<std::string> PythonMd5(const std::vector<std::string>& texts) {
  std::string script = "import hashlib,sys\nfor t in sys.argv[1:]: print(hashlib.md5(t.encode()).hexdigest())\n";
  std::string cmd = "/usr/bin/python3 -c '" + script + "'";
  for (const std::string& t : texts) {
    std::string quoted = "'";
    for (char c : t) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    cmd += " " + quoted + "'";
  }
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[64];
  while (fgets(line, sizeof line, p) != nullptr) out.emplace_back(line, strnlen(line, 32));
  pclose(p);
  return out;
}

TEST(Md5, AgreesWithHashlibAcrossBlockBoundaries) {
  std::vector<std::string> texts;
  for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 128, 1000}) {
    std::string t;
    for (int i = 0; i < n; ++i) t += static_cast<char>('a' + (i * 7) % 26);
    texts.push_back(t);
  }
  const std::vector<std::string> expected = PythonMd5(texts);
  ASSERT_EQ(expected.size(), texts.size()) << "python3 with hashlib is needed";
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(Md5(texts[i]), expected[i]) << texts[i].size() << " bytes";
    // Fed in uneven pieces the digest is the same.
    CMD5 md5;
    for (size_t at = 0; at < texts[i].size(); at += 13) {
      md5.Update(texts[i].data() + at, static_cast<unsigned>(std::min<size_t>(13, texts[i].size() - at)));
    }
    unsigned char d[16];
    md5.Finish(d);
    EXPECT_EQ(Hex(d), expected[i]);
  }
}

TEST(Md5, FinishResetsForTheNextMessage) {
  CMD5 md5;
  md5.Update("abc", 3);
  unsigned char d[16];
  md5.Finish(d);
  EXPECT_EQ(Hex(d), "900150983cd24fb0d6963f7d28e17f72");
  md5.Finish(d);  // nothing hashed since: the empty message
  EXPECT_EQ(Hex(d), "d41d8cd98f00b204e9800998ecf8427e");
  char upper[33];
  MD5DigestToHexUpper(d, upper, sizeof upper);
  EXPECT_STREQ(upper, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(DigestAccessAuth, CvtHexIsLowerCaseAndTerminated) {
  const char bin[16] = {'\x00', '\x0a', '\xab', '\xff', '\x10', '\x9f', '\xcd', '\xef',
                        '\x01', '\x23', '\x45', '\x67', '\x89', '\xbc', '\xde', '\xf0'};
  char hex[34];
  memset(hex, 'X', sizeof hex);
  CDigestAccessAuth::CvtHex(bin, hex);
  EXPECT_STREQ(hex, "000aabff109fcdef0123456789bcdef0");
  EXPECT_EQ(hex[32], '\0');
  EXPECT_EQ(hex[33], 'X');
}

TEST(DigestAccessAuth, Rfc2617WorkedExampleWithQop) {
  char ha1[33], response[33];
  const char hentity[33] = {};
  CDigestAccessAuth::DigestCalcHA1("md5", "Mufasa", "testrealm@host.com", "Circle Of Life",
                                   "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", ha1);
  CDigestAccessAuth::DigestCalcResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth",
                                        "GET", "/dir/index.html", hentity, response);
  EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

TEST(DigestAccessAuth, CreateResponseIsTheRfc2069FormEvenWhenQopIsOffered) {
  const std::string user = "admin", realm = "IP Camera(12345)", pass = "c4n4ry-S3cret", nonce = "0123456789abcdef",
                    method = "DESCRIBE", uri = "rtsp://127.0.0.1:554/live/ch00_0";
  auto py = PythonMd5({user + ":" + realm + ":" + pass, method + ":" + uri});
  ASSERT_EQ(py.size(), 2u);
  auto expected = PythonMd5({py[0] + ":" + nonce + ":" + py[1]});
  ASSERT_EQ(expected.size(), 1u);
  CDigestAccessAuth auth;
  EXPECT_EQ(std::string(auth.CreateResponse(realm.c_str(), nonce.c_str(), method.c_str(), uri.c_str(), user.c_str(),
                                            pass.c_str())
                            .c_str()),
            expected[0]);
  // Empty realm and nonce (a SETUP without challenge) hash as empty texts.
  auto empty = PythonMd5({user + "::" + pass, "SETUP:" + uri});
  auto emptyResponse = PythonMd5({empty[0] + "::" + empty[1]});
  EXPECT_EQ(std::string(auth.CreateResponse("", "", "SETUP", uri.c_str(), user.c_str(), pass.c_str()).c_str()),
            emptyResponse[0]);
}

TEST(DigestAccessAuth, RandomTextAndSelfCheck) {
  BaseTraceCapture traces;
  char a[33], b[33];
  CDigestAccessAuth::GetRand(a);
  CDigestAccessAuth::GetRand(b);
  EXPECT_EQ(strlen(a), 32u);
  EXPECT_EQ(strspn(a, "0123456789abcdef"), 32u);
  EXPECT_STRNE(a, b);
  CDigestAccessAuth().Test();
  std::vector<std::string> lines;
  vyrtest::WaitUntil([&] {
    for (auto& l : traces.Take()) lines.push_back(l);
    return lines.size() >= 2u;
  });
  ASSERT_EQ(lines.size(), 2u);
  // Both ways give the same response.
  EXPECT_EQ(lines[0].substr(0, strlen("5|response = [")), "5|response = [");
  EXPECT_EQ(lines[0].substr(14, 32), lines[1].substr(strlen("5|Response = ")));
}

TEST(RtspAuth, ReadsTheChallenge) {
  struct Case {
    const char* reply;
    bool digest;
    const char* realm;
    const char* nonce;
  };
  const Case cases[] = {
      {"RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Digest realm=\"IP Camera\", "
       "nonce=\"a1b2c3\"\r\n\r\n",
       true, "IP Camera", "a1b2c3"},
      // Quoted realm followed by blanks before the comma; qop offered and ignored.
      {"RTSP/1.0 401 Unauthorized\r\nwww-authenticate: Digest realm=\"cam\"   , qop=\"auth\", nonce=\"n0\", "
       "stale=FALSE\r\n\r\n",
       true, "cam", "n0"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n", false, "", ""},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\"\r\n\r\n", false, "cam", ""},
      {"RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n\r\n", false, "", ""},
      // Parameters in another order, the scheme in other letters.
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest nonce=\"5f0e\", realm=\"cam\", algorithm=MD5\r\n\r\n",
       true, "cam", "5f0e"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: digest qop=\"auth\", realm=\"r\", nonce=\"n\"\r\n\r\n", true,
       "r", "n"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic nonce=\"n\", realm=\"cam\"\r\n\r\n", false, "", ""},
      // Quoted values hold commas, escaped quotes and backslashes, and text
      // that looks like another parameter (RFC 7616).
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"a, b\", nonce=\"n1\"\r\n\r\n", true, "a, b",
       "n1"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"say \\\"hi\\\", ok\", nonce=\"x\\\\y\"\r\n\r\n",
       true, "say \"hi\", ok", "x\\y"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r, nonce=\\\"fake\\\"\", nonce=\"real\"\r\n\r\n",
       true, "r, nonce=\"fake\"", "real"},
      {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"a,b\",nonce=\"n,2\",stale=false\r\n\r\n", true,
       "a,b", "n,2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    CStringEx realm("old"), nonce("old");
    EXPECT_EQ(CRtspAuth::ParseChallenge(c.reply, realm, nonce), c.digest);
    EXPECT_STREQ(realm.c_str(), c.realm);
    EXPECT_STREQ(nonce.c_str(), c.nonce);
  }
}

TEST(RtspAuth, AuthorizationLines) {
  EXPECT_STREQ(CRtspAuth::BasicLine("Aladdin", "open sesame").c_str(),
               "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  const CStringEx line = CRtspAuth::DigestLine("admin", "pw", "cam", "n0", "PLAY", "rtsp://127.0.0.1/live");
  CDigestAccessAuth auth;
  const CStringEx response = auth.CreateResponse("cam", "n0", "PLAY", "rtsp://127.0.0.1/live", "admin", "pw");
  EXPECT_EQ(std::string(line.c_str()),
            std::string("Authorization: Digest username=\"admin\", realm=\"cam\", nonce=\"n0\", "
                        "uri=\"rtsp://127.0.0.1/live\", response=\"") +
                response.c_str() + "\"\r\n");
  // A realm with a comma and quotes: the response is computed over the whole
  // realm and the line carries it escaped again.
  const CStringEx odd = CRtspAuth::DigestLine("admin", "pw", "say \"hi\", ok", "n0", "PLAY", "rtsp://h/");
  const CStringEx oddResponse = auth.CreateResponse("say \"hi\", ok", "n0", "PLAY", "rtsp://h/", "admin", "pw");
  EXPECT_EQ(std::string(odd.c_str()),
            std::string("Authorization: Digest username=\"admin\", realm=\"say \\\"hi\\\", ok\", nonce=\"n0\", "
                        "uri=\"rtsp://h/\", response=\"") +
                oddResponse.c_str() + "\"\r\n");
}

}  // namespace

namespace {

TEST(RtspAuth, PasswordsStayOutOfTraces) {
  BaseTraceCapture traces;
  const std::string canary = "Canary-Pw-7f3a";
  const CStringEx basic = CRtspAuth::BasicLine("admin", canary.c_str());
  const CStringEx digest = CRtspAuth::DigestLine("admin", canary.c_str(), "cam", "n0", "DESCRIBE", "rtsp://127.0.0.1/");
  CDigestAccessAuth().Test();
  // A request without CSeq is traced whole: its secrets are masked.
  const std::string request = std::string("DESCRIBE rtsp://admin:") + canary + "@127.0.0.1/live RTSP/1.0\r\n" +
                              basic.c_str() + digest.c_str() + "\r\n";
  CRtspTool tool(request.c_str());
  EXPECT_EQ(tool.GetCSeq(), 0);
  std::vector<std::string> lines;
  vyrtest::WaitUntil([&] {
    for (auto& l : traces.Take()) lines.push_back(l);
    return lines.size() >= 3u;
  });
  ASSERT_GE(lines.size(), 3u);  // the self-check's two lines and the CSeq complaint
  bool sawCSeq = false;
  for (const std::string& l : lines) sawCSeq = sawCSeq || l.rfind("3|no find CSeq in RTSP request:[DESCRIBE rtsp://admin:***@", 0) == 0;
  EXPECT_TRUE(sawCSeq);
  const std::string encoded = std::string(basic.c_str()).substr(strlen("Authorization: Basic "), 20);
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(canary), std::string::npos) << l;
    EXPECT_EQ(l.find(encoded), std::string::npos) << l;
  }
}

}  // namespace
