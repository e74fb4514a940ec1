// The built program records a GStreamer camera while the disk of its program
// folder (a tmpfs of the test's own mount namespace) is full for a while:
// recording goes on, a file begins while nothing can be written, and once
// there is room every file has its row, each as long as its file, with one
// log row saying what happened.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordFileNames.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "client/support/program_run.h"
#include "platform/profile.h"
#include "support/gst_server.h"
#include "support/media_probe.h"
#include "support/mount_namespace.h"
#include "support/proc_usage.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

// Appends to the file until a write fails. The flush after each fwrite hands the data to the
// kernel at once, so a lack of room shows in the loop condition instead of staying in the stdio
// buffer. False means only that the file could not be opened.
bool Fill(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) return false;
  std::vector<char> chunk(64 * 1024, 'b');
  while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() && std::fflush(f) == 0) {
  }
  // A chunk can fail while less than 64 KiB is still free, so single bytes go for the remainder.
  while (std::fwrite(chunk.data(), 1, 1, f) == 1 && std::fflush(f) == 0) {
  }
  std::fclose(f);
  return true;
}

// A folder that does not exist yet sets the error code and gives an empty list, so callers can
// poll before the first recording. Sorting by path lets the growth check below take back() as the
// latest file.
std::vector<std::string> Recordings(const std::string& record) {
  std::vector<std::string> found;
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(record, e); !e && it != fs::recursive_directory_iterator();
       it.increment(e)) {
    if (it->is_regular_file() && it->path().extension() == ".mp4") found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Stops the program when a failed ASSERT leaves the lambda early. The pid is held by reference, so
// setting it to -1 after a normal exit turns this off.
struct Reap {
  const pid_t& pid;
  ~Reap() {
    // With WNOHANG, 0 means the child is still running; one that has already ended is reaped by
    // this call.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) procusage::KillAndReap(pid);
  }
};

TEST(RowsDbFull, AFullProgramDiskLosesNoRecordingFromTheList) {
  ClientEnv env;
  const std::string drive = env.root() + "/rec", record = drive + "/Record";
  const std::string db = env.home() + "/vyr.db";
  fs::create_directories(drive);
  const int rc = vyrtest::RunInMountNamespace([&] {
    // Mounted before the database is made, since a mount hides whatever its folder held.
    ASSERT_TRUE(vyrtest::MountTmpfs(env.home(), 8 * 1024));
    GstServer server({"--lifetime", "1200", "--path", "stream1", "--width", "320", "--height", "240"});
    ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
    DbFiles files(env);
    ASSERT_TRUE(files.MakeDatabase());
    ASSERT_EQ(DbFiles::Exec(files.path(), "INSERT INTO DeviceTable(groupId,deviceType,deviceName,deviceAddress,"
                                          "devicePort,deviceUser,devicePassword,subDeviceCount) VALUES(0,'ipcam',"
                                          "'gate','127.0.0.1'," + std::to_string(server.port()) +
                                          ",'user','secret',0)"),
              "");
    fs::create_directories(env.config() + "/Ovra");
    // Drive D lies outside the tmpfs, so the recordings keep their room while the database has
    // none.
    ClientEnv::WriteFile(env.config() + "/Ovra/profile.ini", "[Drives]\nC=/\nD=" + drive + "\n");
    ClientEnv::WriteFile(env.ini(), "[LoginDlg]\nrememberMe=1\nautoLogin=1\n"
                                    "[Setting]\ndiskConfig=C0D1\ndisk=D\nDiskReservedSpace=1\nRecycleStorage=1\n"
                                    "RecordMainStream=1\nRecordSwitchMinute=1\n");
    // Every bit is set, so the schedule records at whatever time the test runs.
    const std::vector<uint8_t> always(kRecordTimeMaskSize, 0xFF);
    ASSERT_TRUE(platform::Profile(env.ini()).WriteBinary("ipcam_1", "RecordTimeMask_schedule", always.data(),
                                                         always.size()));

    pid_t pid = StartProgram({{"VYR_HOME", env.home()},
                              {"XDG_CONFIG_HOME", env.config()},
                              {"XDG_RUNTIME_DIR", env.root()},
                              {"QT_QPA_PLATFORM", "offscreen"}});
    ASSERT_GT(pid, 0);
    const Reap reap{pid};
    const auto rowCount = [&] {
      // A failed query gives -1, which no file count can equal, so the waits go on polling.
      const std::vector<std::string> n = DbFiles::Column(db, "SELECT count(*) FROM RecordTable");
      return n.size() == 1 ? std::atoi(n[0].c_str()) : -1;
    };
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return Recordings(record).size() == 1 && rowCount() == 1; }, 90000))
        << "the schedule recorded nothing";

    // The program folder's disk is full until the next file has begun.
    ASSERT_TRUE(Fill(env.home() + "/ballast"));
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return Recordings(record).size() >= 2; }, 150000)) << "no switch";
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] {
          // A new file may still be empty, so its growth is what shows that recording goes on. On
          // an error file_size returns a huge value, hence the check of the error code.
          const std::vector<std::string> now = Recordings(record);
          std::error_code e;
          return fs::file_size(now.back(), e) > 64 * 1024 && !e;
        },
        60000))
        << "the next file did not grow";
    EXPECT_EQ(rowCount(), 1) << "written while the disk was full";
    fs::remove(env.home() + "/ballast");

    // Room again: every file gets its row, and the operator's log row comes.
    const auto logCount = [&] {
      const std::vector<std::string> n =
          DbFiles::Column(db, "SELECT count(*) FROM LogTable WHERE type='SYSTEM' AND (log LIKE '数据库无法写入（%' OR "
                  "log LIKE 'The database cannot be written (%')");
      return n.size() == 1 ? std::atoi(n[0].c_str()) : -1;
    };
    ASSERT_TRUE(vyrtest::WaitUntil(
        [&] { return rowCount() == static_cast<int>(Recordings(record).size()) && logCount() == 1; }, 90000))
        << "rows " << rowCount() << " for " << Recordings(record).size() << " files, log rows " << logCount();
    ASSERT_TRUE(procusage::Signal(pid, SIGTERM));
    EXPECT_EQ(WaitProgramExit(pid, 30000), 0);
    pid = -1;

    const std::vector<std::string> made = Recordings(record);
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(rowCount(), static_cast<int>(made.size()));
    EXPECT_EQ(logCount(), 1);
    for (const std::string& f : made) {
      // Times are HHMMSS integers: 101530 becomes 10 * 3600 + 15 * 60 + 30 = 36930 seconds. A
      // differing stop date adds one day: from 235950 to 10 is 10 - 86390 + 86400 = 20. The result
      // reads "20 0", the length and then the provisional flag.
      const std::vector<std::string> span = DbFiles::Column(
          db, "SELECT (((stopTime / 10000) * 3600 + (stopTime / 100 % 100) * 60 + stopTime % 100) - "
              "((startTime / 10000) * 3600 + (startTime / 100 % 100) * 60 + startTime % 100) + "
              "86400 * (stopDate != startDate)) || ' ' || provisional FROM RecordTable WHERE filePath = '" + f + "'");
      ASSERT_EQ(span.size(), 1u) << f;
      const double seconds = media_probe::DurationSeconds(f);
      ASSERT_GT(seconds, 0) << f;
      // atof stops at the space, so only the length is read.
      const double length = std::atof(span[0].c_str());
      EXPECT_NEAR(length, seconds, 2.5) << f << ": row " << span[0];
      EXPECT_EQ(span[0].substr(span[0].size() - 2), " 0") << f;
    }
    vyrtest::Unmount(env.home());
  });
  // Only a non-root run may skip; for root a missing namespace fails the check below.
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

}  // namespace
