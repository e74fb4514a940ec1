// Each camera's record decision at every tick, with fake devices that record
// what they were asked (and when), a fake wall clock walked in 600 ms ticks,
// and real settings on temporary drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppConfig.h"
#include "RecordRowKeeper.h"
#include "TreeItemData_IPCam.h"
#include "client/support/client_env.h"
#include "platform/drives.h"
#include "support/scoped_tz.h"
#include "support/tree_fakes.h"

namespace {

constexpr uint64_t kTickMs = 600;

int64_t g_wallMs = 0;  // the simulated wall clock

struct FileSpan {
  std::string path;
  int64_t startMs;
  int64_t stopMs = -1;
};

// Starts and stops files at the simulated time; IsRecording follows them.
class RecorderDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  int StartRecord(CStringEx path) override {
    recording = true;
    files.push_back({path.c_str(), g_wallMs});
    return 0;
  }
  int StopRecord() override {
    recording = false;
    if (!files.empty() && files.back().stopMs < 0) files.back().stopMs = g_wallMs;
    return 0;
  }
  std::vector<FileSpan> files;
};

// Names its files itself, as the camera core does: after a first picture
// firstAfterMs behind the time the item guessed (a switch's key picture
// seconds later, or the wall clock set since).
class NamingDevice : public RecorderDevice {
 public:
  using RecorderDevice::RecorderDevice;
  int StartRecordNamed(const RecordNamer& namer, int64_t guessMs, bool switching) override {
    const std::string path = namer(guessMs + firstAfterMs);
    if (switching) StopRecord();
    return StartRecord(path.c_str());
  }
  int64_t firstAfterMs = 0;
};

bool PlentyOfSpace(char, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  *a = *f = 100000ull << 20;
  *t = 200000ull << 20;
  return true;
}

class RecordControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDriveSpaceSource(PlentyOfSpace);
    config_.disk = "D";
    config_.RecordSwitchMinute = 10;
    DeviceRow row;
    row.deviceId = 5;
    row.deviceType = "ipcam";
    cam_ = std::make_unique<TreeItemData_IPCam>(row);
    cam_->mMainDevice = main_ = new RecorderDevice(true);
    cam_->mSubDevice = sub_ = new RecorderDevice(false);
    cam_->mAppConfig = &config_;
    cam_->mPaneIndex = 2;  // shown in the third pane
  }
  void TearDown() override {
    cam_.reset();
    delete main_;
    delete sub_;
    platform::SetDriveSpaceSource(nullptr);
  }

  // Ticks every 600 ms from now until the wall clock reaches endMs.
  void RunUntil(int64_t endMs) {
    while (g_wallMs < endMs) Step();
  }
  void Step() {
    cam_->RecordStep(tick_, static_cast<time_t>(g_wallMs / 1000));
    g_wallMs += kTickMs;
    tick_ += kTickMs;
  }
  void StartAt(time_t t) { g_wallMs = static_cast<int64_t>(t) * 1000; }
  void SetWholeWeek(int kind) {
    uint8_t mask[kRecordTimeMaskSize];
    std::memset(mask, 0xFF, sizeof mask);
    cam_->SetRecordTimeMask(kind, mask);
  }
  std::string Name(const FileSpan& f) const { return f.path.substr(f.path.rfind('/') + 1); }

  ClientEnv env_;
  AppConfig config_;
  std::unique_ptr<TreeItemData_IPCam> cam_;
  RecorderDevice* main_ = nullptr;
  RecorderDevice* sub_ = nullptr;
  uint64_t tick_ = 5'000'000'000;  // far from 0, as a running machine's clock
};

TEST_F(RecordControlTest, ManualFilesSwitchByLengthAndAtMidnightInEveryZone) {
  for (const char* zone : kTestZones) {
    ScopedTz tz(zone);
    main_->files.clear();
    cam_->StopRecord(true);
    StartAt(ScopedTz::Local(2024, 5, 6, 10, 5, 0));
    ASSERT_EQ(cam_->StartRecord(kRecordManual, tick_, static_cast<time_t>(g_wallMs / 1000)), 0);
    RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 16, 0)) * 1000);
    ASSERT_EQ(main_->files.size(), 2u) << zone;
    EXPECT_EQ(Name(main_->files[0]), "Q03_2024.05.06 10_05_00_manual.mp4");
    EXPECT_EQ(main_->files[0].path, env_.drive('D') + "/Record/2024.05.06/Q03/Q03_2024.05.06 10_05_00_manual.mp4");
    EXPECT_EQ(main_->files[0].stopMs, static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 15, 0)) * 1000);
    EXPECT_EQ(Name(main_->files[1]), "Q03_2024.05.06 10_15_00_manual.mp4");
    EXPECT_TRUE(sub_->files.empty());

    // 23:59 on a new file: the first tick after midnight starts the next day's.
    main_->files.clear();
    cam_->StopRecord(false);
    StartAt(ScopedTz::Local(2024, 5, 6, 23, 59, 0));
    RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 7, 0, 0, 2)) * 1000);
    ASSERT_EQ(main_->files.size(), 2u) << zone;
    EXPECT_EQ(Name(main_->files[0]), "Q03_2024.05.06 23_59_00_manual.mp4");
    EXPECT_LT(main_->files[0].stopMs - static_cast<int64_t>(ScopedTz::Local(2024, 5, 7, 0, 0, 0)) * 1000,
              static_cast<int64_t>(kTickMs));
    EXPECT_NE(main_->files[1].path.find("/2024.05.07/Q03/Q03_2024.05.07 00_00_00_manual.mp4"), std::string::npos);
  }
}

// A drive that cannot be read at a file switch (gone a moment before the disk
// checker sees it) gets no next file: its folders would be made again under
// the empty mount point, on the system disk.
TEST_F(RecordControlTest, NoNextFileOnADriveThatCannotBeRead) {
  ScopedTz tz("UTC0");
  StartAt(ScopedTz::Local(2024, 5, 6, 10, 5, 0));
  ASSERT_EQ(cam_->StartRecord(kRecordManual, tick_, static_cast<time_t>(g_wallMs / 1000)), 0);
  RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 14, 59)) * 1000);
  platform::SetDriveSpaceSource([](char, const std::string&, uint64_t*, uint64_t*, uint64_t*) { return false; });
  RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 16, 0)) * 1000);
  ASSERT_EQ(main_->files.size(), 1u) << main_->files.back().path;
  EXPECT_FALSE(main_->recording);
  EXPECT_TRUE(cam_->mManualRecording) << "kept for when the drive is back";
  platform::SetDriveSpaceSource(PlentyOfSpace);
  RunUntil(g_wallMs + 1200);
  EXPECT_EQ(main_->files.size(), 2u);
}

TEST_F(RecordControlTest, FileLengthFollowsTheTickThroughClockChanges) {
  ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // Daylight saving starts at 02:00 on 2024-03-31: ten minutes from 01:55
  // end at 03:05 local time.
  StartAt(ScopedTz::Local(2024, 3, 31, 1, 55, 0));
  ASSERT_EQ(cam_->StartRecord(kRecordManual, tick_, static_cast<time_t>(g_wallMs / 1000)), 0);
  RunUntil(g_wallMs + 11 * 60 * 1000);
  ASSERT_EQ(main_->files.size(), 2u);
  EXPECT_EQ(Name(main_->files[0]), "Q03_2024.03.31 01_55_00_manual.mp4");
  EXPECT_EQ(Name(main_->files[1]), "Q03_2024.03.31 03_05_00_manual.mp4");

  // The wall clock set back by two hours within the day: the running file
  // still ends ten minutes (of ticks) after it began.
  main_->files.clear();
  cam_->StopRecord(false);
  StartAt(ScopedTz::Local(2024, 5, 6, 12, 0, 0));
  RunUntil(g_wallMs + 60 * 1000);
  g_wallMs -= 2 * 3600 * 1000;
  RunUntil(g_wallMs + 9 * 60 * 1000 + 1200);
  ASSERT_EQ(main_->files.size(), 2u);
  EXPECT_EQ(Name(main_->files[1]), "Q03_2024.05.06 10_10_00_manual.mp4");

  // Set back over midnight: another day, another file at once.
  main_->files.clear();
  cam_->StopRecord(false);
  StartAt(ScopedTz::Local(2024, 5, 6, 0, 5, 0));
  RunUntil(g_wallMs + 1200);
  ASSERT_EQ(main_->files.size(), 1u);
  g_wallMs -= 3600 * 1000;
  RunUntil(g_wallMs + 600);
  ASSERT_EQ(main_->files.size(), 2u);
  EXPECT_NE(main_->files[1].path.find("/2024.05.05/"), std::string::npos);
}

TEST_F(RecordControlTest, AlarmFilesEndTwentySecondsAfterTheLastAlarm) {
  ScopedTz tz("UTC0");
  SetWholeWeek(kRecordMotionAlarm);
  SetWholeWeek(kRecordIoAlarm);
  const int64_t noon = static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 12, 0, 0)) * 1000;
  StartAt(ScopedTz::Local(2024, 5, 6, 11, 59, 50));
  RunUntil(noon);
  EXPECT_TRUE(main_->files.empty()) << "no alarm, no file";
  cam_->mLastMotionTick = tick_;
  RunUntil(noon + 15000);
  cam_->mLastMotionTick = tick_;
  RunUntil(noon + 60000);
  ASSERT_EQ(main_->files.size(), 1u);
  EXPECT_EQ(Name(main_->files[0]), "Q03_2024.05.06 12_00_00_motionAlarm.mp4");
  EXPECT_GE(main_->files[0].stopMs, noon + 35000);
  EXPECT_LE(main_->files[0].stopMs, noon + 35000 + static_cast<int64_t>(kTickMs));

  // An I/O and a motion alarm together: an I/O alarm file.
  main_->files.clear();
  cam_->mLastMotionTick = cam_->mLastIoAlarmTick = tick_;
  RunUntil(noon + 90000);
  ASSERT_EQ(main_->files.size(), 1u);
  EXPECT_NE(main_->files[0].path.find("_ioAlarm.mp4"), std::string::npos);
  EXPECT_EQ(cam_->DecideRecordKind(tick_, g_wallMs / 1000), kRecordNone);
}

TEST_F(RecordControlTest, ARunningFileKeepsItsKind) {
  ScopedTz tz("UTC0");
  SetWholeWeek(kRecordSchedule);
  SetWholeWeek(kRecordMotionAlarm);
  StartAt(ScopedTz::Local(2024, 5, 6, 12, 0, 0));
  RunUntil(g_wallMs + 3000);
  cam_->mLastMotionTick = tick_;
  RunUntil(g_wallMs + 60000);
  ASSERT_EQ(main_->files.size(), 1u);
  EXPECT_EQ(cam_->GetRecordKind(), kRecordSchedule);
  EXPECT_EQ(cam_->DecideRecordKind(tick_ - 50000, g_wallMs / 1000), kRecordMotionAlarm);
}

TEST_F(RecordControlTest, ScheduleFromEightToTen) {
  ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  uint8_t mask[kRecordTimeMaskSize] = {};
  for (int day = 0; day < 7; ++day)
    for (int slot = 16; slot < 20; ++slot) mask[day * 6 + slot / 8] |= static_cast<uint8_t>(1 << (slot % 8));
  cam_->SetRecordTimeMask(kRecordSchedule, mask);
  StartAt(ScopedTz::Local(2024, 5, 6, 7, 59, 0));
  RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 5, 0)) * 1000);
  ASSERT_EQ(main_->files.size(), 12u);  // 10-minute files
  EXPECT_EQ(Name(main_->files.front()), "Q03_2024.05.06 08_00_00_schedule.mp4");
  EXPECT_EQ(Name(main_->files.back()), "Q03_2024.05.06 09_50_00_schedule.mp4");
  const int64_t ten = static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 10, 0, 0)) * 1000;
  EXPECT_GE(main_->files.back().stopMs, ten);
  EXPECT_LT(main_->files.back().stopMs, ten + static_cast<int64_t>(kTickMs));
}

TEST_F(RecordControlTest, StartRecordRefusals) {
  ScopedTz tz("UTC0");
  StartAt(ScopedTz::Local(2024, 5, 6, 12, 0, 0));
  cam_->mPaneIndex = -1;  // not shown
  EXPECT_EQ(cam_->StartRecord(kRecordManual), -1);
  EXPECT_TRUE(cam_->mManualRecording) << "kept for when the camera is shown";
  RunUntil(g_wallMs + 3000);
  EXPECT_TRUE(main_->files.empty());
  cam_->mPaneIndex = 9;
  RunUntil(g_wallMs + 1200);
  ASSERT_EQ(main_->files.size(), 1u);
  EXPECT_NE(main_->files[0].path.find("/Q10/Q10_2024.05.06 12_00_03_manual.mp4"), std::string::npos);
  EXPECT_EQ(cam_->StartRecord(kRecordManual), -1) << "already recording";
  cam_->StopRecord(true);
  EXPECT_FALSE(cam_->mManualRecording);
  EXPECT_FALSE(main_->recording);

  platform::SetDriveSpaceSource(nullptr);
  config_.DiskReservedSpace = INT32_MAX;  // any real drive is short
  EXPECT_EQ(cam_->StartRecord(kRecordSchedule), -1);
  config_.DiskReservedSpace = 200;
  platform::SetDriveSpaceSource(PlentyOfSpace);
  config_.disk = "";
  EXPECT_EQ(cam_->StartRecord(kRecordSchedule), -1) << "no record folder";
  config_.disk = "D";
  EXPECT_EQ(main_->files.size(), 1u);

  // The main stream off: the sub stream records and is made to play.
  config_.RecordMainStream = false;
  sub_->streamStatus = streamStatus_Paused;
  EXPECT_EQ(cam_->StartRecord(kRecordSchedule), 0);
  EXPECT_EQ(sub_->files.size(), 1u);
  EXPECT_EQ(sub_->streamStatus.load(), streamStatus_Playing);
  EXPECT_EQ(main_->files.size(), 1u);
}

TEST_F(RecordControlTest, TheRowGoesInOnlyWhenTheDeviceOpenedTheFile) {
  ScopedTz tz("UTC0");
  RecordRowKeeper keeper;
  std::vector<RecordRow> announced;
  cam_->mExpectRecordRow = [&](const RecordRow& row) {
    announced.push_back(row);
    keeper.Expect(row);
  };
  const time_t t = ScopedTz::Local(2024, 5, 6, 12, 0, 0);
  StartAt(t);
  auto event = [&](const std::string& name, const std::string& path, int error) {
    keeper.OnDeviceEvent("event=" + name + "\r\nfilePath=" + path + "\r\nerror=" + std::to_string(error) + "\r\n");
  };

  ASSERT_EQ(cam_->StartRecord(kRecordManual, tick_, t), 0);
  const std::string first = cam_->GetRecordFile();
  event("EVT_StartRecord", first, 5);  // the device could not open it
  event("EVT_StartRecord", first, 0);
  EXPECT_EQ(keeper.OpenCount(), 0u);

  cam_->StopRecord(false);
  ASSERT_EQ(cam_->StartRecord(kRecordSchedule, tick_, t + 1), 0);
  const std::string second = cam_->GetRecordFile();
  event("EVT_StartRecord", first, 0);  // not this file
  EXPECT_EQ(keeper.OpenCount(), 0u);
  event("EVT_StartRecord", second, 0);
  ASSERT_EQ(keeper.OpenPaths(), std::vector<std::string>{second});
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced[1].filePath, second);
  EXPECT_EQ(announced[1].channel, 2);
  EXPECT_EQ(announced[1].recordType, "schedule");
  // No provisional end: the row claims no more than the file holds.
  EXPECT_EQ(announced[1].start, static_cast<int64_t>(t + 1));
  EXPECT_EQ(announced[1].stop, static_cast<int64_t>(t + 1));
  event("EVT_StartRecord", second, 0);
  EXPECT_EQ(keeper.OpenCount(), 1u) << "one row per file";

  // A stop before the device answered drops the row.
  cam_->StopRecord(false);
  event("EVT_StopRecord", second, 0);
  ASSERT_EQ(cam_->StartRecord(kRecordSchedule, tick_, t + 2), 0);
  const std::string third = cam_->GetRecordFile();
  cam_->StopRecord(false);
  event("EVT_StopRecord", third, -1);
  event("EVT_StartRecord", third, 0);
  EXPECT_EQ(keeper.OpenCount(), 0u);
}

// The device's events that tell why a file could not be written reach the
// disk checker's side (errno, file); the pane's record mark goes off with
// the stop; a refused start for another reason, or a plain stop, tells
// nothing. While recording is held back no start is tried.
TEST_F(RecordControlTest, WriteFaultsOfTheDeviceAreReported) {
  std::vector<std::pair<int, std::string>> faults;
  cam_->mRecordFault = [&](int error, const std::string& path) { faults.emplace_back(error, path); };
  const std::string path = env_.drive('D') + "/Record/x.mp4";
  const struct {
    const char* text;
    int wantError;
  } cases[] = {
      {"event=EVT_StopRecord\r\nfilePath=%s\r\nerror=0\r\nwriteError=28\r\n", 28},
      {"event=EVT_StopRecord\r\nfilePath=%s\r\nerror=-1\r\nwriteError=2\r\n", 2},
      {"event=EVT_StartRecord\r\nfilePath=%s\r\nerror=-1\r\nwriteError=30\r\n", 30},
      {"event=EVT_StartRecord\r\nfilePath=%s\r\nerror=-1\r\n", 0},
      {"event=EVT_StopRecord\r\nfilePath=%s\r\nerror=0\r\n", 0},
  };
  for (const auto& k : cases) {
    faults.clear();
    char text[256];
    std::snprintf(text, sizeof text, k.text, path.c_str());
    cam_->OnDeviceEvent(main_, CStringEx(text));
    if (k.wantError == 0) {
      EXPECT_TRUE(faults.empty()) << text;
    } else {
      EXPECT_EQ(faults, (std::vector<std::pair<int, std::string>>{{k.wantError, path}})) << text;
    }
  }
  config_.mRecordHeld = true;
  EXPECT_EQ(cam_->StartRecord(kRecordManual), -1);
  EXPECT_TRUE(main_->files.empty());
  EXPECT_TRUE(cam_->mManualRecording) << "kept for when recording goes on";
  config_.mRecordHeld = false;
  RunUntil(g_wallMs + 1200);
  EXPECT_EQ(main_->files.size(), 1u);
}


// A file is named after its first picture as the device saw it, and its row
// starts at the second the name says, the rounding included: a switch whose
// key picture came 7.6 s after it, with the wall clock set back an hour
// before, gives 11:10:08 to both. The start event's path becomes the
// item's record file.
TEST_F(RecordControlTest, TheNameAndTheRowTellTheFirstPicturesSecond) {
  ScopedTz tz("UTC0");
  NamingDevice naming(true);
  cam_->mMainDevice = &naming;
  std::vector<RecordRow> announced;
  cam_->mExpectRecordRow = [&](const RecordRow& row) { announced.push_back(row); };
  StartAt(ScopedTz::Local(2024, 5, 6, 12, 0, 0));
  ASSERT_EQ(cam_->StartRecord(kRecordManual, tick_, static_cast<time_t>(g_wallMs / 1000)), 0);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(Name(naming.files[0]), "Q03_2024.05.06 12_00_00_manual.mp4");
  EXPECT_EQ(announced[0].filePath, naming.files[0].path);
  EXPECT_EQ(announced[0].start, static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 12, 0, 0)));

  naming.firstAfterMs = 7600 - 3600 * 1000;
  RunUntil(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 12, 10, 1)) * 1000);
  ASSERT_EQ(naming.files.size(), 2u);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(Name(naming.files[1]), "Q03_2024.05.06 11_10_08_manual.mp4");
  EXPECT_EQ(announced[1].filePath, naming.files[1].path);
  EXPECT_EQ(announced[1].start, static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 11, 10, 8)));
  EXPECT_EQ(announced[1].stop, announced[1].start);
  EXPECT_EQ(announced[1].recordType, "manual");
  EXPECT_EQ(announced[1].channel, 2);

  // The keeper takes the row the device's start event names, at that second.
  RecordRowKeeper keeper;
  keeper.Expect(announced[1]);
  const std::string started = "event=EVT_StartRecord\r\nfilePath=" + naming.files[1].path +
                              "\r\nerror=0\r\nfirstPictureMs=" +
                              std::to_string(static_cast<int64_t>(ScopedTz::Local(2024, 5, 6, 11, 10, 7)) * 1000 + 600) +
                              "\r\n";
  keeper.OnDeviceEvent(started);
  EXPECT_EQ(keeper.OpenPaths(), std::vector<std::string>{naming.files[1].path});
  cam_->OnDeviceEvent(&naming, started.c_str());
  EXPECT_EQ(cam_->GetRecordFile(), naming.files[1].path);
  cam_->StopRecord(true);
  cam_->mMainDevice = main_;
}

}  // namespace
