// Recording search, PTZ packets, image control, zoom information, the
// encrypted string slot, stream switches and privacy masks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base64.h"
#include "qxprecords.h"
#include "support/scoped_tz.h"

using namespace kxnet;

namespace {

// ToTime reads the fields as local time, so the same noon gives another result under another zone.
// In the second zone winter is one hour ahead of UTC, and 3600 seconds are taken off.
TEST(QxpSearchTest, ToTimeUnderTwoZones) {
  QxpSearchTime summer{2024, 7, 1, 1, 12, 0, 0};
  QxpSearchTime winter{2024, 1, 15, 1, 12, 0, 0};
  {
    ScopedTz tz("UTC0");
    EXPECT_EQ(ToTime(summer), 1719835200);
    EXPECT_EQ(ToTime(winter), 1705320000);
  }
  {
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ToTime(summer), 1719835200 - 2 * 3600);  // summer time: UTC+2
    EXPECT_EQ(ToTime(winter), 1705320000 - 3600);
  }
}

TEST(QxpSearchTest, FormatTypesAndFirst) {
  // The start and end numbers depend on the local zone, so a fixed zone is needed for the expected
  // texts to hold on any machine.
  ScopedTz tz("UTC0");
  QxpSearchfilecfgRecord r{};
  r.start = {2024, 1, 15, 1, 12, 0, 0};
  r.end = {2024, 1, 15, 1, 13, 0, 0};
  // Types 1, 2 and 3 are written one lower, and the unknown 9 as 3. Mode 2 gives first 0, the
  // other modes tried give 1.
  struct Case {
    int type, mode;
    const char* text;
  } cases[] = {{1, 0, " -type 0 -first 1 -start 1705320000 -end 1705323600"},
               {2, 2, " -type 1 -first 0 -start 1705320000 -end 1705323600"},
               {3, 1, " -type 2 -first 1 -start 1705320000 -end 1705323600"},
               {9, 2, " -type 3 -first 0 -start 1705320000 -end 1705323600"}};
  for (const Case& c : cases) {
    r.type = c.type;
    r.mode = c.mode;
    EXPECT_STREQ(Format(r), c.text);
  }
}

// A colon ends each name, so "tail" would not count even if there were room. "over" is stored
// inverted: over=1 means more is 0.
TEST(QxpSearchTest, FileListNamesAndMore) {
  auto* r = new QxpSearchfilecfgRecord{};
  std::string list = "over=1;filelist=";
  for (int i = 0; i < 150; ++i) list += "rec" + std::to_string(i) + ".mp4:";
  Parse(*r, (list + "tail;").c_str());
  EXPECT_EQ(r->count, 100);
  EXPECT_STREQ(r->names[99], "rec99.mp4");
  EXPECT_EQ(r->more, 0);
  Parse(*r, "other=1;");
  EXPECT_EQ(r->more, 1);  // "over=" absent
  EXPECT_EQ(r->count, 100);  // no "filelist=": names kept
  // The key is present but holds no ended name, so the count drops to 0. Only a missing key keeps
  // the old list.
  Parse(*r, "over=0;filelist=no-colon-here;");
  EXPECT_EQ(r->count, 0);
  Parse(*r, ("filelist=" + std::string(300, 'n') + ":b:;").c_str());
  EXPECT_EQ(r->count, 2);
  EXPECT_EQ(std::string(r->names[0]), std::string(255, 'n'));
  delete r;
}

// Unset options are left out altogether, while data1 set to 0 is written, so 0 must not be used to
// mean "not set". Each option brings its own blanks, which explains the double ones.
TEST(QxpPelcod20ctrlTest, OptionalOptions) {
  QxpPelcod20ctrlRecord r;
  r.type = 1;
  r.cmd = 9;
  EXPECT_STREQ(r.Format(), "  -type 1 -cmd 9 ");
  r.data1 = 0;
  r.data2 = 5;
  r.packet = "ff01";
  EXPECT_STREQ(r.Format(), "  -type 1 -cmd 9  -data1 0  -data2 5  -packet ff01 ");
}

// The focus of 3 stays because the reply lacks its key. shuttermode, iris and gain are in the
// reply but do not appear in the written text.
TEST(QxpImageCtrlTest, KeepFormAndWrittenFields) {
  QxpImageCtrlRecord r{};
  r.focus = 3;
  Parse(r, "brightness=10;contrast=20;saturation=30;sharpness=40;AGC=1;shuttermode=2;iris=5;gain=6;");
  EXPECT_EQ(r.focus, 3);
  EXPECT_EQ(r.iris, 5);
  EXPECT_STREQ(Format(r), " -AGC 1 -brightness 10 -contrast 20 -saturation 30 -sharpness 40");
  QxpCamerainfoRecord c{};
  c.multiple = 1.5;
  Parse(c, "none=1;");
  EXPECT_EQ(c.multiple, 1.5);
  Parse(c, "multiple=20.25;");
  EXPECT_EQ(c.multiple, 20.25);
}

// Format encodes the string and Parse decodes it, so the record holds plain text. The id is not
// taken from the reply and stays 7.
TEST(QxpEncryptstrTest, Base64BothWaysAnd31Characters) {
  QxpEncryptstrRecord r{};
  r.id = 3;
  strcpy(r.string, "slot text");
  EXPECT_STREQ(Format(r), "  -id 3 -string c2xvdCB0ZXh0");
  QxpEncryptstrRecord back{};
  back.id = 7;
  Parse(back, "string=c2xvdCB0ZXh0;");
  EXPECT_STREQ(back.string, "slot text");
  EXPECT_EQ(back.id, 7);
  // The limit applies to the decoded text: 40 characters become 56 in Base64, and 31 of the
  // decoded ones are kept.
  std::string forty(40, 'z');
  Parse(back, ("string=" + std::string(Base64EncodeString(forty.c_str())) + ";").c_str());
  EXPECT_EQ(std::string(back.string), std::string(31, 'z'));
}

// The reply has no enable key here: the presence of a stream's entry switches it on. A missing
// enctype gives vencsize 0.
TEST(QxpDevvecfgChnsTest, StreamsFromTheirKeys) {
  QxpDevvecfgChnsRecord r{};
  r.size = 28;
  Parse(r, "chn0=format:1,enctype:2,;chn1=format:3,;");
  EXPECT_EQ(r.size, 0);  // the whole record is cleared
  EXPECT_EQ(r.enable0, 1);
  EXPECT_EQ(r.codec0, 1);
  EXPECT_EQ(r.vencsize0, 2);
  EXPECT_EQ(r.enable1, 1);
  EXPECT_EQ(r.codec1, 3);
  EXPECT_EQ(r.vencsize1, 0);
  // With its entry gone, stream 0 is off again, because nothing carries over from the previous
  // reply.
  Parse(r, "chn1=format:3,enctype:1,;");
  EXPECT_EQ(r.enable0, 0);
}

// Without "masken=" nothing is read, so left stays 0 despite left=1. Format puts the colour before
// the edges, an order that differs from the reply's.
TEST(QxpVideoMaskTest, NeedsMaskenAndWritesItsOrder) {
  QxpVideoMaskRecord r{};
  Parse(r, "left=1;top=2;right=3;bottom=4;color=5;");
  EXPECT_EQ(r.left, 0);
  Parse(r, "left=9;masken=1;left=1;top=2;right=3;bottom=4;color=5;");
  EXPECT_EQ(r.left, 1);  // read from "masken=" on
  EXPECT_STREQ(Format(r), " -masken 1 -color 5 -left 1 -top 2 -right 3 -bottom 4 ");
}

}  // namespace
