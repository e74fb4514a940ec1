// The record disk checker alone: drives are temporary folders whose free
// space the test sets, RecordTable lives in a real SQLite file, recordings
// are sparse files, cameras are items with fake devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBMan.h"
#include "RecordDiskChecker.h"
#include "RecordRowKeeper.h"
#include "TreeItemData_IPCam.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "platform/clock.h"
#include "livehost.h"
#include "platform/drives.h"
#include "support/mount_namespace.h"
#include "support/scoped_tz.h"
#include "support/tree_fakes.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> g_freeMB[26];
std::atomic<int> g_totalMB{500000};
bool FakeSpace(char letter, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  const int mb = g_freeMB[letter - 'A'];
  if (mb < 0) return false;
  *a = *f = static_cast<uint64_t>(mb) << 20;
  *t = static_cast<uint64_t>(g_totalMB.load()) << 20;
  return true;
}

std::atomic<uint64_t> g_now{1'000'000};
uint64_t FakeNow() { return g_now.load(); }

constexpr uint64_t kMiB = 1ull << 20;

// The console's part: its cameras and the recordings it knows are open.
class TestChecker : public RecordDiskChecker {
 public:
  std::vector<TreeItemData_IPCam*> cameras;
  std::vector<std::string> open;
  int probeError = -1;  // what a write in the record folder gives; -1: the real write
  int probes = 0;

 protected:
  void CollectCameras(std::vector<CameraRecording*>& out) override {
    for (TreeItemData_IPCam* camera : cameras) out.push_back(&camera->Recording());
  }
  std::vector<std::string> CollectOpenRecordings() override { return open; }
  int ProbeWrite(int roomMB) override {
    ++probes;
    return probeError < 0 ? RecordDiskChecker::ProbeWrite(roomMB) : probeError;
  }
};

// Keeps the posted messages of one window.
class Inbox : public platform::IWindowHandler {
 public:
  Inbox() : hwnd(platform::CreateWindowHandle("inbox", {}, this)) {}
  ~Inbox() override { platform::DestroyWindowHandle(hwnd); }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    got.emplace_back(msg.message, msg.wparam);
    return 0;
  }
  std::vector<std::pair<uint32_t, uint64_t>> Take() {
    while (platform::PumpWindowMessages(0) > 0) {
    }
    auto out = got;
    got.clear();
    return out;
  }
  HWND hwnd;
  std::vector<std::pair<uint32_t, uint64_t>> got;
};

class RecordDiskCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& mb : g_freeMB) mb = 100000;
    g_totalMB = 500000;
    g_freeMB['D' - 'A'] = 100;  // the current drive is short (reserve 200)
    platform::SetDriveSpaceSource(FakeSpace);
    platform::SetNowMsSource(FakeNow);
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
    checker_.SetDatabase(&db_);
    rows_ = std::make_unique<RecordRowKeeper>(&db_);
    checker_.SetRecordRows(rows_.get());
    checker_.settings.diskConfig = "C0D1E1";
    checker_.settings.disk = "D";
  }
  void TearDown() override {
    checker_.Stop();
    rows_.reset();
    platform::SetNowMsSource(nullptr);
    platform::SetDriveSpaceSource(nullptr);
  }

  // A recording of that size on a drive, with its row; the path.
  std::string AddRecording(char drive, const std::string& day, const std::string& name, uint64_t bytes) {
    const std::string path = env_.drive(drive) + "/Record/" + day + "/Q01/" + name;
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);  // sparse
    ::close(fd);
    AddRow(path);
    return path;
  }
  void AddRow(const std::string& path) {
    RecordRow row;
    row.channel = 0;
    row.filePath = path;
    row.recordType = "schedule";
    row.start = 1704067200;
    row.stop = row.start + 60;
    ASSERT_EQ(db_.AddRecord(row), 0);
  }
  std::vector<std::string> RowPaths() {
    RecordRows rows;
    std::vector<std::string> paths;
    sqlite3* db = db_.Connection();
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT filePath FROM RecordTable ORDER BY autoId", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) paths.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return paths;
  }
  std::vector<std::string> SystemLogs() {
    std::vector<std::string> texts;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_.Connection(), "SELECT log FROM LogTable WHERE type='SYSTEM' ORDER BY autoId", -1, &s,
                       nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return texts;
  }
  int CountLogs(const std::string& text) {
    return std::stoi(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM LogTable WHERE type='SYSTEM' AND log='" +
                                                        text + "'"));
  }
  // A camera shown in pane 1 whose main device records.
  TreeItemData_IPCam* RecordingCamera() {
    auto cam = std::make_unique<TreeItemData_IPCam>(DeviceRow{});
    auto device = std::make_unique<RecordingDevice>(true);
    device->recording = true;
    cam->mMainDevice = device.get();
    cam->mPaneIndex = 0;
    cam->mAppConfig = &checker_.settings;
    devices_.push_back(std::move(device));
    cameras_.push_back(std::move(cam));
    checker_.cameras.push_back(cameras_.back().get());
    return cameras_.back().get();
  }
  RecordingDevice* DeviceOf(TreeItemData_IPCam* cam) { return static_cast<RecordingDevice*>(cam->mMainDevice); }
  // What the cameras do at their tick: one that may record and is not,
  // starts (its device records from then on).
  void CameraTicks() {
    for (TreeItemData_IPCam* cam : checker_.cameras) {
      RecordingDevice* d = DeviceOf(cam);
      if (d->recording) continue;
      const int before = d->Count("StartRecord");
      cam->StartRecord(kRecordManual, g_now.load(), std::time(nullptr));
      if (d->Count("StartRecord") > before) d->recording = true;
    }
  }
  static std::string DriveText(int id, const std::string& drive = "D") {
    std::string text = LiveString(id);
    text.replace(text.find("%s"), 2, drive);
    return text;
  }
  int Recording() {
    int n = 0;
    for (TreeItemData_IPCam* cam : checker_.cameras) n += DeviceOf(cam)->recording ? 1 : 0;
    return n;
  }
  // The console's one-second check for that long.
  void ChecksFor(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      g_now += 1000;
      checker_.CheckDiskSpace();
    }
  }

  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  std::unique_ptr<RecordRowKeeper> rows_;  // made on the test's clock
  TestChecker checker_;
  std::vector<std::unique_ptr<RecordingDevice>> devices_;
  std::vector<std::unique_ptr<TreeItemData_IPCam>> cameras_;
};

TEST_F(RecordDiskCheckerTest, TheOneSecondCheck) {
  const std::string usedOut = LiveString(119);
  const std::string failed = "FATAL ERROR: GetOldestVideoFileDisk failed. error code = -4";
  struct Case {
    const char* what;
    bool recycle;
    char oldestOn;  // 0: no recording at all
    int freeE;
    bool wantStopped;  // and held back until there is room
    const char* wantDisk;
    bool wantRequest;
    char wantDrive;
  } cases[] = {
      {"recycling off", false, 'D', 100, true, "D", false, 0},
      {"recycling off, room on E", false, 'D', 5000, true, "E", false, 0},
      {"room on E", true, 'D', 5000, false, "E", false, 0},
      {"little room on E", true, 'D', 500, false, "E", true, 'D'},
      {"no room anywhere", true, 'D', 100, false, "D", true, 'D'},
      {"oldest on another drive", true, 'E', 100, true, "D", true, 'E'},
      {"nothing recorded", true, 0, 100, true, "D", true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DELETE FROM RecordTable; DELETE FROM LogTable"), "");
    TreeItemData_IPCam* cam = RecordingCamera();
    if (k.oldestOn) AddRecording(k.oldestOn, "2024.01.01", std::string(k.what) + ".mp4", kMiB);
    AddRow(env_.drive('D') + "/Record/gone.mp4");  // a row whose file went
    g_freeMB['E' - 'A'] = k.freeE;
    checker_.settings.RecycleStorage = k.recycle;
    checker_.settings.disk = "D";
    checker_.CheckDiskSpace();
    EXPECT_EQ(!DeviceOf(cam)->recording, k.wantStopped);
    EXPECT_EQ(checker_.settings.disk, k.wantDisk);
    EXPECT_EQ(checker_.IsRemoveRequested(), k.wantRequest);
    if (k.wantRequest) {
      EXPECT_EQ(checker_.GetRemoveDrive(), k.wantDrive);
    }
    // Held back only when no drive has room: a move to one starts again.
    const bool held = k.wantStopped && std::string(k.wantDisk) == "D";
    EXPECT_EQ(checker_.GetHold(), held ? RecordDiskChecker::Hold::kDiskFull : RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(checker_.settings.CanStartRecord(), std::string(k.wantDisk) == "E");  // D is short
    std::vector<std::string> logs;
    if (!k.oldestOn) logs.push_back(failed);
    if (held) logs.push_back(usedOut);
    // A move is told once, naming the drive.
    if (std::string(k.wantDisk) == "E") logs.push_back(DriveText(4916, "E"));
    EXPECT_EQ(SystemLogs(), logs);
    // The same state a second later: nothing new is said, nor the failure
    // logged again while recording is held.
    g_now += 1000;
    checker_.CheckDiskSpace();
    if (!k.oldestOn && !held) logs.push_back(failed);
    EXPECT_EQ(SystemLogs(), logs);
    // Room again: a held recording goes on, and says so, once the room
    // stayed and the hold is a minute old.
    checker_.settings.disk = "D";
    g_freeMB['D' - 'A'] = 100000;
    checker_.CheckDiskSpace();
    g_now += 60000;
    checker_.CheckDiskSpace();
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_TRUE(checker_.settings.CanStartRecord());
    EXPECT_EQ(SystemLogs().size(), logs.size() + (held ? 1 : 0));
    g_freeMB['D' - 'A'] = 100;
    checker_.Stop();  // clears the request
    checker_.cameras.clear();
  }
}

// A drive away for a moment (its folder gone) is unknown, never short: the
// recordings stop and wait, nothing is recycled, no row goes; back, they go
// on by themselves and its rows are all there. A row whose file is gone from
// a drive that is there goes with the next removal.
TEST_F(RecordDiskCheckerTest, ADriveAwayForAMomentKeepsItsRows) {
  g_freeMB['D' - 'A'] = 5000;
  const std::string a = AddRecording('D', "2024.01.01", "a.mp4", kMiB);
  const std::string b = AddRecording('D', "2024.01.02", "b.mp4", 500 * kMiB);
  Inbox inbox;
  checker_.SetNotifyWindow(inbox.hwnd);
  TreeItemData_IPCam* cam = RecordingCamera();
  cam->mManualRecording = true;
  const std::string away = env_.drive('D') + ".away";
  fs::rename(env_.drive('D'), away);
  EXPECT_EQ(checker_.settings.RecordDiskState(), AppConfig::DiskState::kUnknown);
  EXPECT_FALSE(checker_.settings.IsPoorDiskSpace());
  checker_.CheckDiskSpace();
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDriveGone);
  EXPECT_FALSE(DeviceOf(cam)->recording);
  EXPECT_FALSE(checker_.IsRemoveRequested());
  EXPECT_EQ(cam->StartRecord(kRecordManual), -1);
  EXPECT_EQ(checker_.RemoveOldestRecord(0), 1);
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_EQ(RowPaths(), (std::vector<std::string>{a, b}));
  EXPECT_FALSE(fs::exists(env_.drive('D'))) << "nor is the drive's folder made again";
  g_now += 1000;
  checker_.CheckDiskSpace();
  EXPECT_EQ(SystemLogs().size(), 1u);
  EXPECT_EQ(inbox.Take(), (std::vector<std::pair<uint32_t, uint64_t>>{}));

  fs::rename(away, env_.drive('D'));
  // Back: recording goes on at the next look (the drive is looked at again
  // after 2, 4 ... seconds), and says so once it stayed.
  ChecksFor(2000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  ChecksFor(10000);
  // The files cut when it went are repaired (1527), then recording goes on.
  EXPECT_EQ(inbox.Take(), (std::vector<std::pair<uint32_t, uint64_t>>{{1527, 0}, {1525, 0}}));
  EXPECT_EQ(RowPaths(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(checker_.OnRecordCheck(0, 0), 0);  // what message 1525 does
  EXPECT_EQ(DeviceOf(cam)->Count("StartRecord"), 1);
  std::string gone = LiveString(4901), back = LiveString(4903);
  gone.replace(gone.find("%s"), 2, "D");
  back.replace(back.find("%s"), 2, "D");
  EXPECT_EQ(SystemLogs(), (std::vector<std::string>{gone, back}));

  fs::remove(a);
  g_freeMB['D' - 'A'] = 100;
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_EQ(RowPaths(), std::vector<std::string>{}) << "a's row went with its file, b was deleted";
}

// Faults the cameras report: a full disk holds recording until there is
// room for the reserve, a headroom and what the cameras allocate ahead; a
// deleted file does not hold; a folder that cannot be written holds until it
// can.
TEST_F(RecordDiskCheckerTest, WriteFaultsHoldRecordingUntilTheCauseGoes) {
  std::vector<std::string> alerts;
  checker_.SetAlert([&](const std::string& text) { alerts.push_back(text); });
  Inbox inbox;
  checker_.SetNotifyWindow(inbox.hwnd);
  TreeItemData_IPCam* cam = RecordingCamera();
  g_freeMB['D' - 'A'] = 205;  // above the reserve of 200
  const std::string path = env_.drive('D') + "/Record/x.mp4";

  checker_.OnRecordFault(ENOENT, path);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  EXPECT_TRUE(DeviceOf(cam)->recording);

  checker_.OnRecordFault(ENOSPC, path);
  checker_.OnRecordFault(ENOSPC, path);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
  EXPECT_FALSE(DeviceOf(cam)->recording);
  EXPECT_FALSE(checker_.settings.CanStartRecord());
  EXPECT_EQ(inbox.Take(), (std::vector<std::pair<uint32_t, uint64_t>>{{1524, 0}}));
  checker_.settings.RecycleStorage = false;
  checker_.CheckDiskSpace();
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull) << "205 MB is not yet room";
  // Reserve, headroom and twice what the held camera allocates (once for
  // its restart, once for the room a recording camera must have).
  g_freeMB['D' - 'A'] = 200 + 200 + 8 + 8;
  ChecksFor(65000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull) << "not yet room";
  g_freeMB['D' - 'A'] = 200 + 200 + 8 + 8 + 1;
  ChecksFor(1000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone) << "room: recording goes on at once";
  EXPECT_EQ(inbox.Take(), (std::vector<std::pair<uint32_t, uint64_t>>{{1525, 0}}));
  EXPECT_EQ(SystemLogs().size(), 1u) << "told once the room stayed";
  ChecksFor(10000);
  EXPECT_EQ(SystemLogs().size(), 2u);

  checker_.OnRecordFault(EROFS, path);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
  ChecksFor(70000);  // the folder can be written (again)
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_NE(alerts[1].find(checker_.settings.GetRecordDir()), std::string::npos);
  EXPECT_EQ(SystemLogs().size(), 4u);

  // A fault below the record folder (a file where the day's folder goes)
  // holds until that goes too, not for a second at a time.
  const std::string day = env_.drive('D') + "/Record/2026.12.25";
  ClientEnv::WriteFile(day, "not a folder");
  checker_.OnRecordFault(ENOTDIR, day + "/Q01/x.mp4");
  for (int i = 0; i < 3; ++i) {
    g_now += 1000;
    checker_.CheckDiskSpace();
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
  }
  std::filesystem::remove(day);
  ChecksFor(130000);  // looked at again with a growing back-off
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  EXPECT_EQ(alerts.size(), 5u) << "one message held, one going on";
  EXPECT_EQ(SystemLogs().size(), 6u);
}

// Room is the reserve and what the recording cameras allocate ahead (8 MB
// each, all at once at a file switch): short of that the oldest go, before
// the switch fills the drive; with it nothing happens.
TEST_F(RecordDiskCheckerTest, RoomIsTheReserveAndWhatTheRecordingCamerasTakeAhead) {
  struct Case {
    int recording, idle, freeMB;
    bool recycles;
  };
  const Case cases[] = {
      {1, 0, 209, false}, {1, 0, 208, true}, {4, 0, 233, false},
      {4, 0, 232, true},  {1, 3, 209, false}, {0, 2, 201, false},
  };
  checker_.settings.diskConfig = "C0D1";  // no other drive to move to
  AddRecording('D', "2024.01.01", "old.mp4", kMiB);  // something to recycle
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.recording << " recording, " << c.idle << " idle, " << c.freeMB << " MB");
    checker_.Stop();  // no request left from the case before
    checker_.cameras.clear();
    for (int i = 0; i < c.recording + c.idle; ++i) DeviceOf(RecordingCamera())->recording = i < c.recording;
    g_freeMB['D' - 'A'] = c.freeMB;
    checker_.CheckDiskSpace();
    EXPECT_EQ(checker_.IsRemoveRequested(), c.recycles);
    const auto still = std::count_if(checker_.cameras.begin(), checker_.cameras.end(),
                                     [&](TreeItemData_IPCam* cam) { return DeviceOf(cam)->recording.load(); });
    EXPECT_EQ(still, c.recording) << "recycling stops no recording";
  }
  EXPECT_TRUE(SystemLogs().empty()) << "recycling is no fault";
}

TEST_F(RecordDiskCheckerTest, FailuresAreLoggedAndDatabaseErrorsThrottled) {
  // An empty table: -4 at the check that holds recording back, not at
  // every one after it while the drives stay short; again once it went on.
  g_freeMB['E' - 'A'] = 100;
  char drive = 'x';
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestNoFile);
  EXPECT_EQ(drive, 'x');
  checker_.CheckDiskSpace();
  g_now += 1000;
  checker_.CheckDiskSpace();
  EXPECT_EQ(CountLogs("FATAL ERROR: GetOldestVideoFileDisk failed. error code = -4"), 1);
  g_freeMB['D' - 'A'] = 100000;
  ChecksFor(65000);
  g_freeMB['D' - 'A'] = 100;
  checker_.CheckDiskSpace();
  EXPECT_EQ(CountLogs("FATAL ERROR: GetOldestVideoFileDisk failed. error code = -4"), 2);

  // Database errors: one row per 10 ms, and none of the failure text.
  ASSERT_EQ(DbFiles::Exec(files_.path(), "DROP TABLE RecordTable"), "");
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestDatabaseError);
  g_now += 9;
  checker_.CheckDiskSpace();
  const std::string exception = "FATAL ERROR: database exception = no such table: RecordTable";
  EXPECT_EQ(CountLogs(exception), 1);
  g_now += 1;
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestDatabaseError);
  EXPECT_EQ(CountLogs(exception), 2);
  g_now -= 500;  // a tick below the last one starts a new period
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestDatabaseError);
  EXPECT_EQ(CountLogs(exception), 3);
  EXPECT_EQ(CountLogs("FATAL ERROR: GetOldestVideoFileDisk failed. error code = -4"), 2);
  EXPECT_EQ(checker_.IsOldestRecord("x"), 0);
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 0);

  RecordDiskChecker noDatabase;
  EXPECT_EQ(noDatabase.GetOldestVideoFileDisk(&drive), kOldestNoDatabase);
}

TEST_F(RecordDiskCheckerTest, RemovesTheOldestUntilMoreThan200MiBAreFreed) {
  const std::string a = AddRecording('D', "2024.01.01", "a.mp4", 100 * kMiB);
  AddRow(env_.drive('D') + "/Record/2024.01.01/Q01/gone.mp4");
  const std::string b = AddRecording('D', "2024.01.02", "b.mp4", 100 * kMiB);  // exactly 200 MiB: go on
  const std::string c = AddRecording('D', "2024.01.02", "c.mp4", 1);
  // Enough to reach the room the drive needs, were it all deleted.
  const std::string d = AddRecording('D', "2024.01.03", "d.mp4", 150 * kMiB);
  char drive = 0;
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestFound);
  EXPECT_EQ(drive, 'D');
  EXPECT_EQ(checker_.IsOldestRecord(a), 1);
  EXPECT_EQ(checker_.IsOldestRecord(b), 0);

  EXPECT_EQ(checker_.RemoveOldestRecord('d'), 1);
  EXPECT_EQ(RowPaths(), std::vector<std::string>{d});
  EXPECT_FALSE(fs::exists(a) || fs::exists(b) || fs::exists(c));
  EXPECT_TRUE(fs::exists(d));
  // Emptied day folders went; the drive's record folder stays.
  EXPECT_FALSE(fs::exists(env_.drive('D') + "/Record/2024.01.01"));
  EXPECT_FALSE(fs::exists(env_.drive('D') + "/Record/2024.01.02"));
  EXPECT_TRUE(fs::exists(env_.drive('D') + "/Record/2024.01.03/Q01"));
}

// The rows of what recycling deletes go through the row keeper: a delete the
// database refuses is kept and lands once it can, the pass going on past it.
TEST_F(RecordDiskCheckerTest, RecycledRowsGoThroughTheKeeperAndARefusedDeleteIsTriedAgain) {
  // Sparse, and large enough that deleting them makes the room the drive needs.
  AddRow(env_.drive('D') + "/Record/2024.01.01/Q01/gone.mp4");
  const std::string a = AddRecording('D', "2024.01.01", "a.mp4", 200 * kMiB);
  const std::string b = AddRecording('D', "2024.01.02", "b.mp4", 200 * kMiB);
  ASSERT_EQ(DbFiles::Exec(files_.path(), "CREATE TRIGGER refuse BEFORE DELETE ON RecordTable "
                                         "BEGIN SELECT RAISE(ABORT, 'refused'); END"), "");
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_FALSE(fs::exists(a) || fs::exists(b));
  EXPECT_EQ(RowPaths().size(), 3u);
  EXPECT_FALSE(rows_->Writable());
  EXPECT_EQ(rows_->PendingCount(), 3u);
  EXPECT_TRUE(rows_->Removing(a) && rows_->Removing(b));
  // Rows on their way out are no oldest row.
  char drive = 0;
  EXPECT_EQ(checker_.GetOldestVideoFileDisk(&drive), kOldestNoFile);

  ASSERT_EQ(DbFiles::Exec(files_.path(), "DROP TRIGGER refuse"), "");
  ASSERT_TRUE(rows_->Flush(20000));
  EXPECT_TRUE(RowPaths().empty());
  EXPECT_TRUE(rows_->Writable());
}

// A recycled file's rows go after what the keeper still had to write of it:
// a pending update (the repair's span) or insertion (a finished recording)
// does not bring the row back once it lands.
TEST_F(RecordDiskCheckerTest, ARecycledRowStaysGoneAfterTheKeepersPendingWriteOfIt) {
  struct Case {
    const char* name;
    bool insert;
  };
  for (const Case& c : {Case{"update", false}, Case{"insert", true}}) {
    SCOPED_TRACE(c.name);
    const std::string a = AddRecording('D', "2024.01.01", std::string(c.name) + ".mp4", 400 * kMiB);
    ASSERT_EQ(DbFiles::Exec(files_.path(),
                            "CREATE TRIGGER hold_u BEFORE UPDATE ON RecordTable BEGIN SELECT RAISE(ABORT, 'held'); END;"
                            "CREATE TRIGGER hold_i BEFORE INSERT ON RecordTable BEGIN SELECT RAISE(ABORT, 'held'); END"),
              "");
    RecordRow row;
    row.channel = 0;
    row.filePath = a;
    row.recordType = "schedule";
    row.start = row.stop = 1704067200;
    if (c.insert) {
      rows_->Expect(row);
      const std::string tail = "\r\nfilePath=" + a + "\r\nerror=0\r\nfirstPictureMs=1704067200000\r\n";
      rows_->OnDeviceEvent("event=EVT_StartRecord" + tail + "lastPictureMs=-1\r\n");
      rows_->OnDeviceEvent("event=EVT_StopRecord" + tail + "lastPictureMs=1704067230000\r\n");
    } else {
      rows_->SetSpanFromFile(row, 30000);
    }
    EXPECT_FALSE(rows_->Flush(20000));
    EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
    EXPECT_FALSE(fs::exists(a));
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DROP TRIGGER hold_u; DROP TRIGGER hold_i"), "");
    ASSERT_TRUE(rows_->Flush(20000));
    EXPECT_TRUE(RowPaths().empty());
  }
}

TEST_F(RecordDiskCheckerTest, StopsAtTheOldestRowOfAnotherDrive) {
  const std::string d1 = AddRecording('D', "2024.01.01", "d1.mp4", 200 * kMiB);
  const std::string e1 = AddRecording('E', "2024.01.01", "e1.mp4", 200 * kMiB);
  const std::string d2 = AddRecording('D', "2024.01.02", "d2.mp4", 200 * kMiB);
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_EQ(RowPaths(), (std::vector<std::string>{e1, d2}));
  EXPECT_FALSE(fs::exists(d1));
  EXPECT_TRUE(fs::exists(d2));
  // Any drive (0) goes on past it, while the current one is short.
  EXPECT_EQ(checker_.RemoveOldestRecord(0), 1);
  EXPECT_TRUE(RowPaths().empty());
}

TEST_F(RecordDiskCheckerTest, FilesBeingWrittenSurvive) {
  const std::string locked = AddRecording('D', "2024.01.01", "locked.mp4", kMiB);
  const std::string later = AddRecording('D', "2024.01.01", "later.mp4", kMiB);
  const int fd = ::open(locked.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as the MP4 writer holds it
  EXPECT_TRUE(checker_.IsBeingWritten(locked));
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_TRUE(fs::exists(locked));
  EXPECT_TRUE(fs::exists(later)) << "not the oldest row";
  EXPECT_EQ(RowPaths().size(), 2u);
  ::close(fd);

  // An open recording the tree knows of, not yet locked.
  checker_.open = {locked};
  g_freeMB['E' - 'A'] = 100;
  checker_.CheckDiskSpace();  // takes the open recordings
  EXPECT_TRUE(checker_.IsBeingWritten(locked));
  EXPECT_FALSE(checker_.IsBeingWritten(later));
  EXPECT_EQ(checker_.RemoveOldestRecord('D'), 1);
  EXPECT_TRUE(fs::exists(locked));
}

TEST_F(RecordDiskCheckerTest, RemovesTheOldestDatedFolderOnly) {
  ScopedTz tz("UTC0");
  const std::string record = env_.drive('D') + "/Record";
  char today[16];
  const time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y.%m.%d", &tm);
  for (const std::string& dir : {std::string("2024.01.01"), std::string("2024.01.02"), std::string("2024.01.03"),
                                 std::string(today), std::string("zzz"), std::string("2024.1.1")})
    fs::create_directories(record + "/" + dir + "/Q01");
  ClientEnv::WriteFile(record + "/2024.01.01/Q01/running.mp4", "x");
  ClientEnv::WriteFile(record + "/0000.00.00", "a plain file with a day's name");
  ClientEnv::WriteFile(record + "/" + today + "/Q01/now.mp4", "x");
  const int fd = ::open((record + "/2024.01.01/Q01/running.mp4").c_str(), O_RDWR);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);
  EXPECT_TRUE(fs::exists(record + "/2024.01.01")) << "holds a file being written";
  EXPECT_FALSE(fs::exists(record + "/2024.01.02"));
  ::close(fd);
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);
  EXPECT_FALSE(fs::exists(record + "/2024.01.01"));
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);
  EXPECT_FALSE(fs::exists(record + "/2024.01.03"));
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);  // nothing left to take
  for (const std::string& kept : {std::string(today), std::string("zzz"), std::string("2024.1.1"),
                                  std::string("0000.00.00")})
    EXPECT_TRUE(fs::exists(record + "/" + kept)) << kept;

  // With room on the drive nothing is taken.
  fs::create_directories(record + "/2024.02.01");
  g_freeMB['D' - 'A'] = 5000;
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);
  EXPECT_TRUE(fs::exists(record + "/2024.02.01"));

  // A record folder that cannot be listed (a plain file in its place).
  g_freeMB['D' - 'A'] = 100;
  checker_.settings.RecordFolderName = "Blocked";
  ClientEnv::WriteFile(env_.drive('D') + "/Blocked", "x");
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 0);
}

TEST_F(RecordDiskCheckerTest, RecordChecksAndMessages) {
  ScopedTz tz("UTC0");
  TreeItemData_IPCam* manual = RecordingCamera();
  DeviceOf(manual)->recording = false;
  manual->mManualRecording = true;
  TreeItemData_IPCam* hidden = RecordingCamera();
  DeviceOf(hidden)->recording = false;
  hidden->mManualRecording = true;
  hidden->mPaneIndex = -1;
  TreeItemData_IPCam* idle = RecordingCamera();
  DeviceOf(idle)->recording = false;
  g_freeMB['D' - 'A'] = 5000;

  EXPECT_EQ(checker_.OnRecordCheck(0, 0), 0);
  EXPECT_EQ(DeviceOf(manual)->Count("StartRecord"), 1);
  EXPECT_EQ(DeviceOf(hidden)->Count("StartRecord"), 0);
  EXPECT_EQ(DeviceOf(idle)->Count("StartRecord"), 0);
  DeviceOf(manual)->recording = true;
  DeviceOf(idle)->recording = true;
  EXPECT_EQ(checker_.OnRecordCheck(1, 0), 0);
  EXPECT_EQ(DeviceOf(manual)->Count("StopRecord"), 1);
  EXPECT_EQ(DeviceOf(idle)->Count("StopRecord"), 1);
  EXPECT_EQ(DeviceOf(hidden)->Count("StopRecord"), 0);
  EXPECT_EQ(checker_.OnRecordCheck(2, 0), 0);

  Inbox inbox;
  checker_.SetNotifyWindow(inbox.hwnd);
  checker_.RequestRecordCheck();
  checker_.RequestStopAllRecording();
  checker_.ReportDiskUsedOut(false);
  checker_.ReportDiskUsedOut(true);
  checker_.settings.RecycleStorage = false;
  checker_.ReportDiskUsedOut(true);  // recording stopped for want of room: said either way
  const std::vector<std::pair<uint32_t, uint64_t>> want = {{1525, 0}, {1525, 1}, {1524, 0}, {1524, 0}};
  EXPECT_EQ(inbox.Take(), want);
}

TEST_F(RecordDiskCheckerTest, WorkerServesRequestsAndStopsInTheMiddleOfALongPass) {
  constexpr int kFiles = 10000;
  const std::string dir = env_.drive('D') + "/Record/2024.01.01/Q01";
  fs::create_directories(dir);
  std::string sql = "BEGIN;";
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = dir + "/f" + std::to_string(i) + ".mp4";
    ClientEnv::WriteFile(path, "");
    fs::resize_file(path, 16 * 1024);  // sparse: what deleting it would give back
    sql += "INSERT INTO RecordTable (filePath) VALUES ('" + path + "');";
  }
  sql += "COMMIT;";
  ASSERT_EQ(DbFiles::Exec(files_.path(), sql), "");

  g_freeMB['E' - 'A'] = 100;
  // A drive of 1000 MB: the files, all deleted, would give it its room back.
  g_totalMB = 1000;
  ASSERT_TRUE(checker_.Start());
  EXPECT_TRUE(checker_.IsWorkerRunning());
  checker_.CheckDiskSpace();  // no drive has room: a removal of drive D
  auto rows = [&] { return std::stoi(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable")); };
  // The files go oldest first (their rows follow through the keeper): the
  // pass has begun once the first is gone.
  const std::string first = dir + "/f0.mp4";
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::seconds(30));
  while (fs::exists(first) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(fs::exists(first)) << "the worker took the request";
  {
    // The worker waits at its next look at the table while the stop is asked.
    std::lock_guard<std::recursive_mutex> pause(checker_.RecordTableLock());
    checker_.RequestStop();
  }
  const auto before = std::chrono::steady_clock::now();
  checker_.Stop();
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_FALSE(checker_.IsWorkerRunning());
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_GT(rows(), 0) << "stopped in the middle";
  // The rows left are exactly the files left.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, rows());
}

TEST_F(RecordDiskCheckerTest, ARealSmallDriveGetsItsRoomBack) {
  const std::string mnt = env_.root() + "/tmpfs";
  fs::create_directories(mnt);
  if (geteuid() != 0 || ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256m") != 0)
    GTEST_SKIP() << "needs root to mount a 256 MiB tmpfs";
  struct Unmount {
    std::string dir;
    ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
  } unmount{mnt};
  platform::SetDriveTable({{'C', "/"}, {'D', mnt}});
  platform::SetDriveSpaceSource(nullptr);  // statvfs of the mount
  checker_.settings.diskConfig = "D1";
  checker_.settings.disk = "D";
  checker_.settings.DiskReservedSpace = 100;
  const std::string chunk(kMiB, 'v');
  std::vector<std::string> paths;
  for (int i = 0; i < 12; ++i) {
    const std::string dir = mnt + "/Record/2024.01." + std::to_string(10 + i) + "/Q01";
    fs::create_directories(dir);
    paths.push_back(dir + "/r.mp4");
    FILE* f = std::fopen(paths.back().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int m = 0; m < 20; ++m) ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
    std::fclose(f);
    AddRow(paths.back());
  }
  ASSERT_TRUE(checker_.settings.IsPoorDiskSpace());
  checker_.CheckDiskSpace();
  ASSERT_TRUE(checker_.IsRemoveRequested());
  EXPECT_EQ(checker_.GetRemoveDrive(), 'D');
  EXPECT_EQ(checker_.RemoveOldestRecord(checker_.GetRemoveDrive()), 1);
  // Only as much as the reserve and a headroom of a twentieth of the drive
  // (12 MB) need: 16 MB were free, five files of 20 MiB make 116.
  EXPECT_EQ(RowPaths(), std::vector<std::string>(paths.begin() + 5, paths.end()));
  EXPECT_FALSE(checker_.settings.IsPoorDiskSpace());
  EXPECT_EQ(checker_.RemoveOldestRecordDir(), 1);
  for (size_t i = 5; i < paths.size(); ++i) EXPECT_TRUE(fs::exists(paths[i])) << paths[i];
}

// Recycling off, three cameras on a drive with a fixed room: whatever the
// room, each camera starts once and stops at most once (one hold, one
// message), never a start and a stop a second. Stopping every camera gives
// back the 8 MB each allocated ahead: that is no room to start again on.
// Once room is made, recording goes on, once.
TEST_F(RecordDiskCheckerTest, NoBandWhereRecordingStopsAndStartsWithRecyclingOff) {
  checker_.settings.diskConfig = "C0D1";
  checker_.settings.RecycleStorage = false;
  checker_.SetAlert([](const std::string&) {});
  // A 64 MB drive with a reserve of 8 MB: a headroom of 10 MB.
  g_totalMB = 64;
  checker_.settings.DiskReservedSpace = 8;
  const int reserve = checker_.settings.DiskReservedSpace;
  for (int room = reserve - 4; room <= 64; ++room) {
    SCOPED_TRACE(testing::Message() << room << " MB without the cameras' room ahead");
    // A place of its own: the hold on the last one ends.
    checker_.cameras.clear();
    checker_.settings.RecordFolderName = "Record" + std::to_string(room);
    g_freeMB['D' - 'A'] = 100000;
    checker_.CheckDiskSpace();
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DELETE FROM LogTable"), "");
    const int releases = checker_.State().Releases(RecordStorageState::Cause::kDiskFull);
    for (int i = 0; i < 3; ++i) {
      TreeItemData_IPCam* cam = RecordingCamera();
      cam->mManualRecording = true;
      DeviceOf(cam)->recording = false;
    }
    for (int second = 0; second < 300; ++second) {
      g_now += 1000;
      g_freeMB['D' - 'A'] = std::max(0, room - 8 * Recording());  // a full drive has none
      checker_.CheckDiskSpace();
      CameraTicks();
    }
    for (TreeItemData_IPCam* cam : checker_.cameras) {
      EXPECT_LE(DeviceOf(cam)->Count("StartRecord"), 1);
      EXPECT_LE(DeviceOf(cam)->Count("StopRecord"), 1);
    }
    EXPECT_LE(CountLogs(LiveString(119)), 1) << "one hold at most";
    EXPECT_EQ(CountLogs(DriveText(4903)), 0) << "never a release";
    EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), releases);
  }

  // Held for want of room. Room made: one release, each camera records again.
  checker_.cameras.clear();
  for (int i = 0; i < 3; ++i) {
    TreeItemData_IPCam* cam = RecordingCamera();
    cam->mManualRecording = true;
    DeviceOf(cam)->recording = false;
  }
  const int room = reserve + 30;  // 38 MB, 14 MB once all three record
  checker_.settings.RecordFolderName = "Made";
  const int holds = checker_.State().Holds(RecordStorageState::Cause::kDiskFull);
  for (int second = 0; second < 20; ++second) {
    g_now += 1000;
    g_freeMB['D' - 'A'] = std::max(0, room - 8 * Recording());
    checker_.CheckDiskSpace();
    CameraTicks();
  }
  ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
  ASSERT_EQ(Recording(), 0);
  const int releases = checker_.State().Releases(RecordStorageState::Cause::kDiskFull);
  for (int second = 0; second < 120 && Recording() == 0; ++second) {
    g_now += 1000;
    g_freeMB['D' - 'A'] = 64 - 8 * Recording();
    checker_.CheckDiskSpace();
    CameraTicks();
  }
  EXPECT_EQ(Recording(), 3);
  EXPECT_EQ(checker_.State().Holds(RecordStorageState::Cause::kDiskFull), holds + 1);
  EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), releases + 1);
  for (TreeItemData_IPCam* cam : checker_.cameras) EXPECT_EQ(DeviceOf(cam)->Count("StartRecord"), 2);
}

// Recycling on, held for want of room: the current drive, above the reserve
// and a spare 10 MB yet short of the headroom, is no other drive with room;
// the hold stays and the oldest go until there is room. D is the one drive
// enabled (E has room but is not), so the pass over the drives' low total
// room, which asks for the oldest to go on its own, stays out of it.
TEST_F(RecordDiskCheckerTest, TheCurrentDriveIsNoOtherDriveWithRoom) {
  checker_.settings.diskConfig = "C0D1E0";
  g_freeMB['E' - 'A'] = 100000;
  AddRecording('D', "2024.01.01", "old.mp4", kMiB);
  RecordingCamera();
  checker_.OnRecordFault(ENOSPC, env_.drive('D') + "/Record/x.mp4");
  ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
  g_freeMB['D' - 'A'] = 200 + 10 + 16 + 5;
  ChecksFor(120000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
  EXPECT_EQ(checker_.settings.disk, "D");
  EXPECT_TRUE(checker_.IsRemoveRequested());
  EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), 0);
}

// Faults held until a write in the record folder works again: looked at
// with a growing back-off, not every second; one hold, one message, one log
// row; one release, once it works and the hold is a minute old.
TEST_F(RecordDiskCheckerTest, WriteFaultsAreLookedAtWithABackOffAndHoldOnce) {
  struct Case {
    int error;
    RecordDiskChecker::Hold hold;
  } cases[] = {{EDQUOT, RecordDiskChecker::Hold::kQuota},
               {EIO, RecordDiskChecker::Hold::kIoError},
               {EROFS, RecordDiskChecker::Hold::kNotWritable},
               {EACCES, RecordDiskChecker::Hold::kNotWritable}};
  g_freeMB['D' - 'A'] = 100000;  // statvfs shows room all along
  std::vector<std::string> alerts;
  checker_.SetAlert([&](const std::string& text) { alerts.push_back(text); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.error);
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DELETE FROM LogTable"), "");
    alerts.clear();
    checker_.cameras.clear();
    TreeItemData_IPCam* cam = RecordingCamera();
    checker_.probeError = k.error;
    checker_.probes = 0;
    checker_.OnRecordFault(k.error, env_.drive('D') + "/Record/2026.12.25/Q01/x.mp4");
    checker_.OnRecordFault(k.error, env_.drive('D') + "/Record/2026.12.25/Q02/y.mp4");
    EXPECT_EQ(checker_.GetHold(), k.hold);
    EXPECT_FALSE(DeviceOf(cam)->recording);
    ChecksFor(30000);
    EXPECT_EQ(checker_.GetHold(), k.hold);
    EXPECT_LE(checker_.probes, 5) << "looks after 2, 4, 8, 16 s";
    EXPECT_EQ(SystemLogs().size(), 1u);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(checker_.settings.CanStartRecord());
    checker_.probeError = 0;
    ChecksFor(80000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(SystemLogs().size(), 2u);
    EXPECT_EQ(alerts.size(), 2u);
    EXPECT_TRUE(checker_.settings.CanStartRecord());
  }
}

// A day folder that cannot be made is the folder's fault whatever the open
// said then (ENOENT); with a folder that can be made, ENOENT is a file
// deleted while written. Another record folder ends a hold on the old one.
TEST_F(RecordDiskCheckerTest, AFolderThatCannotBeMadeHoldsAndANewFolderEndsIt) {
  std::vector<std::string> alerts;
  checker_.SetAlert([&](const std::string& text) { alerts.push_back(text); });
  g_freeMB['D' - 'A'] = 100000;
  RecordingCamera();
  const std::string file = env_.drive('D') + "/Record/2026.12.25/Q01/x.mp4";
  checker_.OnRecordFault(ENOENT, file);  // the folders can be made
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  checker_.probeError = EROFS;
  checker_.OnRecordFault(ENOENT, file);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
  ChecksFor(10000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
  // The operator picks another folder: the hold on the old one ends at once.
  checker_.settings.RecordFolderName = "Elsewhere";
  checker_.probeError = -1;
  ChecksFor(1000);
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  EXPECT_TRUE(checker_.settings.CanStartRecord());
  ChecksFor(10000);  // told once it stayed
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1], [] {
    std::string back = LiveString(4903);
    back.replace(back.find("%s"), 2, "D");
    return back;
  }());
}

// Whatever holds recording and whatever ends the hold, what the hold
// stopped starts again once, each camera in one new file: the manual
// recording, the scheduled one and the alarm's; a camera with nothing to
// record stays idle, and nothing starts while the hold lasts.
TEST_F(RecordDiskCheckerTest, EveryReleaseResumesWhatTheHoldStoppedOnceEach) {
  struct Case {
    const char* name;
    int error;  // the fault that holds (0: the drive goes away)
    bool newFolder;  // released by another record folder
  } cases[] = {{"full", ENOSPC, false},        {"quota", EDQUOT, false},      {"drive gone", 0, false},
               {"not writable", EROFS, false}, {"I/O errors", EIO, false},    {"a new folder", EROFS, true}};
  checker_.SetAlert([](const std::string&) {});
  checker_.settings.diskConfig = "C0D1";
  uint8_t always[kRecordTimeMaskSize];
  std::memset(always, 0xFF, sizeof always);
  // What the cameras' own ticks do (and what 1525 does): a camera that
  // records for something and does not, starts; its device records then.
  const auto started = [&](const std::function<void()>& step) {
    std::vector<int> before;
    for (TreeItemData_IPCam* cam : checker_.cameras) before.push_back(DeviceOf(cam)->Count("StartRecord"));
    step();
    for (size_t i = 0; i < checker_.cameras.size(); ++i)
      if (DeviceOf(checker_.cameras[i])->Count("StartRecord") > before[i]) DeviceOf(checker_.cameras[i])->recording = true;
  };
  const auto ticks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      g_now += 1000;
      checker_.CheckDiskSpace();
      started([&] {
        for (TreeItemData_IPCam* cam : checker_.cameras) cam->RecordStep(g_now.load(), std::time(nullptr));
      });
    }
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_now += 120000;
    checker_.cameras.clear();
    checker_.settings.RecordFolderName = std::string("Record") + k.name;
    g_freeMB['D' - 'A'] = 100000;
    checker_.probeError = -1;
    ChecksFor(1000);
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    TreeItemData_IPCam* manual = RecordingCamera();
    manual->mManualRecording = true;
    TreeItemData_IPCam* scheduled = RecordingCamera();
    scheduled->SetRecordTimeMask(kRecordSchedule, always);
    TreeItemData_IPCam* alarm = RecordingCamera();
    alarm->SetRecordTimeMask(kRecordMotionAlarm, always);
    alarm->mLastMotionTick = g_now.load();
    TreeItemData_IPCam* idle = RecordingCamera();
    DeviceOf(idle)->recording = false;
    Inbox inbox;
    checker_.SetNotifyWindow(inbox.hwnd);

    const std::string away = env_.drive('D') + ".away";
    if (k.error == 0) {
      fs::rename(env_.drive('D'), away);
    } else {
      if (k.error == ENOSPC) g_freeMB['D' - 'A'] = 100;
      else checker_.probeError = k.error;
      checker_.OnRecordFault(k.error, checker_.settings.GetRecordDir() + "/2026.12.25/Q01/x.mp4");
    }
    ticks(3);
    ASSERT_NE(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(Recording(), 0);
    inbox.Take();

    if (k.newFolder) checker_.settings.RecordFolderName += ".new";
    else if (k.error == 0) fs::rename(away, env_.drive('D'));
    else if (k.error == ENOSPC) g_freeMB['D' - 'A'] = 100000;
    else checker_.probeError = 0;
    checker_.probeError = k.newFolder ? -1 : checker_.probeError;
    for (int i = 0; i < 8 && checker_.GetHold() != RecordDiskChecker::Hold::kNone; ++i) {
      g_now += 1000;
      checker_.CheckDiskSpace();
    }
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    const auto messages = inbox.Take();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), std::pair<uint32_t, uint64_t>{1525, 0}), 1);
    started([&] { EXPECT_EQ(checker_.OnRecordCheck(0, 0), 0); });  // what message 1525 does
    ticks(5);
    for (TreeItemData_IPCam* cam : {manual, scheduled, alarm}) EXPECT_EQ(DeviceOf(cam)->Count("StartRecord"), 1);
    EXPECT_EQ(DeviceOf(idle)->Count("StartRecord"), 0);
  }
}

// The database side's word: told once, recording goes on, and told again
// when it can be written.
TEST_F(RecordDiskCheckerTest, ADatabaseThatCannotBeWrittenIsToldOnceAndHoldsNoRecording) {
  std::vector<std::string> alerts;
  checker_.SetAlert([&](const std::string& text) { alerts.push_back(text); });
  g_freeMB['D' - 'A'] = 100000;
  TreeItemData_IPCam* cam = RecordingCamera();
  for (int i = 0; i < 5; ++i) checker_.OnDatabaseWritable(false);
  ChecksFor(20000);
  checker_.OnDatabaseWritable(false);
  ChecksFor(20000);
  EXPECT_TRUE(DeviceOf(cam)->recording);
  EXPECT_TRUE(checker_.settings.CanStartRecord());
  EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
  EXPECT_EQ(checker_.HeldText(), LiveString(4912));
  EXPECT_EQ(alerts, std::vector<std::string>{LiveString(4912)});
  checker_.OnDatabaseWritable(true);
  ChecksFor(70000);
  EXPECT_EQ(checker_.HeldText(), "");
  EXPECT_EQ(alerts, (std::vector<std::string>{LiveString(4912), LiveString(4913)}));
}

// Real file systems, in a mount namespace of the test's own; the clock is
// the test's, the writes and statvfs are real.
class RecordDiskCheckerFsTest : public RecordDiskCheckerTest {
 protected:
  void SetUp() override {
    RecordDiskCheckerTest::SetUp();
    platform::SetDriveSpaceSource(nullptr);  // statvfs
    checker_.settings.diskConfig = "C0D1";
    checker_.settings.RecycleStorage = false;
    checker_.settings.DiskReservedSpace = 1;
    checker_.SetAlert([this](const std::string& text) { alerts_.push_back(text); });
  }
  // Runs body in a mount namespace; skips where none can be made.
  void InNamespace(const std::function<void()>& body) {
    const int rc = vyrtest::RunInMountNamespace(body);
    if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
    EXPECT_EQ(rc, 0);
  }
  static bool FillUp(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::string chunk(64 * 1024, 'f');
    while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    return true;
  }
  static std::string Today() {
    char day[16];
    const time_t now = std::time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    std::strftime(day, sizeof day, "%Y.%m.%d", &tm);
    return day;
  }
  // A 24 MB drive with a reserve of 8 MB, recycled, with two cameras
  // recording to it: each file has its room allocated ahead and is locked by
  // its writer, and the free room sits at the reserve. rows: the files have
  // their rows already. Returns the writers' descriptors.
  std::vector<int> TwoWritersAtTheReserve(const std::string& drive, bool rows) {
    std::vector<int> writers;
    EXPECT_TRUE(vyrtest::MountTmpfs(drive, 24 * 1024));
    checker_.settings.RecycleStorage = true;
    checker_.settings.DiskReservedSpace = 8;
    for (int pane = 1; pane <= 2; ++pane) {
      const std::string file = drive + "/Record/" + Today() + "/Q0" + std::to_string(pane) + "/12_00_00.mp4";
      fs::create_directories(fs::path(file).parent_path());
      writers.push_back(::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
      EXPECT_EQ(::flock(writers.back(), LOCK_EX | LOCK_NB), 0);
      EXPECT_EQ(::posix_fallocate(writers.back(), 0, 8 * static_cast<off_t>(kMiB)), 0);
      if (rows) AddRow(file);
      checker_.open.push_back(file);
      RecordingCamera();
    }
    // What the two files wrote beyond their room ahead.
    struct statvfs st {};
    EXPECT_EQ(::statvfs(drive.c_str(), &st), 0);
    const int64_t rest = static_cast<int64_t>(st.f_bavail * st.f_frsize) - 8 * static_cast<int64_t>(kMiB);
    if (rest > 0) {
      EXPECT_EQ(::posix_fallocate(writers[0], 8 * static_cast<off_t>(kMiB), static_cast<off_t>(rest)), 0);
    }
    return writers;
  }
  std::vector<std::string> alerts_;
};

// The record folder is a file system of its own mounted below drive D: its
// space is what is judged, not D's. Full, it holds once and stays held while
// D has room; with room made on it, recording goes on once; its mount gone,
// the bare folder left on D is no place to record.
TEST_F(RecordDiskCheckerFsTest, TheRecordFolderOwnFileSystemIsJudged) {
  InNamespace([&] {
    const std::string record = env_.drive('D') + "/Record";
    ASSERT_TRUE(vyrtest::MountTmpfs(record, 64 * 1024));
    TreeItemData_IPCam* cam = RecordingCamera();
    cam->mManualRecording = true;
    EXPECT_EQ(checker_.settings.RecordDiskState(), AppConfig::DiskState::kRoom);
    ASSERT_TRUE(FillUp(record + "/ballast"));
    int driveD = 0, total = 0, free = 0;
    ASSERT_EQ(GetDiskSpaceMB("D", &driveD, &total, &free), 0);
    ASSERT_GT(driveD, 100) << "drive D itself has room";
    EXPECT_EQ(checker_.settings.RecordDiskState(), AppConfig::DiskState::kPoor);
    checker_.CheckDiskSpace();
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    EXPECT_FALSE(DeviceOf(cam)->recording);
    ChecksFor(120000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull) << "D's room is not the folder's";
    EXPECT_EQ(CountLogs(LiveString(119)), 1);
    EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), 0);

    fs::remove(record + "/ballast");
    ChecksFor(10000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(checker_.State().Holds(RecordStorageState::Cause::kDiskFull), 1);
    EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), 1);
    EXPECT_EQ(checker_.OnRecordCheck(0, 0), 0);  // what message 1525 does
    EXPECT_EQ(DeviceOf(cam)->Count("StartRecord"), 1);

    // Its mount goes: what is left is a folder on D, no place to record.
    ASSERT_TRUE(vyrtest::Unmount(record));
    ASSERT_TRUE(fs::is_directory(record));
    checker_.CheckDiskSpace();
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDriveGone);
    ChecksFor(90000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDriveGone);
    EXPECT_EQ(checker_.State().Holds(RecordStorageState::Cause::kDriveGone), 1);
    ASSERT_TRUE(vyrtest::MountTmpfs(record, 64 * 1024));
    ChecksFor(70000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    vyrtest::Unmount(record);
  });
}

// A read-only record folder, on a new day (its day folder not made yet: the
// make fails, the open then says ENOENT) and on a day whose folder is there
// (the open says EROFS): either way one hold, one message, one log row, no
// release while it stays read-only, and recording goes on once it can be
// written again.
TEST_F(RecordDiskCheckerFsTest, AReadOnlyFolderHoldsWithOrWithoutTodaysFolder) {
  for (const bool dayThere : {false, true}) {
    SCOPED_TRACE(dayThere ? "today's folder there" : "a new day");
    alerts_.clear();
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DELETE FROM LogTable"), "");
    InNamespace([&] {
      const std::string drive = env_.drive('D');
      ASSERT_TRUE(vyrtest::MountTmpfs(drive, 8 * 1024));
      const std::string dayFolder = drive + "/Record/" + Today() + "/Q01";
      fs::create_directories(dayThere ? dayFolder : drive + "/Record");
      ASSERT_EQ(::mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
      TreeItemData_IPCam* cam = RecordingCamera();
      cam->mManualRecording = true;
      // What the recorder meets: the folders, then the file.
      const std::string file = dayFolder + "/12_00_00.mp4";
      std::error_code made;
      fs::create_directories(dayFolder, made);
      const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
      const int openError = fd < 0 ? errno : 0;
      ASSERT_EQ(openError, dayThere ? EROFS : ENOENT);
      checker_.OnRecordFault(openError, file);
      EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
      EXPECT_FALSE(DeviceOf(cam)->recording);
      ChecksFor(180000);
      checker_.OnRecordFault(openError, file);  // a start tried once more meanwhile
      EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNotWritable);
      EXPECT_EQ(alerts_.size(), 1u);
      EXPECT_EQ(SystemLogs().size(), 1u);
      EXPECT_LE(checker_.probes, 12) << "not a write a second: after 2, 4, 8, 16 s, then every 30 s";

      ASSERT_EQ(::mount(nullptr, drive.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
      ChecksFor(70000);
      EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
      EXPECT_EQ(alerts_.size(), 2u);
      EXPECT_EQ(SystemLogs().size(), 2u);
      EXPECT_TRUE(checker_.settings.CanStartRecord());
      vyrtest::Unmount(drive);
    });
  }
}

// A drive that fails with I/O errors (an ext4 shut down): held once, looked
// at with a growing back-off, one message and one log row however long it
// fails; mounted again, recording goes on.
TEST_F(RecordDiskCheckerFsTest, ADriveWithIOErrorsHoldsOnceAndIsLookedAtWithABackOff) {
  InNamespace([&] {
    const std::string drive = env_.drive('D');
    const std::string image = env_.root() + "/d.img";
    ASSERT_EQ(vyrtest::Shell("truncate -s 32M " + image + " && mkfs.ext4 -q -F " + image + " && mount -o loop " +
                             image + " " + drive),
              0);
    fs::create_directories(drive + "/Record");
    TreeItemData_IPCam* cam = RecordingCamera();
    cam->mManualRecording = true;
    checker_.CheckDiskSpace();
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    const int root = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(root, 0);
    uint32_t flags = 2;  // no log flush: as a disk that stops answering
    const int shut = ::ioctl(root, _IOR('X', 125, uint32_t), &flags);
    const int why = errno;
    ::close(root);
    ASSERT_EQ(shut, 0) << "the ext4 was not shut down: " << std::strerror(why);
    const std::string file = drive + "/Record/x.mp4";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_LT(fd, 0);
    ASSERT_EQ(errno, EIO);
    checker_.OnRecordFault(EIO, file);
    const RecordDiskChecker::Hold held = checker_.GetHold();
    EXPECT_EQ(held, RecordDiskChecker::Hold::kIoError);
    ChecksFor(30000);
    EXPECT_EQ(checker_.GetHold(), held);
    EXPECT_LE(checker_.probes, 5) << "looks after 2, 4, 8, 16 s";
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(SystemLogs().size(), 1u);
    EXPECT_FALSE(DeviceOf(cam)->recording);

    ASSERT_EQ(vyrtest::Shell("umount -l " + drive + " && mount -o loop " + image + " " + drive), 0);
    ChecksFor(100000);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(SystemLogs().size(), 2u);
    vyrtest::Unmount(drive);
  });
}

// The record drive is a mount the drive list found: while it is away its
// letter is gone from the list too. Away six seconds and back six, four
// times: recording is held each time it goes and goes on each time it is
// back, and the operator is told once that it went and once that recording
// goes on, with the number of holds in the log row.
TEST_F(RecordDiskCheckerFsTest, AMountThatComesAndGoesIsToldOnceAndRecordsEachTimeItIsBack) {
  InNamespace([&] {
    const std::string store = env_.root() + "/store";
    const std::string mnt = env_.root() + "/mnt";
    ASSERT_TRUE(vyrtest::MountTmpfs(store, 16 * 1024));
    fs::create_directories(mnt);
    const auto mountE = [&](bool on) {
      if (on) {
        ASSERT_EQ(::mount(store.c_str(), mnt.c_str(), nullptr, MS_BIND, nullptr), 0);
        platform::SetDriveTable({{'C', "/"}, {'D', env_.drive('D')}, {'E', mnt}});
      } else {
        ASSERT_TRUE(vyrtest::Unmount(mnt));
        platform::SetDriveTable({{'C', "/"}, {'D', env_.drive('D')}});
      }
    };
    mountE(true);
    fs::create_directories(mnt + "/Record");
    checker_.settings.diskConfig = "C0D0E1";
    checker_.settings.disk = "E";
    TreeItemData_IPCam* cam = RecordingCamera();
    cam->mManualRecording = true;
    const auto seconds = [&](int n) {
      for (int i = 0; i < n; ++i) {
        g_now += 1000;
        checker_.CheckDiskSpace();
        CameraTicks();
      }
    };
    seconds(2);
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      mountE(false);
      seconds(6);
      EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDriveGone);
      EXPECT_EQ(Recording(), 0) << "held while away";
      mountE(true);
      seconds(6);
      EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
      EXPECT_EQ(Recording(), 1) << "recording goes on once it is back";
    }
    seconds(70);
    EXPECT_EQ(DeviceOf(cam)->Count("StartRecord"), 4) << "one new file each time it is back";
    std::string times = LiveString(4915);
    times.replace(times.find("%d"), 2, "4");
    EXPECT_EQ(SystemLogs(), (std::vector<std::string>{DriveText(4901, "E"), DriveText(4903, "E") + " " + times}));
    EXPECT_EQ(alerts_.size(), 2u);
    EXPECT_EQ(checker_.State().Holds(RecordStorageState::Cause::kDriveGone), 4);

    // Full, and away for a moment: the same place, still full once back.
    ASSERT_TRUE(FillUp(mnt + "/ballast"));
    seconds(3);
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    mountE(false);
    seconds(6);
    mountE(true);
    seconds(6);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    EXPECT_EQ(checker_.State().Holds(RecordStorageState::Cause::kDiskFull), 1);
    EXPECT_EQ(checker_.State().Releases(RecordStorageState::Cause::kDiskFull), 0) << "a drive away is no new place";
    vyrtest::Unmount(mnt);
  });
}

// Drive D's file system fills up: recording moves to E, which has room, and
// the operator is told once, by a log row, a message and the status line,
// each naming the drive; full in its turn, it moves back, told once again.
TEST_F(RecordDiskCheckerFsTest, AMoveToAnotherDriveIsToldOncePerMove) {
  InNamespace([&] {
    const std::string d = env_.drive('D'), e = env_.drive('E');
    ASSERT_TRUE(vyrtest::MountTmpfs(d, 48 * 1024));
    ASSERT_TRUE(vyrtest::MountTmpfs(e, 48 * 1024));
    checker_.settings.diskConfig = "C0D1E1";
    checker_.settings.disk = "D";
    checker_.settings.RecycleStorage = true;
    AddRecording('D', "2024.01.01", "old.mp4", kMiB);
    AddRecording('E', "2024.01.01", "old.mp4", kMiB);
    RecordingCamera();
    ChecksFor(2000);
    ASSERT_EQ(checker_.settings.disk, "D");
    ASSERT_TRUE(FillUp(d + "/ballast"));
    ChecksFor(30000);
    EXPECT_EQ(checker_.settings.disk, "E");
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    EXPECT_EQ(SystemLogs(), std::vector<std::string>{DriveText(4916, "E")});
    EXPECT_EQ(alerts_, std::vector<std::string>{DriveText(4916, "E")});
    EXPECT_EQ(checker_.NoticeText(), DriveText(4916, "E"));

    fs::remove(d + "/ballast");
    ASSERT_TRUE(FillUp(e + "/ballast"));
    ChecksFor(30000);
    EXPECT_EQ(checker_.settings.disk, "D");
    EXPECT_EQ(SystemLogs(), (std::vector<std::string>{DriveText(4916, "E"), DriveText(4916, "D")}));
    EXPECT_EQ(alerts_.size(), 2u);
    ChecksFor(70000);
    EXPECT_EQ(checker_.NoticeText(), "") << "the status line names a move for a minute";
    vyrtest::Unmount(e);
    vyrtest::Unmount(d);
  });
}

// An ext4 drive with a tenth reserved for root, recorded on by an ordinary
// user, three cameras recording, filled by someone else's file up to 4 MB:
// deleting every recording could not give back the room recording needs,
// so none is deleted, neither while the cameras record nor once their next
// files find no room and recording is held; the operator is told once that
// the drive is full of other data. Once the other data shrinks far enough
// that deleting the oldest does make the room, only those go, and recording
// goes on.
TEST_F(RecordDiskCheckerFsTest, ADriveFullOfOtherDataKeepsEveryRecordingUntilDeletingCanMakeRoom) {
#if defined(__SANITIZE_THREAD__)
  // The ordinary user's checker and keeper run in the forked child.
  GTEST_SKIP() << "the thread sanitizer starts no thread in a child forked beside others";
#endif
  InNamespace([&] {
    const std::string drive = env_.drive('D');
    const std::string image = env_.root() + "/d.img";
    ASSERT_EQ(vyrtest::Shell("truncate -s 200M " + image + " && mkfs.ext4 -q -F -m 10 " + image +
                             " && mount -o loop " + image + " " + drive),
              0);
    checker_.settings.RecycleStorage = true;
    checker_.settings.DiskReservedSpace = 8;
    const std::string chunk(kMiB, 'r');
    const auto write = [&](const std::string& path, int mb) {
      fs::create_directories(fs::path(path).parent_path());
      FILE* f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      for (int m = 0; m < mb; ++m) ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
      std::fclose(f);
      AddRow(path);
    };
    std::vector<std::string> ours;
    for (int i = 0; i < 10; ++i) {
      ours.push_back(drive + "/Record/2024.01." + std::to_string(10 + i) + "/Q01/08_00_00.mp4");
      ASSERT_NO_FATAL_FAILURE(write(ours.back(), 3));
    }
    // The three cameras' files, each locked by its writer.
    std::vector<int> writers;
    for (int pane = 1; pane <= 3; ++pane) {
      ours.push_back(drive + "/Record/" + Today() + "/Q0" + std::to_string(pane) + "/12_00_00.mp4");
      ASSERT_NO_FATAL_FAILURE(write(ours.back(), 1));
      writers.push_back(::open(ours.back().c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(::flock(writers.back(), LOCK_EX | LOCK_NB), 0);
      RecordingCamera();
    }
    // Someone else's file leaves 4 MB to an ordinary user.
    struct statvfs st {};
    ASSERT_EQ(::statvfs(drive.c_str(), &st), 0);
    const uint64_t other = static_cast<uint64_t>(st.f_bavail) * st.f_frsize - 4 * kMiB;
    ASSERT_EQ(vyrtest::Shell("fallocate -l " + std::to_string(other) + " " + drive + "/other && chmod 0666 " + drive +
                             "/other && chown -R 65534:65534 " + env_.root()),
              0);
    // From here on, the checker's and the worker's I/O are an ordinary user's.
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setresgid(65534, 65534, 65534), 0);
    ASSERT_EQ(::setresuid(65534, 65534, 65534), 0);
    // The fixture's keeper thread stayed with the parent process.
    RecordRowKeeper rows(&db_);
    checker_.SetRecordRows(&rows);
    ASSERT_TRUE(checker_.Start());
    const auto seconds = [&](int n) {
      for (int i = 0; i < n; ++i) {
        g_now += 1000;
        checker_.CheckDiskSpace();
        ASSERT_TRUE(vyrtest::WaitUntil([&] { return !checker_.IsRemoveRequested(); }, 10000));
      }
    };
    const auto existing = [&] {
      std::vector<std::string> there;
      for (const std::string& f : ours)
        if (fs::exists(f)) there.push_back(f);
      return there;
    };
    ASSERT_NO_FATAL_FAILURE(seconds(10));
    EXPECT_EQ(existing(), ours) << "deleted while recording";
    // The next files find no room for their first 8 MB.
    for (int fd : writers) ::close(fd);
    for (int pane = 1; pane <= 3; ++pane)
      checker_.OnRecordFault(ENOSPC, drive + "/Record/" + Today() + "/Q0" + std::to_string(pane) + "/12_10_00.mp4");
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    ASSERT_NO_FATAL_FAILURE(seconds(60));
    EXPECT_EQ(existing(), ours) << "deleted while held";
    ASSERT_TRUE(rows.Flush(20000));
    EXPECT_EQ(RowPaths(), ours);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    EXPECT_EQ(checker_.HeldText(), DriveText(4917));
    EXPECT_EQ(CountLogs(DriveText(4917)), 1);
    EXPECT_EQ(CountLogs(LiveString(119)), 1);

    // 40 MB more for the user: deleting the oldest makes the room.
    ASSERT_EQ(::truncate((drive + "/other").c_str(), static_cast<off_t>(other - 40 * kMiB)), 0);
    ASSERT_NO_FATAL_FAILURE(seconds(5));
    checker_.Stop();
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone);
    const std::vector<std::string> left = existing();
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left, std::vector<std::string>(ours.end() - static_cast<long>(left.size()), ours.end()))
        << "the oldest went first";
    EXPECT_GE(left.size(), 4u) << "only as many as make the room";
    ASSERT_TRUE(rows.Flush(20000));
    EXPECT_EQ(RowPaths(), left);
    checker_.SetRecordRows(rows_.get());
  });
}

// A 24 MB drive with a reserve of 8 MB and three cameras: two record, each
// file with its room allocated ahead, and the drive's free room sits at the
// reserve, so the third camera's start is refused. Nothing holds recording,
// yet the third camera is held visibly with its reason (its pane's mark and
// the status line), told once in 150 seconds.
TEST_F(RecordDiskCheckerFsTest, ACameraThatCannotStartOnASmallDriveIsHeldVisibly) {
  InNamespace([&] {
    const std::string drive = env_.drive('D');
    const std::vector<int> writers = TwoWritersAtTheReserve(drive, true);
    ASSERT_FALSE(HasFailure());
    TreeItemData_IPCam* third = RecordingCamera();
    DeviceOf(third)->recording = false;
    third->mManualRecording = true;
    for (int second = 0; second < 150; ++second) {
      g_now += 1000;
      checker_.CheckDiskSpace();
      CameraTicks();
    }
    EXPECT_EQ(Recording(), 2);
    EXPECT_EQ(DeviceOf(third)->Count("StartRecord"), 0);
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kNone) << "the two others record on";
    EXPECT_TRUE(checker_.IsStartRefused());
    std::string text = LiveString(4918);
    text.replace(text.find("%s"), 2, LiveString(119));
    EXPECT_EQ(checker_.HeldText(), text);
    EXPECT_EQ(CountLogs(text), 1);
    EXPECT_EQ(alerts_, std::vector<std::string>{text});
    for (int fd : writers) ::close(fd);
    vyrtest::Unmount(drive);
  });
}

// The same drive once both files used their room ahead, before their rows
// are written: the files being written hold the room, no other data does.
// The hold names the room used out, never a drive full of other data, and
// nothing is deleted.
TEST_F(RecordDiskCheckerFsTest, FilesBeingWrittenBeforeTheirRowsAreNoOtherData) {
  InNamespace([&] {
    const std::string drive = env_.drive('D');
    const std::vector<int> writers = TwoWritersAtTheReserve(drive, false);
    ASSERT_FALSE(HasFailure());
    for (int pane = 1; pane <= 2; ++pane)
      checker_.OnRecordFault(ENOSPC, drive + "/Record/" + Today() + "/Q0" + std::to_string(pane) + "/12_10_00.mp4");
    ASSERT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    for (int second = 0; second < 10; ++second) {
      g_now += 1000;
      checker_.CheckDiskSpace();
      // The worker's pass, served here.
      if (checker_.IsRemoveRequested()) {
        EXPECT_EQ(checker_.RemoveOldestRecord(checker_.GetRemoveDrive()), 1);
      }
    }
    EXPECT_EQ(checker_.GetHold(), RecordDiskChecker::Hold::kDiskFull);
    EXPECT_EQ(checker_.HeldText(), LiveString(119));
    EXPECT_EQ(CountLogs(DriveText(4917)), 0);
    for (const std::string& f : checker_.open) EXPECT_TRUE(fs::exists(f)) << f;
    for (int fd : writers) ::close(fd);
    vyrtest::Unmount(drive);
  });
}

}  // namespace
