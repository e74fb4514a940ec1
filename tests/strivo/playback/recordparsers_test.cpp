// The readers of device and cloud answers and the calendar helpers, in UTC
// and in a zone with summer time.
#include <gtest/gtest.h>

#include "playbacktime.h"
#include "recordparsers.h"
#include "support/playback_harness.h"

using namespace playback;
using namespace playbacktest;

namespace {

class RecordParsers : public ::testing::TestWithParam<const char*> {
 protected:
  // Constructed before each test body, so every local time in it is worked out in the zone under
  // test.
  ScopedZone zone_{GetParam()};
};

// The braces zero the other fields, so the result stands for midnight of the date.
RecordTime Day(int y, int m, int d) {
  RecordTime t{};
  t.year = y;
  t.month = m;
  t.day = d;
  return t;
}

// The name holds a start time and a length in seconds: 083015-600 runs from 08:30:15 to 08:40:15.
// The end must carry over midnight: 23:59:00 plus 120 seconds is 00:01:00 on the 16th.
TEST_P(RecordParsers, CardFileNamesGiveTheirTimeAndLength) {
  struct Case {
    const char* name;
    int hour, minute, second;
    int endDay, endHour, endMinute, endSecond;
  };
  const Case cases[] = {
      {"A-083015-600.mp4", 8, 30, 15, 15, 8, 40, 15},
      {"083015-600.mp4", 8, 30, 15, 15, 8, 40, 15},  // no first group
      {"235900-120.mp4", 23, 59, 0, 16, 0, 1, 0},    // ends on the next day
      {"ch1-120000x-5.h264", 12, 0, 0, 15, 12, 0, 5},  // any text after the six digits
  };
  for (const Case& c : cases) {
    // The date goes in through both arguments, since the file name supplies only the time of day.
    RecordTime start = Day(2026, 7, 15), end = start;
    ASSERT_TRUE(ParseCardFileName(c.name, start, end)) << c.name;
    EXPECT_EQ(start.hour, c.hour) << c.name;
    EXPECT_EQ(start.minute, c.minute) << c.name;
    EXPECT_EQ(start.second, c.second) << c.name;
    EXPECT_EQ(end.day, c.endDay) << c.name;
    EXPECT_EQ(end.hour, c.endHour) << c.name;
    EXPECT_EQ(end.minute, c.endMinute) << c.name;
    EXPECT_EQ(end.second, c.endSecond) << c.name;
  }
}

TEST_P(RecordParsers, CardFileNamesThatDoNotFitAreRefused) {
  // The names lack a time, a length or the extension, have four digits in place of six, or a
  // letter among them. The one that goes on after .mp4 with a line break is refused whole, not cut
  // at the extension.
  for (const char* name : {"backup.mp4", "", ".mp4", "-083015.mp4", "A-0830-600.mp4", "A-08x015-600.mp4",
                           "A-083015-600", "A-083015-600.mp4\r\nIP=1.2.3.4", "\x01\x02-\x03.mp4"}) {
    RecordTime start = Day(2026, 7, 15), end = start;
    EXPECT_FALSE(ParseCardFileName(name, start, end)) << name;
  }
}

TEST_P(RecordParsers, ChannelNameIsThatOfTheWholeChannelNumber) {
  // Channel 10 stands before channel 1 on purpose: a plain text search for channel number 1 would
  // stop at 10 and return "Gate ten".
  const char* reply =
      R"({"list":[{"ChannelNumber":10,"DeviceName":"Gate ten"},{"ChannelNumber":1,"DeviceName":"Yard"},)"
      R"({"ChannelNumber":2,"DeviceName":"Hall"}]})";
  std::string name;
  EXPECT_TRUE(ParseChannelDeviceName(reply, 1, &name));
  EXPECT_EQ(name, "Yard");
  EXPECT_TRUE(ParseChannelDeviceName(reply, 10, &name));
  EXPECT_EQ(name, "Gate ten");
  EXPECT_FALSE(ParseChannelDeviceName(reply, 3, &name));
  // The name still held "Gate ten" from the call before, so this shows that a failed lookup
  // empties it.
  EXPECT_EQ(name, "");
  EXPECT_FALSE(ParseChannelDeviceName(reply, 0, &name));
  EXPECT_FALSE(ParseChannelDeviceName(R"({"ChannelNumber":1,"DeviceName":"no brace")", 1, &name));
  EXPECT_FALSE(ParseChannelDeviceName("not json at all", 1, &name));
}

TEST_P(RecordParsers, ServiceReplies) {
  struct Case {
    const char* reply;
    bool ok;
    const char* result;
  };
  // Success needs a numeric code of 200 and an object "data" with a string "result" that reports
  // success. A reply marked [Error] fails but still hands its text to the caller, while a
  // malformed one hands over nothing.
  const Case cases[] = {
      {R"({"code":200,"data":{"result":"[Success]resultlist=a#;complete=0;"}})", true,
       "[Success]resultlist=a#;complete=0;"},
      {R"({"code":200,"data":{"result":"[Error]complete=1;"}})", false, "[Error]complete=1;"},
      {R"({"code":500,"data":{"result":"[Success]"}})", false, ""},
      {R"({"code":"200","data":{"result":"[Success]"}})", false, ""},
      {R"({"code":200,"data":"[Success]"})", false, ""},
      {R"({"code":200,"data":{"other":"[Success]"}})", false, ""},
      {R"({"code":200})", false, ""},
      {"[Success] but not JSON", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a failure which left the old text in place would show.
    std::string result = "stale";
    EXPECT_EQ(CheckServiceReply(c.reply, &result), c.ok) << c.reply;
    EXPECT_EQ(result, c.result) << c.reply;
  }
}

TEST_P(RecordParsers, ValuesBetweenKeyAndTerminator) {
  std::string v;
  EXPECT_TRUE(ExtractValue("a=1;complete=1;", "complete=", ";", &v));
  EXPECT_EQ(v, "1");
  // An empty value counts as found; only a missing key or a missing terminator is a failure.
  EXPECT_TRUE(ExtractValue("complete=;", "complete=", ";", &v));
  EXPECT_EQ(v, "");
  EXPECT_FALSE(ExtractValue("complete=1", "complete=", ";", &v));
  EXPECT_FALSE(ExtractValue("a=1;", "complete=", ";", &v));
}

TEST_P(RecordParsers, CloudCardListReadsEachNameWithinItself) {
  // Of the five names two fit. "backup.mp4" has no time, "B-0930-5.mp4" has only four digits, and
  // the last has no closing '#'. A reader that ran past a '#' could give B the digits of C.
  const auto files = ParseCloudCardList("A-083015-600.mp4#backup.mp4#B-0930-5.mp4#C-101010-30.mp4#tail-no-hash");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].hour, 8);
  EXPECT_EQ(files[0].minute, 30);
  EXPECT_EQ(files[0].second, 15);
  EXPECT_EQ(files[0].duration, 600);
  EXPECT_EQ(files[1].hour, 10);
  EXPECT_EQ(files[1].duration, 30);
  EXPECT_TRUE(ParseCloudCardList("").empty());
  EXPECT_TRUE(ParseCloudCardList("#####").empty());
}

TEST_P(RecordParsers, EndOfDayIsTheLastSecondOfTheLocalDate) {
  // A winter and a summer day: summer time must not push the end into the next day.
  for (int month : {1, 7}) {
    // Noon and midnight must give the same end. Adding a fixed 86399 seconds would suit midnight
    // only; from noon it would reach 11:59:59 on the next day.
    const int64_t noon = Local(2026, month, 15, 12, 0, 0);
    EXPECT_EQ(EndOfDay(noon), Local(2026, month, 15, 23, 59, 59)) << month;
    EXPECT_EQ(EndOfDay(Local(2026, month, 15)), Local(2026, month, 15, 23, 59, 59)) << month;
  }
}

TEST_P(RecordParsers, SearchTimesAreLocal) {
  char out[32];
  // With true the time itself is printed; with false only its date is kept and the clock part
  // becomes 23:59:59. The text takes 19 characters and a terminating zero.
  FormatSearchTime(static_cast<int32_t>(Local(2026, 7, 5, 8, 9, 7)), true, out, sizeof out);
  EXPECT_STREQ(out, "2026-07-05 08:09:07");
  FormatSearchTime(static_cast<int32_t>(Local(2026, 7, 5, 8, 9, 7)), false, out, sizeof out);
  EXPECT_STREQ(out, "2026-07-05 23:59:59");
}

INSTANTIATE_TEST_SUITE_P(Zones, RecordParsers, ::testing::ValuesIn(kZones));

}  // namespace
