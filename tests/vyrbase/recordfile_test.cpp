// Record and snapshot paths: the type's folder and text, the date folder, the
// device and channel folders made safe, and the time in the file name.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "LocalTime.h"
#include "support/temp_dir.h"
#include "vyrbase/RecordFile.h"

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class RecordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // Today's date folder; a test that runs across midnight takes the later day.
  static std::string Today() {
    const time_t now = vyrbase::NowSeconds();
    struct tm tm {};
    localtime_r(&now, &tm);
    char buf[16];
    strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
  }
  vyrtest::TempDir dir_{"vyrbase-rec"};
};

TEST_F(RecordFile, TypeTexts) {
  const std::pair<int, const char*> cases[] = {{0, "Manual"}, {1, "Sched"}, {2, "Alarm"}, {3, "Snap"},
                                               {4, "Alarm"},  {7, "Sched"}, {-1, "Sched"}};
  for (auto [type, text] : cases) EXPECT_EQ(FormatRecType(type), text) << type;
}

TEST_F(RecordFile, FoldersAndNamesByType) {
  struct Case {
    int type;
    const char* folder;
    const char* file;  // pattern of the file name
  };
  const Case cases[] = {
      {RECORD_MANUAL, "manual_record", R"(\d{6}-Manual\.mp4)"},
      {RECORD_SCHED, "sche_record", R"(\d{6}-Sched\.mp4)"},
      {RECORD_ALARM, "sche_record", R"(\d{6}-Alarm\.mp4)"},
      {RECORD_SNAP, "snap", R"(\d{4}-\d{2}'\d{2}'\d{2}-Snap\.jpg)"},
      {RECORD_ALARM_IN_MANUAL, "manual_record", R"(\d{6}-Alarm\.mp4)"},
      {7, "sche_record", R"(\d{6}-Sched\.mp4)"},
      {-1, "sche_record", R"(\d{6}-Sched\.mp4)"},
  };
  for (const Case& c : cases) {
    const std::string path = FormatNewFile(dir_.Path("rec"), "192.168.1.120-Door", "ch1", c.type);
    const std::string folder = dir_.Path("rec/") + c.folder + "/" + Today() + "/192.168.1.120-Door/ch1";
    ASSERT_EQ(path.substr(0, folder.size() + 1), folder + "/") << c.type;
    EXPECT_TRUE(std::regex_match(path.substr(folder.size() + 1), std::regex(c.file))) << path;
    EXPECT_TRUE(IsDir(folder)) << folder;
  }
}

TEST_F(RecordFile, TheTimeOfTheNameIsTheTimeOfTheCall) {
  // The clock the name is made from: time() reads a coarser one, which can
  // stand on the other side of a second's edge.
  const time_t before = vyrbase::NowSeconds();
  const std::string path = FormatNewFile(dir_.path(), "cam", "ch1", RECORD_MANUAL);
  const time_t after = vyrbase::NowSeconds();
  const std::string name = path.substr(path.rfind('/') + 1);
  struct tm tm {};
  bool matched = false;
  for (time_t t = before; t <= after; ++t) {
    localtime_r(&t, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%H%M%S-Manual.mp4", &tm);
    matched = matched || name == buf;
  }
  EXPECT_TRUE(matched) << name;
}

TEST_F(RecordFile, ChannelSlashesBecomeDashes) {
  const std::string path = FormatNewFile(dir_.path(), "nvr", "media=0/channel=1&level=0", RECORD_SCHED);
  EXPECT_NE(path.find("/nvr/media=0-channel=1&level=0/"), std::string::npos) << path;
}

TEST_F(RecordFile, NoDoubledSeparatorsAndNamesStayInsideTheRoot) {
  const std::string root = dir_.path() + "/";
  std::string path = FormatNewFile(root, "Door", "ch1", RECORD_MANUAL);
  EXPECT_EQ(path.find("//"), std::string::npos) << path;
  EXPECT_EQ(path.rfind(dir_.path() + "/manual_record/", 0), 0u) << path;
  // A device's name or channel is one folder each, whatever it holds.
  path = FormatNewFile(root, "\\..\\..\\etc", "../x", RECORD_MANUAL);
  EXPECT_NE(path.find("/_.._.._etc/..-x/"), std::string::npos) << path;
  path = FormatNewFile(root, "..", ".", RECORD_MANUAL);
  EXPECT_NE(path.find("/_/_/"), std::string::npos) << path;
  // "%" is a plain character of the folder.
  path = FormatNewFile(root, "cam%d%s", "ch%n", RECORD_MANUAL);
  EXPECT_NE(path.find("/cam%d%s/ch%n/"), std::string::npos) << path;
  EXPECT_TRUE(IsDir(path.substr(0, path.rfind('/'))));
}

std::atomic<time_t> g_now{0};
time_t SetNow() { return g_now.load(); }

TEST_F(RecordFile, NamesAtSetTimes) {
  vyrbase::SetNowSecondsSource(&SetNow);
  struct Case {
    const char* tz;
    time_t now;
    int type;
    const char* tail;  // after the root
  };
  // 2026-03-01 00:00:00 UTC is 1772323200.
  const Case cases[] = {
      {"UTC", 1772323200, RECORD_MANUAL, "/manual_record/20260301/cam/ch1/000000-Manual.mp4"},
      {"UTC", 1772323199, RECORD_ALARM, "/sche_record/20260228/cam/ch1/235959-Alarm.mp4"},
      {"UTC", 1772323200, RECORD_SNAP, "/snap/20260301/cam/ch1/0301-00'00'00-Snap.jpg"},
      {"UTC", 1772323199, RECORD_SNAP, "/snap/20260228/cam/ch1/0228-23'59'59-Snap.jpg"},
      // Local midnight, an hour east of UTC: date and time from one reading.
      {"CET-1", 1772319600, RECORD_SCHED, "/sche_record/20260301/cam/ch1/000000-Sched.mp4"},
      {"CET-1", 1772319599, RECORD_ALARM_IN_MANUAL, "/manual_record/20260228/cam/ch1/235959-Alarm.mp4"},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    g_now.store(c.now);
    EXPECT_EQ(FormatNewFile(dir_.path(), "cam", "ch1", c.type), dir_.path() + c.tail) << c.now;
  }
  // The same second gives the same name, whether or not the file exists:
  // the caller decides what a second record in that second means.
  g_now.store(1772323200);
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string first = FormatNewFile(dir_.path(), "cam", "ch1", RECORD_MANUAL);
  FILE* f = fopen(first.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(FormatNewFile(dir_.path(), "cam", "ch1", RECORD_MANUAL), first);
  vyrbase::SetNowSecondsSource(nullptr);
}

TEST_F(RecordFile, BadRootsAndNames) {
  // An empty root is the current folder's sub-folders; hostile or empty
  // names stay one folder each; the result never holds a backslash.
  vyrbase::SetNowSecondsSource(&SetNow);
  g_now.store(1772323200);
  const std::string path = FormatNewFile(dir_.Path("a\\b"), "", "\\x\\", RECORD_MANUAL);
  EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  EXPECT_EQ(path.rfind(dir_.Path("a/b/manual_record/20260301/"), 0), 0u) << path;
  const std::string control = FormatNewFile(dir_.path(), std::string("a\nb\x01"), "ch1", RECORD_MANUAL);
  EXPECT_EQ(control.find('\n'), std::string::npos) << control;
  vyrbase::SetNowSecondsSource(nullptr);
}

TEST_F(RecordFile, AMissingRootIsMadeWithItsParents) {
  const std::string path = FormatNewFile(dir_.Path("a/b/c"), "cam", "ch1", RECORD_SNAP);
  EXPECT_TRUE(IsDir(dir_.Path("a/b/c/snap")));
  EXPECT_NE(path.find("-Snap.jpg"), std::string::npos);
}

}  // namespace
