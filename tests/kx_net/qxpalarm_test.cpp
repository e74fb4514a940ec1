// Recording, motion detection, video alarm, alarm input, alarm host and guard.
#include <gtest/gtest.h>

#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {

// Disk 0 brings a name, a total and a free size, while disk 1 brings just a name, so the list must
// stop after one entry.
TEST(QxpDevrecordcfgTest, DisksEndAtTheFirstIncompleteEntry) {
  QxpDevrecordcfgRecord r;
  // The schedule value of day 1, -2147483646, is 0x80000002 in 32 bits: bit 31 switches the day on
  // and bit 1 switches on hour 1, which is what the checks on dayEnabled and hourOn read back.
  r.Parse("recordtime=10;diskreserve=2;diskstrategy=1;filetime=5;filestrategy=0;rcrdchn=1;prerecorden=1;"
          "recordstatus0=1;diskname0=sda-very-long-name-of-forty-characters!!;disktotal0=1000;diskfree0=500;"
          "diskname1=sdb;schedule=1:-2147483646,;");
  ASSERT_EQ(r.disks.size(), 1u);
  EXPECT_EQ(std::string(r.disks[0].diskname), "sda-very-long-name-of-forty-cha");  // 31 kept
  EXPECT_EQ(r.disks[0].diskfree, 500);
  EXPECT_EQ(r.schedule.dayEnabled[1], 1);
  EXPECT_EQ(r.schedule.hourOn[1][1], 1);
  EXPECT_STREQ(r.Format(),
               "  -recordtime 10 -diskreserve 2 -diskstrategy 1 -rcrdchn 1 -prerecorden 1  -filetime 5 "
               "-filestrategy 0  -schedule 0:0,1:-2147483646,2:0,3:0,4:0,5:0,6:0,");
}

// Builds 18 comma-ended rows of 22 digits in which a cell holds (row + column + first) % 10. With
// '3' the last cell is (17 + 21 + 3) % 10 = 1, so a grid shifted by one row or column no longer
// matches.
std::string Grid(char first) {
  std::string desc;
  for (int r = 0; r < 18; ++r) {
    for (int c = 0; c < 22; ++c) desc += static_cast<char>('0' + (r + c + (first - '0')) % 10);
    desc += ',';
  }
  return desc;
}

TEST(QxpMdmbcfgTest, GridRoundTripsAndOddShapesAreSafe) {
  QxpMdmbcfgRecord r;
  std::string grid = Grid('3');
  r.Parse(("enable=1;thresh=40;mbdesc=" + grid + ";").c_str());
  EXPECT_EQ(r.mbdesc[0][0], 3);
  EXPECT_EQ(r.mbdesc[17][21], (17 + 21 + 3) % 10);
  EXPECT_STREQ(r.Format(), ("-enable 1 -thresh 40 -mbdesc " + grid + " -timestrategy 0:0,1:0,2:0,3:0,4:0,5:0,6:0,;").c_str());

  QxpMdmbcfgRecord same = r;
  same.Parse("enable=1;mbdesc=1111111;");  // one row without a comma: grid untouched
  EXPECT_EQ(same.mbdesc[0][0], 3);
  same.Parse("mbdesc=,1111,;");  // a leading comma: one row, no fill
  EXPECT_EQ(same.mbdesc[0][0], 3);
  // Two digits change the start of the row, while [0][2] keeps the 5 that the first grid gave it.
  same.Parse("mbdesc=99,;");  // a short description fills what it reaches
  EXPECT_EQ(same.mbdesc[0][0], 9);
  EXPECT_EQ(same.mbdesc[0][2], r.mbdesc[0][2]);
  // A description longer than the grid writes nothing past it.
  std::string huge(5000, '7');
  same.Parse(("mbdesc=" + huge + ",;").c_str());
  EXPECT_EQ(same.mbdesc[17][21], 7);
}

TEST(QxpVideoAlarmTest, KeepFormAndTrailingBlank) {
  QxpVideoAlarmRecord r;
  r.enable = 1;
  r.thresh = 20;
  // The reply names thresh alone, so enable must keep the 1 set before the call.
  r.Parse("thresh=30;");
  EXPECT_EQ(r.enable, 1);
  EXPECT_EQ(r.thresh, 30);
  EXPECT_STREQ(r.Format(), " -enable 1 -thresh 30 -timestrategy 0:0,1:0,2:0,3:0,4:0,5:0,6:0, ");
  QxpAlarmincfgRecord a;
  // -2147483648 is bit 31 alone: the day is enabled although no hour bit is set.
  a.Parse("ai0en=1;ai2en=1;timestrategy=0:-2147483648,;");
  EXPECT_EQ(a.timestrategy0.dayEnabled[0], 1);
  EXPECT_STREQ(a.Format(), "  -ai0en 1 -ai1en 0 -ai2en 1 -ai3en 0 -timestrategy 0:-2147483648,1:0,2:0,3:0,4:0,5:0,6:0, ");
}

TEST(QxpAlarmhostTest, HostsOnlyUpToTen) {
  QxpAlarmhostRecord r;
  r.Parse("hostnum=2;host-en-0=1;host-desc-0=front door;host-en-1=0;host-desc-1=;");
  EXPECT_EQ(r.hostnum, 2);
  EXPECT_STREQ(r.hosts[0].desc, "front door");
  EXPECT_STREQ(r.hosts[1].desc, "");
  EXPECT_STREQ(r.Format(),
               "-hostnum 2 -timestrategy 0:0,1:0,2:0,3:0,4:0,5:0,6:0,  -host-desc-0 front door -host-en-0 1"
               " -host-desc-1  -host-en-1 0");
  // A count above ten or below zero means no host is read or written, though 12 itself is kept and
  // sent back. The first reply also has to clear the host left by the parse before the loop.
  for (const char* reply : {"hostnum=12;host-en-0=1;host-desc-0=x;", "hostnum=-3;host-en-0=1;",
                            "hostnum=2147483647;"}) {
    r.Parse(reply);
    EXPECT_EQ(r.hosts[0].en, 0) << reply;
    CKxString f = r.Format();
    EXPECT_EQ(std::string(f).find("-host-"), std::string::npos) << reply;
  }
  r.Parse("hostnum=12;");
  EXPECT_EQ(r.hostnum, 12);
  EXPECT_STREQ(r.Format(), "-hostnum 12 -timestrategy 0:0,1:0,2:0,3:0,4:0,5:0,6:0, ");
}

TEST(QxpGuarderTest, ZeroDefault) {
  QxpGuarderRecord r;
  r.enable = 1;
  // Unlike the video alarm record, this one resets a key that the reply lacks, so enable falls
  // from 1 to 0.
  r.Parse("time=30;preset=4;");
  EXPECT_EQ(r.enable, 0);
  EXPECT_STREQ(r.Format(), "-enable 0 -time 30 -preset 4");
}

}  // namespace
