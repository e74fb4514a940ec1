// Image, OSD, encoder, video channel and version records.
#include <gtest/gtest.h>

#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {

// "save" goes one way: Format writes it, but Parse leaves it alone, so the reply's save=7 does not
// replace the 1 set beforehand. "reverse" goes the other way and is read but not written.
TEST(QxpVicfgTest, ParseAndFormat) {
  QxpVicfgRecord r;
  r.save = 1;
  r.Parse("bright=50;contrast=40;hue=30;saturation=20;lampfrequency=60;reverse=1;gain=9;save=7;");
  EXPECT_EQ(r.bright, 50);
  EXPECT_EQ(r.reverse, 1);
  EXPECT_EQ(r.gain, 9);
  EXPECT_EQ(r.save, 1);  // never read from the reply
  EXPECT_STREQ(r.Format(), "  -bright 50 -contrast 40 -hue 30 -saturation 20 -lampfrequency 60 -gain 9 -save 1");
  // The record is reused on purpose: hue was 30 after the first reply and must fall to 0 now that
  // its key is missing, so old values do not survive a second Parse.
  r.Parse("bright=;contrast=5;");
  EXPECT_EQ(r.bright, 0);
  EXPECT_EQ(r.hue, 0);  // zero-default
}

// The record keeps each top value as it was read, and Format adds the one: timetop 10 is written
// as 11, bpstop 5 as 6. The left values are written unchanged.
TEST(QxpOsdcfgTest, TopValuesAreWrittenOneGreater) {
  QxpOsdcfgRecord r;
  r.Parse("name=Gate 1;timeen=1;timeleft=2;timetop=10;bpsen=0;bpsleft=4;bpstop=5;nameen=1;nameleft=7;"
          "nametop=8;gpsen=0;gpsleft=1;gpstop=2;osdcolormode=3;");
  EXPECT_STREQ(r.name, "Gate 1");
  EXPECT_EQ(r.timetop, 10);
  EXPECT_STREQ(r.Format(),
               " -name \"Gate 1\"   -timeen 1 -timeleft 2 -timetop 11 -bpsen 0 -bpsleft 4 -bpstop 6 -nameen 1 "
               "-nameleft 7 -nametop 9 -gpsen 0 -gpsleft 1 -gpstop 3 -osdcolormode 3");
  // An empty name is written as two blanks between the quotes, and a missing top value, read as 0,
  // is written as 1. The spacing after the name also differs from the filled case, and the
  // comparison is exact.
  r.Parse("timeen=1;name=;nameen=1;");
  EXPECT_STREQ(r.name, "");
  EXPECT_EQ(r.timetop, 0);
  EXPECT_STREQ(r.Format(),
               " -name \"  \"  -timeen 1 -timeleft 0 -timetop 1 -bpsen 0 -bpsleft 0 -bpstop 1 -nameen 1 "
               "-nameleft 0 -nametop 1 -gpsen 0 -gpsleft 0 -gpstop 1 -osdcolormode 0");
}

// "bps=" is also the tail of "maxbps=", and "fps=" the tail of "maxfps=" and "preferfps=". Cases
// with the longer key first would give bps 4096 instead of 2048 if the key were searched as a
// plain substring.
TEST(QxpEnccfgTest, EachFieldIsReadAtItsOwnKeyInAnyOrder) {
  struct Case {
    const char* reply;
    int bps, maxbps, fps, maxfps, preferfps;
  } cases[] = {
      {"bps=2048;fps=25;gop=50;maxbps=4096;maxfps=30;preferfps=1;brmode=0;", 2048, 4096, 25, 30, 1},
      {"maxbps=4096;bps=2048;maxfps=30;fps=25;preferfps=1;", 2048, 4096, 25, 30, 1},
      {"preferfps=2;maxfps=30;gop=50;fps=25;brmode=1;maxbps=8192;bps=1024;", 1024, 8192, 25, 30, 2},
      {"preferfps=2;fps=25;", 0, 0, 25, 0, 2},
      // Only the longer keys: the short ones are missing, not borrowed.
      {"maxbps=4096;maxfps=30;preferfps=1;", 0, 4096, 0, 30, 1},
      {"maxbps=4096;xbps=7;bps=2048;", 2048, 4096, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    QxpEnccfgRecord r{};
    // Parse must leave size alone here, unlike the QxpDevvecfgRecord reader, which clears it with
    // the rest of the record.
    r.size = 32;
    Parse(r, c.reply);
    EXPECT_EQ(r.size, 32) << c.reply;
    EXPECT_EQ(r.bps, c.bps) << c.reply;
    EXPECT_EQ(r.maxbps, c.maxbps) << c.reply;
    EXPECT_EQ(r.fps, c.fps) << c.reply;
    EXPECT_EQ(r.maxfps, c.maxfps) << c.reply;
    EXPECT_EQ(r.preferfps, c.preferfps) << c.reply;
  }
  QxpEnccfgRecord r{};
  // maxbps and maxfps are read but not written back, so a changed maximum has no effect on the
  // text Format builds.
  Parse(r, "bps=2048;fps=25;gop=50;maxbps=4096;maxfps=30;preferfps=1;brmode=1;");
  EXPECT_STREQ(Format(r), " -bps 2048 -gop 50 -fps 25 -brmode 1 -preferfps 1");
}

// The counts follow the reply and not the room in the record, so code that loops over these arrays
// must also stop at the array's own size.
TEST(QxpDevvecfgTest, CountsBeyondTheArraysAreCountedNotStored) {
  std::string reply = "validvinum=1;validvenum=2;";
  for (int i = 0; i < 9; ++i) reply += "enctype" + std::to_string(i) + "=" + std::to_string(10 + i) + ";";
  for (int i = 0; i < 5; ++i) reply += "format" + std::to_string(i) + "=" + std::to_string(i) + ";";
  reply += "standard0=1;standard1=2;standard2=3;standard3=4;";
  for (int i = 0; i < 5; ++i)
    reply += "chn" + std::to_string(i) + "=format:1,enctype:" + std::to_string(i) + ",standard:2,vi:0,;";
  // A value inside a channel entry is ended by a comma. Without the last one this sixth entry is
  // not counted, and chncount stays 5.
  reply += "chn5=format:1,enctype:2,standard:2,vi:0;";  // no comma after the last value
  QxpDevvecfgRecord r;
  // The nonzero filling shows that Parse itself clears the record; without it, a size of 0 could
  // be mere chance.
  memset(&r, 0x55, sizeof r);
  Parse(r, reply.c_str());
  EXPECT_EQ(r.size, 0);  // the whole record is cleared first
  EXPECT_EQ(r.validvinum, 1);
  EXPECT_EQ(r.enctypecount, 9);
  EXPECT_EQ(r.enctype[7], 17);
  EXPECT_EQ(r.formatcount, 5);
  EXPECT_EQ(r.standardcount, 4);
  EXPECT_EQ(r.standard[2], 3);
  EXPECT_EQ(r.chncount, 5);
  EXPECT_EQ(r.chn[3].enctype, 3);
  EXPECT_EQ(r.chn[3].standard, 2);
  // The earlier count of 5 must not remain when the only channel entry is incomplete.
  Parse(r, "chn0=format:1,enctype:2;");
  EXPECT_EQ(r.chncount, 0);
}

// Text fields whose key is absent keep their value, as devtype does, and a number is read up to
// its first non-digit, so "7x" gives 7.
TEST(QxpVersionTest, ParseAndChannels) {
  QxpVersionRecord r;
  r.devtype = "kept";
  r.Parse("qxpver=2.0;kernelver=k1;serverver=s2;webver=w3;devname=Door;platform=7x;devid=ID9;");
  EXPECT_STREQ(r.qxpver, "2.0");
  EXPECT_STREQ(r.devname, "Door");
  EXPECT_EQ(r.platform, 7);
  EXPECT_STREQ(r.devid, "ID9");
  EXPECT_STREQ(r.devtype, "kept");
  // A name counts only when a comma follows it, so "CH2" is dropped. Names are stored in lower
  // case.
  r.SetChannels("CH1,CH2");
  ASSERT_EQ(r.channels.size(), 1u);
  EXPECT_STREQ(r.channels[0], "ch1");
  // SetChannels appends and does not replace: "a", an empty name and "b" join the earlier "ch1",
  // which makes four. The empty one therefore sits at index 2.
  r.SetChannels("A,,B,");
  ASSERT_EQ(r.channels.size(), 4u);
  EXPECT_STREQ(r.channels[2], "");
  EXPECT_STREQ(r.channels[3], "b");
}

}  // namespace
