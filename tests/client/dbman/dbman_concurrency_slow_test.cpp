// The record disk checker deletes the oldest recordings on its own thread while
// the UI thread keeps adding them: each has its own connection, and no busy
// error may reach either.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DBMan.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"

namespace {

// Lets both threads write to one table for ten seconds and counts errors on each side instead of
// asserting inside the loops. The counts are judged after the threads have joined.
TEST(DBManConcurrency, CheckerDeletesWhileTheUiInserts) {
  ClientEnv env;
  DbFiles files(env);
  ASSERT_TRUE(files.MakeDatabase());
  CDBMan db;
  ASSERT_EQ(db.Open(files.path()), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> deleted{0}, checkerErrors{0};
  std::thread checker([&] {
    sqlite3* conn = db.Connection();
    while (!stop) {
      sqlite3_stmt* oldest = nullptr;
      sqlite3_prepare_v2(conn, "SELECT autoId FROM RecordTable ORDER BY autoId LIMIT 1", -1, &oldest, nullptr);
      int rc = sqlite3_step(oldest);
      // An id of -1 stands for an empty table as well as for an error; just the error is counted.
      // Both make the loop yield and try again.
      int id = rc == SQLITE_ROW ? sqlite3_column_int(oldest, 0) : -1;
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) ++checkerErrors;
      sqlite3_finalize(oldest);
      if (id < 0) {
        std::this_thread::yield();
        continue;
      }
      sqlite3_stmt* del = nullptr;
      sqlite3_prepare_v2(conn, "DELETE FROM RecordTable WHERE autoId = ?", -1, &del, nullptr);
      sqlite3_bind_int(del, 1, id);
      if (sqlite3_step(del) == SQLITE_DONE) ++deleted;
      else ++checkerErrors;
      sqlite3_finalize(del);
    }
    // Called on the checker's own thread, since the connection to release belongs to the calling
    // thread.
    db.ReleaseThreadConnection();
  });

  int inserted = 0, failures = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    RecordRow row;
    row.channel = inserted % 16;
    row.filePath = "/r/" + std::to_string(inserted) + ".mp4";
    row.recordType = "schedule";
    row.start = 1709625600 + inserted;
    row.stop = row.start + 60;
    if (db.AddRecord(row) != 0) ++failures;
    row.stop += 30;
    // The update fails for a path without a row, which is normal once the checker has deleted it.
    // Two failures in a row lead to the count below, and a row that is still there means the write
    // itself failed.
    if (db.UpdateRecordByPath(row) != 0 && db.UpdateRecordByPath(row) != 0) {
      // The checker may have deleted it in between: only a failed write counts.
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db.Connection(), "SELECT count(*) FROM RecordTable WHERE filePath = ?", -1, &s, nullptr);
      sqlite3_bind_text(s, 1, row.filePath.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) > 0) ++failures;
      sqlite3_finalize(s);
    }
    ++inserted;
  }
  // The flag ends the checker's loop, and the join makes its counts final before they are read.
  stop = true;
  checker.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(checkerErrors, 0);
  // Guards against a run that passes because hardly anything happened.
  EXPECT_GT(inserted, 100);
  EXPECT_GT(deleted, 0);
  EXPECT_TRUE(db.BackupDatabase());
  db.Close();
  EXPECT_EQ(DbFiles::Scalar(files.path(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(DbFiles::Scalar(files.bak(), "PRAGMA integrity_check"), "ok");
  std::printf("inserted %d, deleted %d\n", inserted, deleted.load());
}

}  // namespace
