// Ethernet, Wi-Fi and 3G records.
#include <gtest/gtest.h>

#include "qxprecords.h"

using namespace kxnet;

namespace {

TEST(QxpEthcfgTest, ParseClearsTextsAndFormats) {
  QxpEthcfgRecord r;
  r.dns = "8.8.8.8";
  r.Parse("eth0=eth0;ethip=10.0.0.5;ethmask=255.255.255.0;ethgw=10.0.0.1;ethdhcp=1;ethmac=00:11:22:33:44:55;"
          "ipadaen=1;");
  // Parse resets the text fields before it reads, so a key absent from the reply leaves an empty
  // string.
  EXPECT_STREQ(r.dns, "");  // not in the reply: empty, not the old server
  EXPECT_EQ(r.ipadaen, 1);
  // An empty text keeps its option, hence the two spaces after -dns. ipadaen was parsed but stays
  // out of this text; SetEthernet sends it in a command of its own.
  EXPECT_STREQ(r.Format(),
               "-ethip 10.0.0.5 -ethmask 255.255.255.0 -ethmac 00:11:22:33:44:55 -ethgw 10.0.0.1 -dns  -ethdhcp 1");
}

TEST(QxpWificfgTest, MissingPassphraseFormatsEmpty) {
  QxpWificfgRecord r;
  r.wifiweppass = "old";
  r.Parse("wifiexist=1;wifien=1;wifiip=10.1.1.2;wifimask=255.0.0.0;wifigw=10.1.1.1;wifissid=Home;wifisecen=1;"
          "wifisectype=2;wifiwepindex=1;wifiweptype=0;wifidhcp=0;wifimode=3;");
  EXPECT_EQ(r.wifiexist, 1);
  EXPECT_EQ(r.wifimode, 3);
  // wifiexist and wifimode are read from the camera but are not written back. The missing
  // wifiweppass replaces "old" with an empty value.
  EXPECT_STREQ(r.Format(),
               "-wifien 1 -wifiip 10.1.1.2 -wifimask 255.0.0.0 -wifigw 10.1.1.1 -wifissid Home -wifisecen 1 "
               "-wifisectype 2 -wifiwepindex 1 -wifiweptype 0 -wifiweppass  -wifidhcp 0");
}

TEST(QxpNet3gcfgTest, SwitchesAndSchedule) {
  QxpNet3gcfgRecord r;
  r.Parse("szname=m;apn=internet;account=a;password=p;onlineaddr=x;signal=3;rebooten=1;ben=0;onlinetype=2;");
  // "rebooten=" does not hold "ben=" as a substring: each switch reads its own key.
  EXPECT_EQ(r.ben, 0);
  EXPECT_EQ(r.rebooten, 1);
  EXPECT_EQ(r.onlinetype, 2);
  EXPECT_STREQ(r.Format(),
               " -apn internet -account a -password p -onlineaddr x  -ben 0 -rebooten 1  -timestrategy "
               "0:0,1:0,2:0,3:0,4:0,5:0,6:0,");
  // As a 32-bit pattern -2147483647 is 0x80000001: bit 31 enables day 2 and bit 0 switches on its
  // hour 0. The second Parse also empties apn, which this reply lacks.
  r.Parse("ben=1;timestrategy=2:-2147483647,;");
  EXPECT_EQ(r.timestrategy.dayEnabled[2], 1);
  EXPECT_EQ(r.timestrategy.hourOn[2][0], 1);
  EXPECT_STREQ(r.apn, "");
}

}  // namespace
