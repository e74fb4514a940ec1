// The row keeper on a real database file: rows written from a queue by the
// keeper's own thread, kept through a program folder whose disk is full
// (a tmpfs of the test's own mount namespace) and written once there is room
// again, with one notice each way; the database copy on a schedule of its
// own, never per stop and never while the callers wait.
#include "RecordRowKeeper.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "DBMan.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "platform/clock.h"
#include "support/mount_namespace.h"
#include "support/step_clock.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

std::string Event(const char* name, const std::string& path, int64_t firstMs, int64_t lastMs, int error = 0) {
  char text[512];
  std::snprintf(text, sizeof text, "event=%s\r\nfilePath=%s\r\nerror=%d\r\nfirstPictureMs=%lld\r\nlastPictureMs=%lld\r\n",
                name, path.c_str(), error, static_cast<long long>(firstMs), static_cast<long long>(lastMs));
  return text;
}

RecordRow Row(const std::string& path, int64_t start) {
  RecordRow row;
  row.channel = 2;
  row.filePath = path;
  row.recordType = "schedule";
  row.start = row.stop = start;
  return row;
}

// What the table holds for a path: "start stop provisional", "" when none.
std::string Stored(const std::string& db, const std::string& path) {
  return DbFiles::Scalar(db, "SELECT startDate || ' ' || startTime || '-' || stopDate || ' ' || stopTime || ' ' || "
                             "provisional FROM RecordTable WHERE filePath = '" + path + "'");
}

std::string Columns(int64_t t) {
  int date = 0, time = 0;
  ToDateTimeColumns(t, &date, &time);
  return std::to_string(date) + " " + std::to_string(time);
}

class Notices : public RecordRowsListener {
 public:
  explicit Notices(RecordRowKeeper& rows) : rows_(rows) {}
  void OnRowsUnwritable(const std::string& reason) override {
    ++unwritable;
    reasonSeen = reason;
    // As the console does: its log row waits with the rows.
    LogRow log;
    log.type = "SYSTEM";
    log.log = "rows cannot be written: " + reason;
    log.time = 1'700'000'000;
    rows_.AddLog(log);
  }
  void OnRowsWritable() override { ++writable; }
  std::atomic<int> unwritable{0}, writable{0};
  std::string reasonSeen;

 private:
  RecordRowKeeper& rows_;
};

// Fills a file system until it has no byte left.
bool Fill(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<char> block(64 * 1024, 'x');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  for (;;) {
    if (std::fwrite(block.data(), 1, 1, f) != 1 || std::fflush(f) != 0) break;
  }
  std::fclose(f);
  return true;
}

TEST(RecordRowKeeper, AFullProgramDiskHoldsNothingBackAndTheRowsLandOnceThereIsRoom) {
  ClientEnv env;
  const int rc = vyrtest::RunInMountNamespace([&] {
    ASSERT_TRUE(vyrtest::MountTmpfs(env.home(), 1024));
    DbFiles files(env);
    ASSERT_TRUE(files.MakeDatabase());
    steptest::ManualClock clock(5'000'000);
    platform::SetClockJumpLookMs(1);
    {
      CDBMan db;
      ASSERT_EQ(db.Open(files.path()), 0);
      RecordRowKeeper rows(&db);
      Notices notices(rows);
      rows.SetListener(&notices);
      const int64_t t0 = 1'700'000'000;
      const std::string a = env.root() + "/a.mp4", b = env.root() + "/b.mp4";

      // Recording a; its first refresh lands.
      rows.Expect(Row(a, t0));
      rows.OnDeviceEvent(Event("EVT_StartRecord", a, t0 * 1000, -1));
      rows.OnDeviceEvent(Event("EVT_RefreshRecordTime", a, -1, (t0 + 8) * 1000));
      ASSERT_TRUE(rows.Flush(20000));
      EXPECT_EQ(Stored(files.path(), a), Columns(t0) + "-" + Columns(t0 + 8) + " 1");

      // The program folder's disk fills: a goes on, ends, and b begins and ends.
      ASSERT_TRUE(Fill(env.home() + "/filler"));
      for (int s = 10; s <= 60; s += 10) rows.OnDeviceEvent(Event("EVT_RefreshRecordTime", a, -1, (t0 + s) * 1000));
      EXPECT_FALSE(rows.Flush(20000));
      EXPECT_FALSE(rows.Writable());
      rows.OnDeviceEvent(Event("EVT_StopRecord", a, -1, (t0 + 61) * 1000));
      rows.Expect(Row(b, t0 + 61));
      rows.OnDeviceEvent(Event("EVT_StartRecord", b, (t0 + 61) * 1000, -1));
      rows.OnDeviceEvent(Event("EVT_StopRecord", b, -1, (t0 + 90) * 1000));
      // Nothing waits for the disk: the keeper answers at once.
      EXPECT_TRUE(rows.OpenPaths().empty());
      // Tried again and again, told once.
      for (int i = 0; i < 5; ++i) {
        clock.Advance(RecordRowKeeper::kRetryMaxMs);
        EXPECT_FALSE(rows.Flush(20000));
      }
      EXPECT_EQ(notices.unwritable.load(), 1);
      EXPECT_EQ(notices.writable.load(), 0);
      EXPECT_FALSE(notices.reasonSeen.empty());
      EXPECT_EQ(Stored(files.path(), a), Columns(t0) + "-" + Columns(t0 + 8) + " 1");
      EXPECT_EQ(Stored(files.path(), b), "");
      EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM LogTable"), "0");

      // Room again: the next try writes all that was kept, on its own.
      ASSERT_EQ(::unlink((env.home() + "/filler").c_str()), 0);
      clock.Advance(RecordRowKeeper::kRetryMaxMs);
      ASSERT_TRUE(vyrtest::WaitUntil([&] { return rows.PendingCount() == 0; }, 20000));
      EXPECT_TRUE(rows.Writable());
      EXPECT_EQ(notices.writable.load(), 1);
      EXPECT_EQ(notices.unwritable.load(), 1);
      EXPECT_EQ(Stored(files.path(), a), Columns(t0) + "-" + Columns(t0 + 61) + " 0");
      EXPECT_EQ(Stored(files.path(), b), Columns(t0 + 61) + "-" + Columns(t0 + 90) + " 0");
      EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM LogTable"), "1");
      // b's row came after a's: its key is the newer one.
      EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT filePath FROM RecordTable ORDER BY autoId DESC LIMIT 1"), b);
      rows.SetListener(nullptr);
    }
    platform::SetClockJumpLookMs(0);
    ASSERT_TRUE(vyrtest::Unmount(env.home()));
  });
  if (rc == vyrtest::kNoMountNamespace && geteuid() != 0) GTEST_SKIP() << "no mount namespace for a non-root run";
  EXPECT_EQ(rc, 0);
}

// A stop that left no file takes its row away; an event for a file the
// keeper was not told of changes nothing.
TEST(RecordRowKeeper, ARecordingWithoutPicturesLeavesNoRow) {
  ClientEnv env;
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  CDBMan db;
  ASSERT_EQ(db.Open(files.path()), 0);
  RecordRowKeeper rows(&db);
  const std::string a = env.root() + "/a.mp4";
  rows.Expect(Row(a, 1'700'000'000));
  rows.OnDeviceEvent(Event("EVT_StartRecord", a, -1, -1));
  ASSERT_TRUE(rows.Flush(20000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM RecordTable"), "1");
  EXPECT_TRUE(rows.Knows(a));
  rows.OnDeviceEvent(Event("EVT_StopRecord", a, -1, -1, -1));
  rows.OnDeviceEvent(Event("EVT_StopRecord", env.root() + "/other.mp4", -1, 1'700'000'000'000));
  ASSERT_TRUE(rows.Flush(20000));
  EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM RecordTable"), "0");
  EXPECT_FALSE(rows.Knows(a));
}

// Many stops take no copy; the copy follows on its schedule when rows
// changed, from the keeper's thread, while the callers go on.
TEST(RecordRowKeeper, TheCopyIsTakenOnItsScheduleNeverPerStopAndNobodyWaitsForIt) {
  ClientEnv env;
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  steptest::ManualClock clock(5'000'000);
  platform::SetClockJumpLookMs(1);
  CDBMan db;
  std::mutex lock;
  std::condition_variable changed;
  bool holdCopy = false, inCopy = false;
  std::thread::id copyThread;
  db.SetBackupObserver([&] {
    std::unique_lock<std::mutex> hold(lock);
    copyThread = std::this_thread::get_id();
    inCopy = true;
    changed.notify_all();
    changed.wait(hold, [&] { return !holdCopy; });
  });
  ASSERT_EQ(db.Open(files.path()), 0);
  {
    std::lock_guard<std::mutex> hold(lock);
    inCopy = false;  // the copy of the open, on this thread
  }
  const uint64_t atOpen = db.BackupCount();
  EXPECT_EQ(atOpen, 1u);
  {
    RecordRowKeeper rows(&db);
    auto record = [&](int n) {
      const std::string path = env.root() + "/r" + std::to_string(n) + ".mp4";
      const int64_t t = 1'700'000'000 + n * 60;
      rows.Expect(Row(path, t));
      rows.OnDeviceEvent(Event("EVT_StartRecord", path, t * 1000, -1));
      rows.OnDeviceEvent(Event("EVT_StopRecord", path, -1, (t + 60) * 1000));
    };
    for (int n = 0; n < 50; ++n) record(n);
    ASSERT_TRUE(rows.Flush(20000));
    EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM RecordTable"), "50");
    EXPECT_EQ(db.BackupCount(), atOpen) << "a copy per stop";

    // Its time comes while the copy is held inside: the callers are not held.
    {
      std::lock_guard<std::mutex> hold(lock);
      holdCopy = true;
    }
    clock.Advance(RecordRowKeeper::kBackupIntervalMs);
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return inCopy; }));
    }
    EXPECT_NE(copyThread, std::this_thread::get_id());
    auto probe = std::async(std::launch::async, [&] {
      record(50);
      return rows.OpenPaths().size() + rows.OpenCount();
    });
    EXPECT_EQ(probe.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waited for the copy";
    {
      std::lock_guard<std::mutex> hold(lock);
      holdCopy = false;
    }
    changed.notify_all();
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return db.BackupCount() == atOpen + 1; }, 20000));
    ASSERT_TRUE(rows.Flush(20000));
    EXPECT_EQ(DbFiles::Scalar(files.path(), "SELECT COUNT(*) FROM RecordTable"), "51");

    // Rows changed since (record 50): one more copy at the next time, then
    // none while nothing changes.
    for (int n = 51; n < 60; ++n) record(n);
    ASSERT_TRUE(rows.Flush(20000));
    EXPECT_EQ(db.BackupCount(), atOpen + 1);
    clock.Advance(RecordRowKeeper::kBackupIntervalMs);
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return db.BackupCount() == atOpen + 2; }, 20000));
    clock.Advance(RecordRowKeeper::kBackupIntervalMs);
    EXPECT_FALSE(vyrtest::WaitUntil([&] { return db.BackupCount() > atOpen + 2; }, 300));
  }
  db.SetBackupObserver(nullptr);
  platform::SetClockJumpLookMs(0);
}

}  // namespace
