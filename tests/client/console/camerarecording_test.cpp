// A camera's recording on its own, without a tree item or a pane: a fake
// camera says what is shown, set and alarmed; fake devices record what they
// were asked and, like the camera core, name their files after a first
// picture the test places; real settings on temporary drives.
#include "CameraRecording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AppConfig.h"
#include "client/support/client_env.h"
#include "platform/drives.h"
#include "support/scoped_tz.h"
#include "support/tree_fakes.h"

namespace {

// Records the files it was asked for, each named by the namer after a first
// picture firstAfterMs behind the guess.
class NamingDevice : public RecordingDevice {
 public:
  using RecordingDevice::RecordingDevice;
  int StartRecordNamed(const RecordNamer& namer, int64_t guessMs, bool switching) override {
    files.push_back(namer(guessMs + firstAfterMs));
    switches += switching ? 1 : 0;
    recording = true;
    return 0;
  }
  int64_t firstAfterMs = 0;
  std::vector<std::string> files;
  int switches = 0;
};

class FakeCamera : public CameraRecording::Camera {
 public:
  CameraDevice* MainDevice() const override { return main; }
  CameraDevice* SubDevice() const override { return sub; }
  bool IsShownInPane() const override { return shown; }
  int PaneIndex() const override { return pane; }
  int DeviceId() const override { return 7; }
  const AppConfig* Settings() const override { return config; }
  bool ManualRecording() const override { return manual; }
  void SetManualRecording(bool on) override { manual = on; }
  uint64_t LastMotionTick() const override { return motionTick; }
  uint64_t LastIoAlarmTick() const override { return ioTick; }
  std::function<void(const RecordRow& row)> RowAnnouncer() const override {
    return [this](const RecordRow& row) { rows.push_back(row); };
  }

  CameraDevice* main = nullptr;
  CameraDevice* sub = nullptr;
  bool shown = true;
  int pane = 0;
  const AppConfig* config = nullptr;
  bool manual = false;
  uint64_t motionTick = 0, ioTick = 0;
  mutable std::vector<RecordRow> rows;
};

bool PlentyOfSpace(char, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  *a = *f = 100000ull << 20;
  *t = 200000ull << 20;
  return true;
}

std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

class CameraRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDriveSpaceSource(PlentyOfSpace);
    config_.disk = "D";
    config_.RecordSwitchMinute = 10;
    camera_.main = &main_;
    camera_.sub = &sub_;
    camera_.config = &config_;
    camera_.pane = 4;
  }
  void TearDown() override { platform::SetDriveSpaceSource(nullptr); }
  void WholeWeek(int kind) {
    uint8_t mask[kRecordTimeMaskSize];
    std::memset(mask, 0xFF, sizeof mask);
    ASSERT_EQ(recording_.SetRecordTimeMask(kind, mask), 0);
  }

  ClientEnv env_;
  AppConfig config_;
  NamingDevice main_{true}, sub_{false};
  FakeCamera camera_;
  CameraRecording recording_{camera_};
  uint64_t tick_ = 5'000'000'000;
};

// The kind the masks, the alarms and the operator call for: the first that
// holds of input alarm, motion alarm, manual, schedule.
TEST_F(CameraRecordingTest, TheKindIsTheFirstThatHolds) {
  ScopedTz tz("UTC0");
  const time_t t = ScopedTz::Local(2024, 5, 6, 12, 0, 0);
  const struct {
    bool ioMask, motionMask, scheduleMask;
    int64_t ioAgeS, motionAgeS;  // -1: never
    bool manual;
    int kind;
  } cases[] = {
      {true, true, true, 5, 5, true, kRecordIoAlarm},
      {true, true, true, 20, 5, true, kRecordMotionAlarm},  // 20 s: the alarm is over
      {false, true, true, 5, 19, true, kRecordMotionAlarm},
      {false, false, true, 5, 5, true, kRecordManual},
      {true, true, true, -1, -1, false, kRecordSchedule},
      {false, false, false, 1, 1, false, kRecordNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    uint8_t none[kRecordTimeMaskSize] = {}, all[kRecordTimeMaskSize];
    std::memset(all, 0xFF, sizeof all);
    recording_.SetRecordTimeMask(kRecordIoAlarm, c.ioMask ? all : none);
    recording_.SetRecordTimeMask(kRecordMotionAlarm, c.motionMask ? all : none);
    recording_.SetRecordTimeMask(kRecordSchedule, c.scheduleMask ? all : none);
    camera_.ioTick = c.ioAgeS < 0 ? 0 : tick_ - static_cast<uint64_t>(c.ioAgeS) * 1000;
    camera_.motionTick = c.motionAgeS < 0 ? 0 : tick_ - static_cast<uint64_t>(c.motionAgeS) * 1000;
    camera_.manual = c.manual;
    EXPECT_EQ(recording_.DecideRecordKind(tick_, t), c.kind);
  }
}

// The masks go to vyr.ini under the camera's id and come back whole; a
// value of another length reads as never.
TEST_F(CameraRecordingTest, MasksAreStoredUnderTheCamerasIdAndReadBack) {
  uint8_t mask[kRecordTimeMaskSize] = {};
  mask[0] = 0x01;
  mask[41] = 0x80;
  ASSERT_EQ(recording_.SetRecordTimeMask(kRecordMotionAlarm, mask), 0);
  EXPECT_EQ(recording_.SetRecordTimeMask(kRecordManual, mask), -1);
  EXPECT_NE(ClientEnv::ReadFile(env_.ini()).find("[ipcam_7]"), std::string::npos);
  FakeCamera other;
  CameraRecording again(other);
  again.LoadRecordTimeMasks(platform::ProfileSnapshot(env_.ini()));
  EXPECT_EQ(std::memcmp(again.GetRecordTimeMask(kRecordMotionAlarm), mask, sizeof mask), 0);
  const uint8_t zeros[kRecordTimeMaskSize] = {};
  EXPECT_EQ(std::memcmp(again.GetRecordTimeMask(kRecordSchedule), zeros, sizeof zeros), 0);
  EXPECT_EQ(again.GetRecordTimeMask(kRecordManual), nullptr);
}

// Refused starts touch no device; a manual one keeps the operator's wish.
TEST_F(CameraRecordingTest, StartsWithoutAPaneSettingsOrDeviceAreRefused) {
  const time_t t = 1715000000;
  camera_.shown = false;
  EXPECT_EQ(recording_.StartRecord(kRecordManual, tick_, t), -1);
  EXPECT_TRUE(camera_.manual);
  camera_.shown = true;
  camera_.config = nullptr;
  EXPECT_EQ(recording_.StartRecord(kRecordSchedule, tick_, t), -1);
  camera_.config = &config_;
  camera_.main = camera_.sub = nullptr;
  EXPECT_EQ(recording_.StartRecord(kRecordSchedule, tick_, t), -1);
  EXPECT_TRUE(main_.files.empty());
  EXPECT_TRUE(camera_.rows.empty());
  camera_.main = &main_;
  camera_.sub = &sub_;
  recording_.RecordStep(tick_, t);  // manual is wished: it starts now
  ASSERT_EQ(main_.files.size(), 1u);
  EXPECT_EQ(recording_.GetRecordKind(), kRecordManual);
  recording_.StopRecord(true);
  EXPECT_FALSE(camera_.manual);
  EXPECT_FALSE(main_.IsRecording());
}

// With the main stream off the sub stream records. Each file is named after
// the first picture the device placed, and its row starts at the same
// second: a switch whose key picture came 3.5 s after it, then one after
// the wall clock was set back an hour. The start event of a file the device
// named makes it the record file.
TEST_F(CameraRecordingTest, EachFileAndItsRowTellTheFirstPicturesSecond) {
  ScopedTz tz("UTC0");
  config_.RecordMainStream = false;
  const time_t t = ScopedTz::Local(2024, 5, 6, 8, 0, 0);
  ASSERT_EQ(recording_.StartRecord(kRecordManual, tick_, t), 0);
  ASSERT_EQ(sub_.files.size(), 1u);
  EXPECT_TRUE(main_.files.empty());
  EXPECT_EQ(Name(sub_.files[0]), "Q05_2024.05.06 08_00_00_manual.mp4");
  ASSERT_EQ(camera_.rows.size(), 1u);
  EXPECT_EQ(camera_.rows[0].filePath, sub_.files[0]);
  EXPECT_EQ(camera_.rows[0].channel, 4);
  EXPECT_EQ(camera_.rows[0].start, static_cast<int64_t>(t));

  const struct {
    int64_t firstAfterMs;
    int hour, minute, second;
  } switches[] = {{3500, 8, 10, 4}, {-3600 * 1000 + 200, 7, 20, 0}};
  uint64_t tick = tick_;
  time_t now = t;
  for (const auto& s : switches) {
    sub_.firstAfterMs = s.firstAfterMs;
    // Ticks of 600 ms until the ten minutes are up.
    const size_t before = sub_.files.size();
    while (sub_.files.size() == before) {
      tick += 600;
      now = t + static_cast<time_t>((tick - tick_) / 1000);
      recording_.RecordStep(tick, now);
    }
    const std::string& file = sub_.files.back();
    const time_t first = ScopedTz::Local(2024, 5, 6, s.hour, s.minute, s.second);
    EXPECT_EQ(Name(file), Name(MakeRecordFilePath("", 5, kRecordManual, ".mp4", first)));
    ASSERT_EQ(camera_.rows.size(), sub_.files.size());
    EXPECT_EQ(camera_.rows.back().filePath, file);
    EXPECT_EQ(camera_.rows.back().start, static_cast<int64_t>(first));
    recording_.OnStartEvent(&sub_, file, 0);
    EXPECT_EQ(recording_.GetRecordFile(), file);
  }
  EXPECT_EQ(sub_.switches, 2);
  recording_.OnStartEvent(&main_, "/elsewhere.mp4", 0);  // not the recording device
  recording_.OnStartEvent(&sub_, "/failed.mp4", -1);
  EXPECT_EQ(recording_.GetRecordFile(), sub_.files.back());
}

}  // namespace
