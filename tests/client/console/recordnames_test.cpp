// Names of recordings and snapshots, record kind names, and the week masks a
// camera keeps in vyr.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordFileNames.h"
#include "TreeItemData_IPCam.h"
#include "client/support/client_env.h"
#include "platform/profile.h"
#include "support/scoped_tz.h"

namespace {

namespace fs = std::filesystem;

// Known kinds 0 to 4 each have a name; a kind outside them gives an empty string and not a null
// pointer. EXPECT_STREQ tells the two apart, so a null return for 5 or -1 would fail here.
TEST(RecordNames, KindNames) {
  const std::pair<int, const char*> kinds[] = {{0, "none"},        {1, "manual"},  {2, "schedule"}, {3, "motionAlarm"},
                                               {4, "ioAlarm"},     {5, ""},        {-1, ""}};
  for (const auto& [kind, name] : kinds) EXPECT_STREQ(RecordKindName(kind), name) << kind;
}

// The instants are built in the zone under test, so the expected names stay the same from zone to
// zone. The pane number is padded to two digits, and an unknown kind such as 9 leaves its
// underscore with nothing after it.
TEST(RecordNames, LocalTimeOfOneInstantInEveryZone) {
  for (const char* zone : kTestZones) {
    ScopedTz tz(zone);
    struct Case {
      time_t t;
      int pane;
      int kind;
      const char* want;
    } cases[] = {
        {ScopedTz::Local(2020, 11, 4, 14, 50, 17), 3, 2, "/R/2020.11.04/Q03/Q03_2020.11.04 14_50_17_schedule.mp4"},
        {ScopedTz::Local(2020, 12, 31, 23, 59, 59), 10, 1, "/R/2020.12.31/Q10/Q10_2020.12.31 23_59_59_manual.mp4"},
        {ScopedTz::Local(2021, 1, 1, 0, 0, 0), 64, 4, "/R/2021.01.01/Q64/Q64_2021.01.01 00_00_00_ioAlarm.mp4"},
        {ScopedTz::Local(2024, 3, 31, 3, 0, 1), 1, 3, "/R/2024.03.31/Q01/Q01_2024.03.31 03_00_01_motionAlarm.mp4"},
        {ScopedTz::Local(2020, 11, 4, 14, 50, 17), 3, 9, "/R/2020.11.04/Q03/Q03_2020.11.04 14_50_17_.mp4"},
    };
    for (const Case& k : cases) {
      // The last argument answers whether a candidate name is taken. Always saying no keeps the
      // disk out of it and yields the first candidate, without a counter.
      EXPECT_EQ(MakeRecordFilePath("/R", k.pane, k.kind, ".mp4", k.t, [](const std::string&) { return false; }),
                k.want)
          << zone;
    }
    EXPECT_EQ(MakeSnapshotFilePath("/S", ".jpg", 7, ScopedTz::Local(2020, 11, 4, 14, 50, 17),
                                   [](const std::string&) { return false; }),
              "/S/2020.11.04/Q07/Q07_2020.11.04 14_50_17.jpg");
  }
  // The instant has to be computed while UTC is in force, before the second zone takes over; built
  // after it, the name would read 14_50_17 again.
  ScopedTz utc("UTC0");
  // One instant: 14:50:17 UTC is 15:50:17 in Paris in November.
  const time_t t = ScopedTz::Local(2020, 11, 4, 14, 50, 17);
  // In a POSIX zone string CET-1 means one hour ahead of UTC. Summer time ends on the last Sunday
  // of October, so 4 November gets one hour and not two.
  ScopedTz cet("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(MakeSnapshotFilePath("/S", ".jpg", 1, t, [](const std::string&) { return false; }),
            "/S/2020.11.04/Q01/Q01_2020.11.04 15_50_17.jpg");
}

TEST(RecordNames, TakenNamesGetACounter) {
  ClientEnv env;
  ScopedTz tz("UTC0");
  const std::string folder = env.drive('D') + "/Record";
  const time_t t = ScopedTz::Local(2020, 11, 4, 14, 50, 17);
  // Without a predicate the names are checked against the files on disk, so writing a file under a
  // returned name is what makes the next call move on.
  const std::string first = MakeRecordFilePath(folder, 3, 1, ".mp4", t);
  EXPECT_EQ(first, folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17_manual.mp4");
  ClientEnv::WriteFile(first, "x");
  // The counter sits between the time and the kind, so the kind remains the last part before the
  // extension.
  EXPECT_EQ(MakeRecordFilePath(folder, 3, 1, ".mp4", t), folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17(1)_manual.mp4");
  // Another kind in the same second differs by its suffix already.
  EXPECT_EQ(MakeRecordFilePath(folder, 3, 2, ".mp4", t), folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17_schedule.mp4");
  ClientEnv::WriteFile(folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17(1)_manual.mp4", "x");
  EXPECT_EQ(MakeRecordFilePath(folder, 3, 1, ".mp4", t), folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17(2)_manual.mp4");

  const std::string snap = MakeSnapshotFilePath(folder, ".jpg", 3, t);
  ClientEnv::WriteFile(snap, "x");
  EXPECT_EQ(MakeSnapshotFilePath(folder, ".jpg", 3, t), folder + "/2020.11.04/Q03/Q03_2020.11.04 14_50_17(1).jpg");

  int asked = 0;
  // Counts each question and answers yes to it, which drives the search to its limit: after a
  // million candidates it gives up with an empty path.
  auto allTaken = [&](const std::string&) { return ++asked > 0; };
  EXPECT_EQ(MakeRecordFilePath(folder, 3, 1, ".mp4", t, allTaken), "");
  EXPECT_EQ(asked, 1000000);
  EXPECT_EQ(MakeSnapshotFilePath(folder, ".jpg", 3, t, allTaken), "");
}

// Sunday 2024-01-07 ... Saturday 2024-01-13.
TEST(RecordMasks, HalfHourSlotsSundayFirst) {
  for (const char* zone : kTestZones) {
    ScopedTz tz(zone);
    // A day is 48 half hours, or 6 bytes, with Sunday first and the lowest bit earliest. Slot s of
    // day d is bit s % 8 of byte d * 6 + s / 8: Monday 10:00 is slot 20, so byte 6 + 2, bit 4,
    // which is 0x10.
    uint8_t mask[kRecordTimeMaskSize] = {};
    mask[0] = 0x01;   // Sunday 00:00-00:29
    mask[41] = 0x80;  // Saturday 23:30-23:59
    mask[6 + 2] = 0x10;  // Monday slot 20: 10:00-10:29
    // The cases stand on both sides of each slot edge: the start belongs to the slot, the next
    // half hour does not. 14 January is true because the mask repeats weekly, and Tuesday 10:15 is
    // false because Monday's bit counts for Monday alone.
    struct Case {
      time_t t;
      bool in;
    } cases[] = {
        {ScopedTz::Local(2024, 1, 7, 0, 0, 0), true},    {ScopedTz::Local(2024, 1, 7, 0, 29, 59), true},
        {ScopedTz::Local(2024, 1, 7, 0, 30, 0), false},  {ScopedTz::Local(2024, 1, 13, 23, 30, 0), true},
        {ScopedTz::Local(2024, 1, 13, 23, 59, 59), true}, {ScopedTz::Local(2024, 1, 13, 23, 29, 59), false},
        {ScopedTz::Local(2024, 1, 14, 0, 0, 0), true},   {ScopedTz::Local(2024, 1, 8, 10, 15, 0), true},
        {ScopedTz::Local(2024, 1, 8, 10, 30, 0), false}, {ScopedTz::Local(2024, 1, 9, 10, 15, 0), false},
    };
    for (const Case& k : cases) EXPECT_EQ(MaskHoldsTime(mask, k.t), k.in) << zone << " " << k.t;
  }
}

class CameraMasksTest : public ::testing::Test {
 protected:
  ClientEnv env_;
  ScopedTz tz_{"UTC0"};
};

TEST_F(CameraMasksTest, StoredAsCheckedHexAndReadBack) {
  DeviceRow row;
  row.deviceId = 12;
  TreeItemData_IPCam cam(row);
  uint8_t mask[kRecordTimeMaskSize] = {};
  mask[0] = 0x01;
  mask[41] = 0x80;
  EXPECT_EQ(cam.SetRecordTimeMask(kRecordSchedule, mask), 0);
  std::string value;
  ASSERT_TRUE(platform::Profile(env_.ini()).GetString("ipcam_12", "RecordTimeMask_schedule", &value));
  // Two hex digits for each of the 42 bytes, then the low byte of their sum: 0x01 + 0x80 = 0x81.
  EXPECT_EQ(value, "01" + std::string(80, '0') + "80" + "81");

  // Only kinds with a schedule of their own take a mask; the others are refused, and the two reads
  // below show that no key was left behind.
  for (int kind : {0, 1, 5}) EXPECT_EQ(cam.SetRecordTimeMask(kind, mask), -1) << kind;
  EXPECT_FALSE(platform::Profile(env_.ini()).GetString("ipcam_12", "RecordTimeMask_manual", &value));
  EXPECT_FALSE(platform::Profile(env_.ini()).GetString("ipcam_12", "RecordTimeMask_none", &value));

  // A second object for the same device can have the mask only from the ini file, so this checks
  // the stored text and not the first object's memory.
  TreeItemData_IPCam again(row);
  again.LoadRecordTimeMasks();
  EXPECT_EQ(std::memcmp(again.GetRecordTimeMask(kRecordSchedule), mask, kRecordTimeMaskSize), 0);
  EXPECT_TRUE(again.IsInRecordTime(kRecordSchedule, ScopedTz::Local(2024, 1, 7, 0, 10, 0)));
  EXPECT_FALSE(again.IsInRecordTime(kRecordMotionAlarm, ScopedTz::Local(2024, 1, 7, 0, 10, 0)));
  EXPECT_FALSE(again.IsInRecordTime(kRecordManual, ScopedTz::Local(2024, 1, 7, 0, 10, 0)));
  // Manual recording has no mask at all, hence null here, while a kind whose key is missing has
  // one filled with zeros. Callers must check the kind before indexing.
  EXPECT_EQ(again.GetRecordTimeMask(kRecordManual), nullptr);
}

std::string Digits(size_t count, const char* tail) {
  std::string s;
  s.append(count, 'F');
  s.append(tail);
  return s;
}

TEST_F(CameraMasksTest, DamagedValuesReadAsNever) {
  const std::string full = Digits(84, "D6");  // 42 x 0xFF, sum 0x29D6
  // Each bad value breaks one rule. The short and long ones carry sums that fit their own length
  // (41 x 0xFF = 0x28D7, 43 x 0xFF = 0x2AD5), so only the length check can turn them down. The one
  // with a G has the proper length.
  const std::vector<std::pair<const char*, std::string>> values = {
      {"good", full},
      {"broken checksum", Digits(84, "D7")},
      {"short", Digits(82, "D7")},  // 41 bytes with a right checksum
      {"long", Digits(86, "D5")},   // 43 bytes with a right checksum
      {"not hex", Digits(83, "GD6")},
      {"empty", ""},
  };
  DeviceRow row;
  row.deviceId = 3;
  for (const auto& [what, value] : values) {
    // Written as raw text, since SetRecordTimeMask adds a matching checksum itself and could not
    // produce these values.
    std::string ini = "[ipcam_3]\nRecordTimeMask_schedule=";
    ini += value;
    ini += "\nRecordTimeMask_motionAlarm=";
    ini += full;
    ini += "\n";
    ClientEnv::WriteFile(env_.ini(), ini);
    TreeItemData_IPCam cam(row);
    cam.LoadRecordTimeMasks();
    const bool expectFull = std::string(what) == "good";
    // Byte 17 stands for the whole mask: in a good value it is 0xFF, and a rejected value must
    // leave zeros, not the part decoded before the fault.
    EXPECT_EQ(cam.GetRecordTimeMask(kRecordSchedule)[17], expectFull ? 0xFF : 0) << what;
    EXPECT_EQ(cam.GetRecordTimeMask(kRecordMotionAlarm)[17], 0xFF) << what;  // the other key is unharmed
    EXPECT_EQ(cam.GetRecordTimeMask(kRecordIoAlarm)[17], 0) << what;         // missing
  }
}

}  // namespace
