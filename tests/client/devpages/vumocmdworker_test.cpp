// The device text commands the cloud settings records become, and what the
// worker refuses before anything is sent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VumoCmdWorker.h"

namespace {

// Copies the record's memory as it stands, so the vector is exactly sizeof r long. This suits only
// plain records that hold their data inline, without pointers or owning members.
template <class Record>
std::vector<uint8_t> Bytes(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// dayCount takes the full length of the list while at most seven days are stored: a list of eight
// gives dayCount 8 and only its first seven days. The record starts zeroed and strncpy stops one
// byte short of each time field, so both texts stay terminated even when cut.
VumoRecordPlanRecord Plan(std::vector<int> days, const char* start = "08:00:00", const char* end = "20:30:59") {
  VumoRecordPlanRecord r{};
  r.dayCount = static_cast<int32_t>(days.size());
  for (size_t i = 0; i < days.size() && i < 7; ++i) r.days[i] = days[i];
  std::strncpy(r.startTime, start, sizeof r.startTime - 1);
  std::strncpy(r.endTime, end, sizeof r.endTime - 1);
  r.enable = 1;
  return r;
}

// The whole command is compared, word order included, and an empty text stands for a refused
// record. Motion's enable word follows from the threshold: 80 gives 1, -3 gives 0, and the number
// itself is passed on unchanged.
TEST(VumoCmdWorkerTest, SetRecordsBecomeTheirDeviceCommands) {
  VumoMotionRecord high{80, 0, {}}, off{-3, 0, {}};
  VumoTimeRecord time{};
  time.seconds = 1700000000;
  VumoOsdRecord osd{};
  osd.nameShown = 1;
  osd.nameLeft = 10;
  osd.nameTop = 50;
  osd.timeLeft = 1880;
  osd.timeTop = 1000;
  const struct {
    int cmd;
    std::vector<uint8_t> data;
    const char* expected;
  } cases[] = {
      {kVumoMotionSet, Bytes(high), "mdmbcfg -act set -enable 1 -thresh 80"},
      {kVumoMotionSet, Bytes(off), "mdmbcfg -act set -enable 0 -thresh -3"},
      {kVumoTimeSet, Bytes(time), "timecfg -act set -time 1700000000"},
      {kVumoOsdSet, Bytes(osd), "osdcfg -act set -timeen 0 -timeleft 1880 -timetop 1000 -nameen 1 -nameleft 10 -nametop 50"},
      // Monday 1, Wednesday 3, Sunday 7: flags Sunday first.
      {kVumoRecordPlanSet, Bytes(Plan({1, 3, 7})),
       "recplan -act set -enable 1 -start_time 08:00:00 -end_time 20:30:59 -week 1,1,0,1,0,0,0"},
      {kVumoRecordPlanSet, Bytes(Plan({7, 6})),
       "recplan -act set -enable 1 -start_time 08:00:00 -end_time 20:30:59 -week 1,0,0,0,0,0,1"},
      // More than seven days: none marked. Numbers outside 1..7 are skipped.
      {kVumoRecordPlanSet, Bytes(Plan({1, 2, 3, 4, 5, 6, 7, 1})),
       "recplan -act set -enable 1 -start_time 08:00:00 -end_time 20:30:59 -week 0,0,0,0,0,0,0"},
      {kVumoRecordPlanSet, Bytes(Plan({0, 9, 2})),
       "recplan -act set -enable 1 -start_time 08:00:00 -end_time 20:30:59 -week 0,0,1,0,0,0,0"},
      // A time that is not HH:MM:SS would carry more words into the command.
      {kVumoRecordPlanSet, Bytes(Plan({1}, "08:00:00 -enable 0")), ""},
      {kVumoRecordPlanSet, Bytes(Plan({1}, "08:00:00", "8:0:0")), ""},
      // Short records and codes that are no settings.
      {kVumoOsdSet, std::vector<uint8_t>(199, 0), ""},
      {kVumoMotionSet, {}, ""},
      {kVumoMotionList, Bytes(high), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VumoCmdWorker::SetCommandText(c.cmd, c.data), c.expected) << c.cmd << " " << c.expected;
}

// Each Submit lacks just one thing: a camera id, a window, or a window that still exists.
TEST(VumoCmdWorkerTest, RefusesWithoutDeviceOrWindow) {
  const HWND window = platform::CreateWindowHandle("vumo test", platform::Rect{}, nullptr);
  ASSERT_NE(window, 0u);
  VumoCmdWorker noId("");
  EXPECT_EQ(noId.Submit(kVumoMotionList, 0, nullptr, 0, window), -1);
  VumoCmdWorker worker("CAM");
  EXPECT_EQ(worker.Submit(kVumoMotionList, 0, nullptr, 0, 0), -1);
  // The variable keeps its non-zero value after this, so the last refusal has to come from looking
  // the window up, not from comparing the handle with 0.
  platform::DestroyWindowHandle(window);
  EXPECT_EQ(worker.Submit(kVumoMotionList, 0, nullptr, 0, window), -1);
}

}  // namespace
