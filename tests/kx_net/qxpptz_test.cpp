// PTZ port, presets, tours and device users.
#include <gtest/gtest.h>

#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {

// A record that was never parsed must already format to a complete option line, with parity N and
// the default protocol.
TEST(QxpPtzcfgTest, ParityLettersAndDefaultProtocol) {
  QxpPtzcfgRecord fresh;
  EXPECT_STREQ(fresh.Format(),
               " -type 0 -baud 0 -data 0 -stop 0 -parity N -addr 0  -protocol PELCO_D(QIV) -hreverse 0 -vreverse 0");
  // Letters are read in either case: N, O and E become 0, 1 and 2. Anything else becomes 3,
  // written as S, and so does a reply without the key, although an untouched record starts at N.
  struct Case {
    const char* reply;
    int parity;
    char letter;
  } cases[] = {{"parity=n;", 0, 'N'}, {"parity=O;", 1, 'O'}, {"parity=e;", 2, 'E'}, {"parity=M;", 3, 'S'},
               {"baud=9600;", 3, 'S'}};
  for (const Case& c : cases) {
    QxpPtzcfgRecord r;
    r.Parse(c.reply);
    EXPECT_EQ(r.parity, c.parity) << c.reply;
    EXPECT_NE(std::string(r.Format()).find(std::string("-parity ") + c.letter + " "), std::string::npos);
    EXPECT_STREQ(r.protocol, "PELCO_D(QIV)");
  }
  QxpPtzcfgRecord r;
  r.Parse("type=1;baud=9600;data=8;stop=1;parity=N;addr=3;hreverse=1;vreverse=0;protocol=PELCO_P;");
  EXPECT_STREQ(r.Format(),
               " -type 1 -baud 9600 -data 8 -stop 1 -parity N -addr 3  -protocol PELCO_P -hreverse 1 -vreverse 0");
  r.parity = 99;  // out of range: the "any other" letter, not a read past the table
  EXPECT_NE(std::string(r.Format()).find("-parity S "), std::string::npos);
}

// Two of the five entries remain: 0 and 300 are not accepted as preset numbers, and "3:yard" has
// no comma to end it.
TEST(QxpPresetListTest, PresetsNeedAComma) {
  QxpPresetList l;
  l.Parse("x=1;preset=1:door,2:gate,0:zero,300:far,3:yard");
  ASSERT_EQ(l.presets.size(), 2u);
  EXPECT_EQ(l.presets[1].num, 2);
  EXPECT_STREQ(l.presets[1].name, "gate");
  EXPECT_STREQ(l.presets[0].Format(), "-preset 1 -pname door");
  // A reply without the preset key empties the list, so the two entries read before must not stay.
  l.Parse("nothing");
  EXPECT_TRUE(l.presets.empty());
}

TEST(QxpTourListTest, TracksAndSequences) {
  QxpTourList l;
  // Each point is a preset and a time. 210:5, 2:0 and 4:-1 are dropped for a number or time out of
  // range, and the points after them move up, so preset 3 lands at index 1.
  l.ParseTracks("track1=1:5,210:5,2:0,3:255,4:-1,5:7;track3=1:1,;");
  ASSERT_EQ(l.tours.size(), 1u);  // track 2 is missing: the reading ends
  EXPECT_EQ(l.tours[0].tid, 1);
  ASSERT_EQ(l.tours[0].pointcount, 3);
  EXPECT_EQ(l.tours[0].points[1].preset, 3);
  EXPECT_EQ(l.tours[0].points[1].ttime, 255);
  EXPECT_EQ(l.tours[0].points[2].ttime, 7);
  // Unlike a missing track, a missing sequence still appends a tour: it carries the id passed in
  // and has no points.
  l.ParseSequence(2, "other=1;");
  ASSERT_EQ(l.tours.size(), 2u);
  EXPECT_EQ(l.tours[1].tid, 2);
  EXPECT_EQ(l.tours[1].pointcount, 0);
  // A sequence puts "-" between preset and time where a track uses ":". The point with preset 300
  // is skipped without ending the reading, so preset 4 becomes the third point.
  l.ParseSequence(3, "sequence=1-10,2-20,300-5,4-30;");
  ASSERT_EQ(l.tours.size(), 3u);
  EXPECT_EQ(l.tours[2].pointcount, 3);
  EXPECT_EQ(l.tours[2].points[2].preset, 4);
  EXPECT_EQ(l.tours[2].points[2].ttime, 30);
  // More points than a tour holds: the 209 first are kept, nothing beyond.
  std::string many = "sequence=";
  for (int i = 0; i < 300; ++i) many += "1-1,";
  l.ParseSequence(4, (many + ";").c_str());
  EXPECT_EQ(l.tours[3].pointcount, QXP_TOUR_POINTS);
}

// user1 has no group, so the reading stops there. The guest entry is not kept in part, and user2
// is not reached although it is complete.
TEST(QxpUserListTest, UsersEndAtTheFirstIncompleteEntry) {
  QxpUserList l;
  l.Parse("user0=admin;passwd0=secret;group0=1;user1=guest;passwd1=g;user2=x;passwd2=y;group2=3;");
  ASSERT_EQ(l.users.size(), 1u);
  EXPECT_STREQ(l.users[0].user, "admin");
  EXPECT_STREQ(l.users[0].passwd, "secret");
  EXPECT_EQ(l.users[0].group, 1);
  QxpUserList longNames;
  // Overlong names and passwords are cut to 31 characters; the entry itself stays valid.
  longNames.Parse(("user0=" + std::string(40, 'u') + ";passwd0=" + std::string(50, 'p') + ";group0=2;").c_str());
  ASSERT_EQ(longNames.users.size(), 1u);
  EXPECT_EQ(std::string(longNames.users[0].user), std::string(31, 'u'));
  EXPECT_EQ(std::string(longNames.users[0].passwd), std::string(31, 'p'));
}

}  // namespace
