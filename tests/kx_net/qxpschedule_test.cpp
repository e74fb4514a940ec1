// The reading rules every QXP parser shares and the weekly schedule.
#include <gtest/gtest.h>

#include <cstring>

#include "qxpreader.h"

using kxnet::CKxString;
using kxnet::QxpTimeStrategy;

namespace {

// The integer readers differ when no number can be read: QxpReadIntZero stores 0, while
// QxpReadIntKeep returns false and leaves the variable alone. Digits followed by other characters
// still count, so "12abc" gives 12.
TEST(QxpReaderTest, KeyRules) {
  int v = 5;
  // "bright=" directly followed by ";" reads the next field's text: 0.
  kxnet::QxpReadIntZero("bright=;contrast=7;", "bright=", ";", v);
  EXPECT_EQ(v, 0);
  v = 5;
  EXPECT_FALSE(kxnet::QxpReadIntKeep("bright=3", "bright=", ";", v));  // no terminator
  EXPECT_EQ(v, 5);
  EXPECT_TRUE(kxnet::QxpReadIntKeep("a=12abc;", "a=", ";", v));
  EXPECT_EQ(v, 12);
  // A text whose key is directly followed by its terminator is empty.
  CKxString text("kept");
  EXPECT_TRUE(kxnet::QxpReadText("pppoeuser=;pppoepasswd=x;", "pppoeuser=", ";", text));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(kxnet::QxpReadText("other=1;", "pppoeuser=", ";", text));
  char arr[8];
  // The filling leaves no zero byte in the array, so the end of the string must come from
  // QxpReadArray. Eight bytes hold seven letters and the terminator.
  memset(arr, '#', sizeof arr);
  EXPECT_TRUE(kxnet::QxpReadArray("name=abcdefghijk;", "name=", ";", arr, sizeof arr));
  EXPECT_STREQ(arr, "abcdefg");
  // A missing key must not clear or shorten what the array already holds.
  EXPECT_FALSE(kxnet::QxpReadArray("nothing", "name=", ";", arr, sizeof arr));
  EXPECT_STREQ(arr, "abcdefg");
}

// A key counts only at the start of the text or after a character that cannot belong to a name.
// The last case shows that underscore, hyphen and digit do belong to one, so none of its three
// fields matches "bps=".
TEST(QxpReaderTest, AKeyIsNeverReadInsideALongerName) {
  struct Case {
    const char* reply;
    const char* key;
    int found;  // -1: missing, the number keeps its value
  } cases[] = {
      {"maxbps=9;bps=3;", "bps=", 3},
      {"maxbps=9;", "bps=", -1},
      {"preferfps=1;maxfps=30;fps=25;", "fps=", 25},
      {"gnum=2;num=4;", "num=", 4},
      {"host-en-1=1;en-1=0;", "en-1=", 0},
      {"chnid=7;id=2;", "id=", 2},
      {"x=1;bps=5;", "bps=", 5},
      {"bps=5;", "bps=", 5},
      {"a_bps=1;b-bps=2;9bps=3;", "bps=", -1},
  };
  for (const Case& c : cases) {
    // Starting at -1, the table's mark for a missing key, lets one comparison check both a value
    // read and a value kept.
    int v = -1;
    EXPECT_EQ(kxnet::QxpReadIntKeep(c.reply, c.key, ";", v), c.found >= 0) << c.reply;
    EXPECT_EQ(v, c.found) << c.reply;
    CKxString text("kept");
    EXPECT_EQ(kxnet::QxpReadText(c.reply, c.key, ";", text), c.found >= 0) << c.reply;
    if (c.found < 0) {
      EXPECT_STREQ(text, "kept") << c.reply;
    }
  }
  // Punctuation keys, as inside a list value, are found anywhere.
  CKxString name;
  EXPECT_TRUE(kxnet::QxpReadText("3:Door;", ":", ";", name));
  EXPECT_STREQ(name, "Door");
}

// Bit 31 is the day's switch and bits 0 to 23 are its hours. Day 0 has hours 0 and 1, so
// -2147483648 + 3 = -2147483645; day 6 has all 24, so -2147483648 + 16777215 = -2130706433.
TEST(QxpScheduleTest, FormatsMasksAsSignedDecimals) {
  QxpTimeStrategy s;
  EXPECT_STREQ(s.Format(), "0:0,1:0,2:0,3:0,4:0,5:0,6:0,");
  s.dayEnabled[0] = 1;
  s.hourOn[0][0] = s.hourOn[0][1] = 1;
  s.dayEnabled[6] = 1;
  for (int h = 0; h < 24; ++h) s.hourOn[6][h] = 1;
  s.hourOn[3][23] = 1;  // hours of a disabled day are kept
  EXPECT_STREQ(s.Format(), "0:-2147483645,1:0,2:0,3:8388608,4:0,5:0,6:-2130706433,");
}

TEST(QxpScheduleTest, ParsingLeavesMissingDaysAlone) {
  QxpTimeStrategy s;
  for (int d = 0; d < 7; ++d) {
    s.dayEnabled[d] = 1;
    s.hourOn[d][5] = 1;
  }
  // A day that is named is replaced as a whole: day 0 stays enabled but loses hour 5, and day 1
  // loses both. Days 2 to 6 are not named and keep everything.
  s.Parse("0:-2147483648,1:0,");
  EXPECT_EQ(s.dayEnabled[0], 1);
  EXPECT_EQ(s.hourOn[0][5], 0);
  EXPECT_EQ(s.dayEnabled[1], 0);
  EXPECT_EQ(s.hourOn[1][5], 0);
  for (int d = 2; d < 7; ++d) {
    EXPECT_EQ(s.dayEnabled[d], 1) << d;
    EXPECT_EQ(s.hourOn[d][5], 1) << d;
  }
  QxpTimeStrategy round;
  // Day 3 carries only 8388608, which is bit 23. The hour must survive the way in and out although
  // the day is disabled.
  round.Parse("0:-2147483645,1:0,2:0,3:8388608,4:0,5:0,6:-2130706433,");
  EXPECT_STREQ(round.Format(), "0:-2147483645,1:0,2:0,3:8388608,4:0,5:0,6:-2130706433,");
  EXPECT_EQ(round.dayEnabled[3], 0);
  EXPECT_EQ(round.hourOn[3][23], 1);
}

}  // namespace
