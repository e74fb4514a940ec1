// The built program, started as a user would: a fresh program folder with
// only the remembered automatic login, logs "admin" in and shows the frame.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/support/client_env.h"
#include "DBMan.h"
#include "RecordFileNames.h"
#include "UserMan.h"
#include "client/support/db_fixture.h"
#include "client/support/program_run.h"
#include "platform/profile.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/mp4box_walker.h"
#include "support/proc_usage.h"
#include "support/wait.h"
#include "client/ui/qt_test_app.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    run_ = env_.root() + "/run";
    mkdir(run_.c_str(), 0700);
    grab_ = env_.root() + "/grab.png";
    // The program uses the built resources, as ./scripts/run does.
    unsetenv("VYR_RES_DIR");
  }
  // A program left running by a failed check is ended (only a child not yet
  // reaped: waitpid answers 0 for no other pid).
  void TearDown() override {
    for (pid_t pid : started_)
      if (waitpid(pid, nullptr, WNOHANG) == 0) procusage::KillAndReap(pid);
  }

  pid_t Start() {
    const pid_t pid = StartProgram({{"VYR_HOME", env_.home()},
                                    {"XDG_CONFIG_HOME", env_.config()},
                                    {"XDG_RUNTIME_DIR", run_},
                                    {"QT_QPA_PLATFORM", "offscreen"},
                                    {"VYR_GRAB_FILE", grab_}});
    if (pid <= 0) return -1;
    started_.push_back(pid);
    return pid;
  }

  // Exit status, or -1 when the process has not ended within ms.
  static int WaitExit(pid_t pid, int ms) { return WaitProgramExit(pid, ms); }

  bool WaitForFile(const std::string& path, int ms) {
    return vyrtest::WaitUntil([&] { return access(path.c_str(), F_OK) == 0; }, ms);
  }

  // The row of a camera "gate" at 127.0.0.1:port; "" or the error.
  static std::string AddCamera(DbFiles& files, int port) {
    return DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                       "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                       "'gate','127.0.0.1'," + std::to_string(port) + ",'user','secret',0)");
  }

  // The program's recordings, anywhere below its folder.
  std::vector<std::string> Recordings() const {
    std::vector<std::string> found;
    std::error_code e;
    for (auto it = fs::recursive_directory_iterator(env_.home(), e); !e && it != fs::recursive_directory_iterator();
         it.increment(e))
      if (it->is_regular_file() && it->path().extension() == ".mp4") found.push_back(it->path().string());
    return found;
  }

  static std::vector<std::string> Query(const std::string& db, const std::string& sql) {
    return DbFiles::Column(db, sql);
  }

  ClientEnv env_;
  std::string run_;
  std::vector<pid_t> started_;
  std::string grab_;
};

TEST_F(Program, AutoLoginShowsTheFrameOnceAndEndsOnSigterm) {
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n");
  const auto started = Clock::now();
  pid_t first = Start();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForFile(grab_, 60000)) << "no picture of the frame";
  const auto shown = Clock::now();
  std::printf("start-up to the frame: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(shown - started).count()));

  QImage shot(QString::fromStdString(grab_));
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.size(), QGuiApplication::primaryScreen()->geometry().size());
  // The console's bottom panel along the bottom edge.
  EXPECT_EQ(QColor(shot.pixel(2, shot.height() - 20)), QColor(31, 48, 59));

  // A second start does nothing and ends at once.
  pid_t second = Start();
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, 20000), 0);
  EXPECT_EQ(WaitExit(first, 0), -1) << "the first instance must keep running";

  const std::string db = env_.home() + "/vyr.db";
  const std::vector<std::string> tables = Query(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  for (const char* table : {"DeviceTable", "GroupTable", "LogTable", "RecordTable", "SnapTable", "UserTable"})
    EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
  EXPECT_EQ(Query(db, "SELECT user FROM UserTable"), std::vector<std::string>{"admin"});
  // The first start speaks the default language, Chinese.
  EXPECT_FALSE(Query(db, "SELECT log FROM LogTable WHERE log='admin 登录'").empty());
  EXPECT_EQ(access((env_.config() + "/autostart/VYR2015.desktop").c_str(), F_OK), 0);

  ASSERT_TRUE(procusage::Signal(first, SIGTERM));
  EXPECT_EQ(WaitExit(first, 30000), 0);
}

// The test pattern's first three bars (white-grey, yellow, cyan) in pane 0,
// the grid's first cell right of the 200-pixel tree column.
bool PaneZeroShowsColourBars(const QImage& shot, int panelHeight) {
  if (shot.isNull()) return false;
  const QRect cell(200, 0, (shot.width() - 200) / 8, (shot.height() - panelHeight) / 8);
  const QImage pane = shot.copy(cell.adjusted(3, 3, -3, -3));
  const int w = pane.width(), h = pane.height();
  const QColor grey = pane.pixelColor(w / 14, h / 3), yellow = pane.pixelColor(3 * w / 14, h / 3),
               cyan = pane.pixelColor(5 * w / 14, h / 3);
  return grey.red() > 120 && grey.blue() > 120 && yellow.red() > 120 && yellow.blue() < 80 && cyan.red() < 80 &&
         cyan.blue() > 120;
}

TEST_F(Program, AStoredCameraIsConnectedAtStartAndShowsLiveInPaneZero) {
  GstServer server({"--path", "stream2", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  DbFiles files(env_);
  ASSERT_TRUE(files.MakeDatabase());
  ASSERT_EQ(AddCamera(files, server.port()), "");
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n");
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForFile(grab_, 60000)) << "no picture of the frame";
  // Pictures of the frame on demand until pane 0 shows the server's bars.
  const auto end = Clock::now() + std::chrono::seconds(30);
  bool live = false;
  while (!live && Clock::now() < end) {
    unlink(grab_.c_str());
    ASSERT_TRUE(procusage::Signal(pid, SIGUSR1));
    if (!WaitForFile(grab_, 10000)) continue;
    live = PaneZeroShowsColourBars(QImage(QString::fromStdString(grab_)), 110);  // written aside, then renamed
  }
  EXPECT_TRUE(live) << "pane 0 never showed the camera";
  ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
  EXPECT_EQ(WaitExit(pid, 30000), 0);
}

// SIGTERM (a session's end) closes the program whoever is logged in: a user
// without the exit right too, and what it records is finished, not cut.
TEST_F(Program, SigtermEndsTheProgramOfAUserWithoutTheExitRightWithItsRecordingsFinished) {
  GstServer server({"--path", "stream1", "--path", "stream2", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  DbFiles files(env_);
  ASSERT_TRUE(files.MakeDatabase());
  ASSERT_EQ(AddCamera(files, server.port()), "");
  {
    CDBMan db;
    ASSERT_EQ(db.Open(files.path()), 0);
    UserMan users(db);
    std::vector<RightEntry> rights;
    GetRightEntries(rights);
    std::string granted;
    for (const RightEntry& r : rights)
      if (std::string(r.right) != "Auth.ExitApp") granted += std::string(r.right) + ",";
    ASSERT_EQ(users.AddUser("op1", "op1-pw", granted), 0);
  }
  // Logged in as op1 by itself; camera 1 records on its schedule all week.
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\nuser=op1\npassword=op1-pw\n"
                                   "[Setting]\nDiskReservedSpace=1\nRecordMainStream=1\n");
  const std::vector<uint8_t> always(kRecordTimeMaskSize, 0xFF);
  ASSERT_TRUE(platform::Profile(env_.ini()).WriteBinary("ipcam_1", "RecordTimeMask_schedule", always.data(),
                                                        always.size()));
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitForFile(grab_, 60000)) << "no picture of the frame";
  // Recording: a file under the record folder that grows.
  std::uintmax_t grown = 0;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    const std::vector<std::string> found = Recordings();
    std::error_code e;
    const std::uintmax_t size = found.size() == 1 ? fs::file_size(found[0], e) : 0;
    grown = size > 64 * 1024 && !e ? size : 0;
    return grown > 0;
  }, 60000)) << "the schedule recorded nothing";

  ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
  ASSERT_EQ(WaitExit(pid, 30000), 0) << "the program did not end";
  const std::vector<std::string> found = Recordings();
  ASSERT_EQ(found.size(), 1u);
  const std::vector<mp4box::Box> top = mp4box::Walk(media_fixtures::ReadFile(found[0]));
  ASSERT_GT(top.size(), 1u);
  EXPECT_EQ(top[1].type, "QIVK") << "the recording was cut, not finished";
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(found[0], &log), 0) << log;
  EXPECT_EQ(Query(files.path(), "SELECT count(*) FROM RecordTable WHERE filePath='" + found[0] + "'"),
            std::vector<std::string>{"1"});
}

// The rows of RecordTable, as the program stores them.
RecordRows StoredRecords(const std::string& db) {
  RecordRows rows;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, "SELECT * FROM RecordTable ORDER BY autoId", -1, &stmt, nullptr) == SQLITE_OK)
      CDBMan::ReadRecordRows(stmt, rows);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(conn);
  return rows;
}

// The pictures an unfinished recording holds: the samples of its media box,
// each behind the 8-byte header of a repairable recording, up to the first
// one not written yet (the room ahead is zeros). The file's size says
// nothing: room is allocated ahead of the samples.
size_t WrittenSamples(const std::string& path) {
  const mp4box::Bytes f = media_fixtures::ReadFile(path);
  const std::vector<mp4box::Box> top = mp4box::Walk(f);
  if (top.size() < 3 || top[2].type != "mdat") return 0;
  size_t n = 0;
  for (size_t at = top[2].Payload(); at + 8 <= f.size(); ++n) {
    const mp4box::SampleHeader h = mp4box::ReadSampleHeader(f, at);
    if (h.id == 0 || h.length == 0 || h.length > f.size() - at - 8) break;
    at += 8 + h.length;
  }
  return n;
}

// A kill while recording leaves the file without its index; the next start
// rebuilds it by itself and sets its row to what the file holds.
TEST_F(Program, ARecordingCutByAKillIsRepairedAtTheNextStartAndItsRowFollowsTheFile) {
  GstServer server({"--path", "stream1", "--path", "stream2", "--width", "320", "--height", "240"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  DbFiles files(env_);
  ASSERT_TRUE(files.MakeDatabase());
  ASSERT_EQ(AddCamera(files, server.port()), "");
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n"
                                   "[Setting]\nDiskReservedSpace=1\nRecordMainStream=1\n");
  std::vector<uint8_t> mask(kRecordTimeMaskSize, 0xFF);
  ASSERT_TRUE(platform::Profile(env_.ini()).WriteBinary("ipcam_1", "RecordTimeMask_schedule", mask.data(), mask.size()));
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  const auto marker = [](const std::string& path) {
    const std::vector<mp4box::Box> top = mp4box::Walk(media_fixtures::ReadFile(path));
    return top.size() > 1 ? top[1].type : std::string();
  };
  // Recording for a while: its row is in, and the file holds two seconds of
  // pictures (the stream has no sound: every sample is a picture, 25 a
  // second). Looked at every 50 ms: each look reads the file.
  std::string cut;
  size_t written = 0;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    const std::vector<std::string> found = Recordings();
    if (found.size() != 1) return false;
    cut = found[0];
    written = WrittenSamples(cut);
    return written >= 50 && StoredRecords(files.path()).size() == 1;
  }, std::chrono::milliseconds(90000), std::chrono::milliseconds(50))) << "the schedule recorded " << written << " pictures";
  ASSERT_TRUE(procusage::Signal(pid, SIGKILL));
  ASSERT_EQ(WaitExit(pid, 30000), 128 + SIGKILL);
  ASSERT_EQ(marker(cut), "QIVX") << "the kill left a finished file";
  RecordRows before = StoredRecords(files.path());
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].filePath, cut);

  // The next start records nothing; it repairs.
  std::fill(mask.begin(), mask.end(), 0);
  ASSERT_TRUE(platform::Profile(env_.ini()).WriteBinary("ipcam_1", "RecordTimeMask_schedule", mask.data(), mask.size()));
  pid = Start();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return marker(cut) == "QIVR"; }, 60000)) << "the cut file was not repaired";
  const double seconds = media_probe::DurationSeconds(cut);
  ASSERT_GT(seconds, 1.0);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(cut, &log), 0) << log;
  RecordRows after;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    after = StoredRecords(files.path());
    return after.size() == 1 && after[0].stop != before[0].stop;
  }, 30000)) << "the row kept the end it had at the kill";
  EXPECT_EQ(after[0].filePath, cut);
  EXPECT_EQ(after[0].start, before[0].start);
  EXPECT_LE(std::llabs(after[0].stop - after[0].start - std::llround(seconds)), 1) << seconds << " s in the file";
  EXPECT_EQ(Recordings(), std::vector<std::string>{cut});

  ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
  EXPECT_EQ(WaitExit(pid, 30000), 0);
}

TEST_F(Program, WithoutAutoLoginTheDialogWaits) {
  ClientEnv::WriteFile(env_.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=0\n");
  pid_t pid = Start();
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WaitForFile(grab_, 5000));
  ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
  EXPECT_EQ(WaitExit(pid, 30000), 0);
}

}  // namespace
