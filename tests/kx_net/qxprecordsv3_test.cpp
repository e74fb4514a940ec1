// The records' 3.0 readers and writers: blocks from their key to "#", the
// inverted fix flags, presets by number, users inside their own blocks,
// four alarm schedules, NTP keys and the whole-day file search.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qxprecords.h"

using namespace kxnet;

namespace {

// The last argument of ParseV3 picks the block by its id, and the reading stays between that id
// and the next "#".
TEST(QxpRecordsV3, EncoderBlockAndInvertedFixFlags) {
  const CKxString reply("[Success]id=0;bps=2048;fps=25;gop=50;fixbps=1;fixfps=0;#");
  QxpEnccfgRecord r{};
  ParseV3(r, reply, 0);
  EXPECT_EQ(r.bps, 2048);
  // The reply names no maximum, so maxbps is filled from bps and maxfps from fps.
  EXPECT_EQ(r.maxbps, 2048);
  EXPECT_EQ(r.fps, 25);
  EXPECT_EQ(r.maxfps, 25);
  EXPECT_EQ(r.gop, 50);
  // The fix flags have the opposite sense of the record's fields: fixbps=1 gives brmode 0, and
  // fixfps=0 gives preferfps 1. FormatV3 turns them round again, so both directions must change
  // together.
  EXPECT_EQ(r.brmode, 0);
  EXPECT_EQ(r.preferfps, 1);
  EXPECT_EQ(FormatV3(r).str(), " -bps 2048 -gop 50 -fps 25 -fixbps 1 -fixfps 0");
  // Without the stream's block the record stays as it was.
  const QxpEnccfgRecord before{32, 1, 2, 3, 4, 5, 6, 7};
  // Neither index has a block in the reply. The whole record is compared, so even a partial
  // clearing before the block is found would fail here.
  for (int index : {1, -1}) {
    QxpEnccfgRecord kept = before;
    ParseV3(kept, reply, index);
    EXPECT_EQ(memcmp(&kept, &before, sizeof kept), 0) << index;
  }
}

// Entries end with ";" here, not with a comma as in Parse. Number 300 is dropped while yard behind
// it is still read, and an empty name still makes a preset. Without a count above zero nothing is
// read, even if entries follow.
TEST(QxpRecordsV3, PresetsByNumber) {
  const struct {
    const char* name;
    const char* reply;
    std::vector<std::pair<int, std::string>> presets;
  } cases[] = {
      {"out of range dropped", "[Success]num=3;1:door;300:roof;2:yard;", {{1, "door"}, {2, "yard"}}},
      {"fewer than announced", "[Success]num=5;1:door;2:yard;", {{1, "door"}, {2, "yard"}}},
      {"empty name", "[Success]num=2;1:;2:yard;", {{1, ""}, {2, "yard"}}},
      {"no count", "[Success]1:door;", {}},
      {"count 0", "[Success]num=0;1:door;", {}},
  };
  for (const auto& c : cases) {
    QxpPresetList list;
    // Three stale entries show that ParseV3 replaces the list, also in the cases that end with no
    // preset at all.
    list.presets.resize(3);
    list.ParseV3(CKxString(c.reply));
    ASSERT_EQ(list.presets.size(), c.presets.size()) << c.name;
    for (size_t i = 0; i < c.presets.size(); ++i) {
      EXPECT_EQ(list.presets[i].num, c.presets[i].first) << c.name;
      EXPECT_EQ(list.presets[i].name.str(), c.presets[i].second) << c.name;
    }
  }
}

// chncount comes from gnum and not from the number of blocks, so it is 6 with three blocks
// present. The id chooses the slot; codec goes to format and vencsize to enctype.
TEST(QxpRecordsV3, VideoChannelsByBlock) {
  QxpDevvecfgRecord r;
  memset(&r, 0x55, sizeof r);
  ParseV3(r, CKxString("[Success]gnum=6;id=0;codec=1;vencsize=2;standard=3;#id=2;codec=4;vencsize=5;#id=5;codec=9;#"));
  EXPECT_EQ(r.chncount, 6);
  EXPECT_EQ(r.chn[0].format, 1);
  EXPECT_EQ(r.chn[0].enctype, 2);
  EXPECT_EQ(r.chn[0].standard, 3);
  EXPECT_EQ(r.chn[1].format, 0);  // no block
  EXPECT_EQ(r.chn[2].enctype, 5);
  // The reply says nothing about these two, so zeros here show that the 0x55 filling was cleared.
  EXPECT_EQ(r.validvinum, 0);
  EXPECT_EQ(r.enctypecount, 0);
  QxpDevvecfgRecord none;
  memset(&none, 0x55, sizeof none);
  // Without gnum no channel is read, although a block with id 0 is there, and the record is still
  // cleared.
  ParseV3(none, CKxString("[Success]id=0;codec=1;#"));
  EXPECT_EQ(none.chncount, 0);
  EXPECT_EQ(none.chn[0].format, 0);
}

// The first block has no password. A search that ran past its "#" would give admin the "pw2" of
// the next user.
TEST(QxpRecordsV3, UsersAreReadInsideTheirOwnBlocks) {
  QxpUserList list;
  // Four stale entries must shrink to the three users of the reply.
  list.users.resize(4);
  list.ParseV3(CKxString(
      "[Success]gnum=3;id=0;user=admin;group=1;#id=1;user=op;password=pw2;group=2;#id=2;user="
      "a234567890123456789012345678901234567890;password=x;#"));
  ASSERT_EQ(list.users.size(), 3u);
  EXPECT_STREQ(list.users[0].user, "admin");
  EXPECT_STREQ(list.users[0].passwd, "");  // not the next user's password
  EXPECT_EQ(list.users[0].group, 1);
  EXPECT_STREQ(list.users[1].passwd, "pw2");
  EXPECT_EQ(strlen(list.users[2].user), 31u);
  EXPECT_EQ(list.users[2].group, 0);
  // A huge announced count costs no more than the blocks present.
  QxpUserList big;
  // The list is packed in the order of the blocks found: the user with id 7 becomes users[0], so
  // an index must not be taken for an id.
  big.ParseV3(CKxString("[Success]gnum=2147483647;id=7;user=x;#"));
  ASSERT_EQ(big.users.size(), 1u);
  EXPECT_STREQ(big.users[0].user, "x");
  QxpUserList absent;
  absent.users.resize(1);
  // Without gnum the list ends up empty, even though a user block follows.
  absent.ParseV3(CKxString("[Success]id=0;user=x;#"));
  EXPECT_TRUE(absent.users.empty());
  // Ids and keys inside longer names belong to those names: no user from a
  // mask block, and each user its own name.
  QxpUserList named;
  // "ddnsuser=" ends in "user=" and "maskid=" in "id=". Id 1 therefore has no block of its own and
  // is passed over, while the reading goes on to id 2; the Parse form stops at the first
  // incomplete user instead.
  named.ParseV3(CKxString("[Success]gnum=3;id=0;ddnsuser=d;user=a;#maskid=1;masken=1;#id=2;user=c;#"));
  ASSERT_EQ(named.users.size(), 2u);
  EXPECT_STREQ(named.users[0].user, "a");
  EXPECT_STREQ(named.users[1].user, "c");
}

// This reader changes only what the reply names, so ai3en and one day of timestrategy0 are set
// beforehand to prove they survive.
TEST(QxpRecordsV3, AlarmInputsWithFourSchedules) {
  QxpAlarmincfgRecord r;
  r.ai3en = 1;
  r.timestrategy0.dayEnabled[6] = 1;
  // In -2147483647 bit 31 enables day 0 and bit 0 switches on its hour 0. In "2:4" only bit 2 is
  // set, which is hour 2 of day 2.
  r.ParseV3(CKxString("[Success]ai0en=1;ai1en=0;timestrategy1=0:-2147483647,;timestrategy3=2:4,;"));
  EXPECT_EQ(r.ai0en, 1);
  EXPECT_EQ(r.ai3en, 1);                         // absent: kept
  EXPECT_EQ(r.timestrategy0.dayEnabled[6], 1);   // absent: kept
  EXPECT_EQ(r.timestrategy1.dayEnabled[0], 1);
  EXPECT_EQ(r.timestrategy1.hourOn[0][0], 1);
  EXPECT_EQ(r.timestrategy3.hourOn[2][2], 1);
}

TEST(QxpRecordsV3, MasksByIdAndTheRestKept) {
  QxpVideoMaskRecord masks[8];
  // The nines tell the two outcomes apart: a field missing from a block that is present becomes 0,
  // while a mask without a block stays at 9.
  for (auto& m : masks) m = QxpVideoMaskRecord{9, 9, 9, 9, 9, 9};
  const CKxString reply("[Success]maskid=0;masken=1;left=1;top=2;right=3;bottom=4;color=5;#maskid=1;masken=0;#");
  for (int i = 0; i < 8; ++i) ParseV3(masks[i], reply, i);
  EXPECT_EQ(masks[0].bottom, 4);
  EXPECT_EQ(masks[1].masken, 0);
  EXPECT_EQ(masks[1].left, 0);  // a block present clears the mask first
  EXPECT_EQ(masks[5].left, 9);  // no block: as it was
}

// ParseNtpV3 touches only the keys it finds, so port, host and time keep the values set here. A
// long host is cut to 31 characters.
TEST(QxpRecordsV3, ClockAndNtp) {
  QxpTimecfgRecord r{};
  r.time = 77;
  r.ntpport = 5;
  snprintf(r.ntphost, sizeof r.ntphost, "old");
  ParseNtpV3(r, CKxString("[Success]ntpen=1;interval=60;"));
  EXPECT_EQ(r.ntpen, 1);
  EXPECT_EQ(r.interval, 60);
  EXPECT_EQ(r.ntpport, 5);
  EXPECT_STREQ(r.ntphost, "old");
  EXPECT_EQ(r.time, 77);
  ParseNtpV3(r, CKxString("[Success]ntphost=0123456789012345678901234567890123456789;"));
  EXPECT_EQ(strlen(r.ntphost), 31u);
  r.timezone = -5;
  // Only the zone and the time are written here; the NTP fields just read do not appear in this
  // text.
  EXPECT_EQ(FormatTimeV3(r).str(), " -timezone -5 -time 77");
}

// The start time does not reach the text at all. Both limits come from the day of the end, so
// 08:30 on 1 June 2015 widens to 00:00:00 through 23:59:59 of that day.
TEST(QxpRecordsV3, FileSearchCoversTheWholeDayOfTheEnd) {
  const struct {
    int type, mode;
    const char* typeText;
    // Types 1, 2 and 3 are written as 3, 1 and 4, and the others tried as 0. This table differs
    // from the one Format uses. Of the modes tried, only 2 gives research 0.
    int research;
  } cases[] = {{1, 0, "3", 1}, {2, 2, "1", 0}, {3, 1, "4", 1}, {0, 0, "0", 1}, {9, 0, "0", 1}};
  for (const auto& c : cases) {
    QxpSearchfilecfgRecord q{};
    q.type = c.type;
    q.mode = c.mode;
    q.start = QxpSearchTime{2014, 1, 2, 0, 3, 4, 5};
    q.end = QxpSearchTime{2015, 6, 1, 1, 8, 30, 0};
    EXPECT_EQ(FormatV3(q).str(), std::string("-act list -suffix 2 -type ") + c.typeText + " -research " +
                                     std::to_string(c.research) +
                                     " -starttime '2015-06-01 00:00:00' -endtime '2015-06-01 23:59:59' -itemnum 20")
        << c.type;
  }
}

TEST(QxpRecordsV3, FileSearchResultNames) {
  QxpSearchfilecfgRecord r{};
  r.type = 3;
  // A name needs a "#" behind it, so "tail" is not counted. The type set to 3 comes back as 0,
  // because this reader does not keep earlier fields.
  ParseV3(r, CKxString("[Success]complete=1;resultlist=a.mp4#b.mp4#tail;"));
  EXPECT_EQ(r.more, 1);
  EXPECT_EQ(r.type, 0);
  ASSERT_EQ(r.count, 2);
  EXPECT_STREQ(r.names[1], "b.mp4");
  std::string many = "[Success]resultlist=";
  // 120 names of 300 characters exceed both limits: the count stops at QXP_SEARCH_NAMES and each
  // stored name at 255 characters.
  for (int i = 0; i < 120; ++i) {
    many.append(300, 'n');
    many += '#';
  }
  many += ";";
  ParseV3(r, CKxString(many));
  EXPECT_EQ(r.count, QXP_SEARCH_NAMES);
  EXPECT_EQ(strlen(r.names[99]), 255u);
  // Without "complete=" more falls back to 0, whereas the Parse form sets it to 1 when "over=" is
  // absent.
  EXPECT_EQ(r.more, 0);
}

// The blocks with id 0 and 1 fill the fields ending in 0 and 1. A key missing from a block gives
// 0, not the 0x55 filling.
TEST(QxpRecordsV3, StreamSwitchesAndOtherWriters) {
  QxpDevvecfgChnsRecord r;
  memset(&r, 0x55, sizeof r);
  ParseV3(r, CKxString("[Success]id=0;enable=1;codec=2;vencsize=3;#id=1;codec=4;#"));
  EXPECT_EQ(r.enable0, 1);
  EXPECT_EQ(r.codec0, 2);
  EXPECT_EQ(r.vencsize0, 3);
  EXPECT_EQ(r.enable1, 0);
  EXPECT_EQ(r.codec1, 4);
  EXPECT_EQ(r.vencsize1, 0);
  QxpGuarderRecord g;
  // The 5 must disappear: the reply has no enable key, and this reader sets the field to 0 instead
  // of keeping it.
  g.enable = 5;
  g.ParseV3(CKxString("[Success]guard_time=9;"));
  EXPECT_EQ(g.enable, 0);
  EXPECT_EQ(g.time, 9);
}

}  // namespace
