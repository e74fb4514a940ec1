// Network service records: ports, UPnP, PPPoE, DDNS, clock, network share.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {

// Feeds "key=value;" text to each record's Parse and compares the fields, then the option string
// that Format builds from them. Several records are parsed more than once without being cleared,
// so expected values rest on what earlier calls left and the statements cannot be reordered
// freely. The domains given to SetQxpDdnsDomains are kept outside the records and are picked up by
// the next ParseZamp.
TEST(QxpPortcfgTest, AllElevenKeysAndTheWrittenOrder) {
  QxpPortcfgRecord r{};
  // No key in the text names size, so the 48 must survive the parse.
  r.size = 48;
  Parse(r, "rtsp=554;web=80;ftp=21;audio=8004;update=8006;merge=1;rtsp_upnp=10554;web_upnp=10080;ftp_upnp=10021;"
           "audio_upnp=18004;update_upnp=18006;");
  EXPECT_EQ(r.size, 48);
  EXPECT_EQ(r.merge, 1);
  EXPECT_EQ(r.update_upnp, 18006);
  // Format has its own order, with ftp last, and leaves out merge and the five _upnp ports.
  EXPECT_STREQ(Format(r), "  -rtsp 554 -web 80 -audio 8004 -update 8006 -ftp 21");
  Parse(r, "web=81;web=82;ntpen=abc;");  // first occurrence; absent keys keep
  EXPECT_EQ(r.web, 81);
  EXPECT_EQ(r.rtsp, 554);
  QxpUpnpcfgRecord u{};
  Parse(u, "rtspen=1;httpen=0;ftpen=1;voiceen=1;updateen=0;");
  EXPECT_STREQ(Format(u), "  -rtspen 1 -httpen 0 -ftpen 1 -voiceen 1 -updateen 0");
}

TEST(QxpPppoecfgTest, EachTextFromItsOwnKey) {
  QxpPppoecfgRecord r{};
  strcpy(r.pppoepasswd, "before");
  Parse(r, "pppoeen=1;nicsel=0;pppoeuser=dialer;");
  EXPECT_STREQ(r.pppoeuser, "dialer");
  EXPECT_STREQ(r.pppoepasswd, "before");
  // An empty user stays empty instead of taking the password's text.
  Parse(r, "pppoeuser=;pppoepasswd=x;");
  EXPECT_STREQ(r.pppoeuser, "");
  EXPECT_STREQ(r.pppoepasswd, "x");
  EXPECT_STREQ(Format(r), "  -pppoeen 1 -nicsel 0 -pppoeuser  -pppoepasswd x");
  // A caller's array without a terminator is not read past its end.
  memset(r.pppoeuser, 'u', sizeof r.pppoeuser);
  EXPECT_NE(std::string(Format(r)).find(" -pppoeuser " + std::string(32, 'u') + " -pppoepasswd x"),
            std::string::npos);
}

TEST(QxpDdnscfgTest, ProtocolTwoAndTheTwoProviders) {
  QxpDdnscfgRecord r{};
  // The user name is 40 characters long and only 31 are kept.
  Parse(r, ("ddnssupport0=one;ddnssupport1=two;ddnsen=1;ddnsprovider=1;ddnsuser=" + std::string(40, 'x') +
            ";ddnspasswd=pw;ddnsurl=cam.example;status=2;")
               .c_str());
  EXPECT_EQ(std::string(r.ddnsuser), std::string(31, 'x'));
  EXPECT_STREQ(r.ddnssupport1, "two");
  EXPECT_EQ(r.status, 2);
  EXPECT_STREQ(Format(r), ("  -ddnsen 1 -ddnsprovider 1 -ddnsuser " + std::string(31, 'x') +
                           " -ddnspasswd pw -ddnsurl cam.example").c_str());

  QxpDdnscfgRecord p{};
  SetQxpDdnsDomains("first.test", "second.test");
  ParseZamp(p, "ddnsen=1;ddnsuser=u1;ddnspasswd=p1;ddnsprovider=name1;status=5;");
  // The domains arrive swapped: the second argument lands in ddnssupport0, the first in
  // ddnssupport1.
  EXPECT_STREQ(p.ddnssupport0, "second.test");
  EXPECT_STREQ(p.ddnssupport1, "first.test");
  EXPECT_STREQ(p.ddnsurl, "name1");
  EXPECT_EQ(p.status, 5);
  strcpy(p.password, "keep");
  ParseVexo(p, "enable=0;user=u2;maindomain=d2;status=6;");
  EXPECT_EQ(p.ddnsen, 0);
  EXPECT_STREQ(p.user, "u2");
  EXPECT_STREQ(p.password, "keep");
  EXPECT_STREQ(p.maindomain, "d2");
  // ParseVexo stores its status in status2, beside the 5 that ParseZamp put in status.
  EXPECT_EQ(p.status2, 6);
  SetQxpDdnsDomains(nullptr, nullptr);
  ParseZamp(p, "");
  EXPECT_STREQ(p.ddnssupport0, "");  // no provider is built in
}

TEST(QxpTimecfgTest, ParseAndBothFormats) {
  QxpTimecfgRecord r{};
  Parse(r, "time=1700000000;timezone=8;ntpen=x;ntphost=pool.test;");
  // Text that is not a number, here "x", reads as 0.
  EXPECT_EQ(r.ntpen, 0);
  EXPECT_STREQ(Format(r), "  -ntpen 0 -timezone 8 -time 1700000000 -ntphost pool.test ");
  EXPECT_STREQ(FormatPowerOnSync(r), "  -time 1700000000");
}

TEST(QxpSambaTest, LongPathKeeps255) {
  QxpSambarecordcfgRecord r{};
  Parse(r, ("enable=1;path=" + std::string(300, 'p') + ";user=u;passwd=pw;").c_str());
  EXPECT_EQ(std::string(r.path), std::string(255, 'p'));
  EXPECT_STREQ(r.user, "u");
  Parse(r, "enable=0;path=//nas/rec;");
  // The second text has no user or passwd, so both still come from the first parse.
  EXPECT_STREQ(Format(r), "  -enable 0 -path //nas/rec -user u -passwd pw ");
}

}  // namespace
