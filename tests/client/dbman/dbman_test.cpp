/*
 * Runs CDBMan against real SQLite files and checks its return values as well as what the files
 * hold afterwards, which DbFiles reads by path. The fixture creates a database but leaves it
 * closed, so a test can fill, damage or remove the file before it calls Open. From there the tests
 * cover start-up with its backup copy and journal, the calls that write and read rows, and
 * read-only use in a child process. Messages to the user are collected in shown_ and trace lines
 * in viewer_, which are the two places where a failure is explained.
 */
#include "DBMan.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "strivo/support/fake_trace_viewer.h"
#include "support/scoped_tz.h"

namespace {

namespace fs = std::filesystem;

// Stored as a device password by the tests and searched for in the trace afterwards. It has to
// stay a text that no ordinary trace line would contain.
constexpr char kCanary[] = "Canary-dev-pw-51c2";

// Local time of a calendar moment in the test's zone.
int64_t Local(int year, int month, int day, int hour, int minute, int second = 0) {
  struct tm tm {};
  // The tm structure counts years from 1900 and months from zero, so March 2024 becomes 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime find out whether daylight saving applies. With 0 here, a time in July would come
  // out one hour off in the test's zone.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// The bytes follow a fixed formula, so a failure can be repeated. The first byte is 13, which
// means that the file does not begin with SQLite's header text and cannot pass for a database.
void WriteJunk(const std::string& path, size_t size) {
  std::string junk(size, '\0');
  for (size_t i = 0; i < size; ++i) junk[i] = static_cast<char>((i * 7919 + 13) % 251);
  ClientEnv::WriteFile(path, junk);
}

// Overwrites one 4 KB page halfway into the file, as a failing disk would.
void DamageOnePage(const std::string& path) {
  // Whole pages, rounded down: a file of 61 pages is hit at page index 30, which is offset 122880.
  // A file needs several pages for this to miss the header in the first one.
  const auto pages = fs::file_size(path) / 4096;
  std::string junk(4096, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 31 + 7) % 253);
  // Opening for reading and writing keeps the contents. Opened for output alone, the file would be
  // emptied and the damage would be a different one.
  std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
  io.seekp(static_cast<std::streamoff>(pages / 2 * 4096));
  io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Gives a test a fresh database file, a closed CDBMan and a trace viewer. TearDown closes the
// database and then scans the collected trace lines for the canary, so this rule is checked by all
// tests of the fixture, including those that never store a password.
class DBManTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.MakeDatabase());
    db_.SetMessageBox([this](const std::string& text) { shown_.push_back(text); });
  }
  void TearDown() override {
    db_.Close();
    for (const auto& line : viewer_.Lines()) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
  }
  // Reduces the trace to its message texts. Lines that do not parse are dropped, so a test that
  // counts on a message should look for that message and not for a number of lines.
  std::vector<std::string> TraceMessages() {
    std::vector<std::string> out;
    for (const auto& line : viewer_.Lines()) {
      FakeTraceViewer::Line parsed;
      if (FakeTraceViewer::Parse(line, &parsed)) out.push_back(parsed.message);
    }
    return out;
  }

  ScopedTz zone_{"CET-1CEST,M3.5.0,M10.5.0/3"};  // a zone with daylight saving
  ScopedRuntimeDir runtime_;
  FakeTraceViewer viewer_;
  ClientEnv env_;
  // Built from env_, so it must be declared after it. db_ follows both and is therefore destroyed
  // while they still exist.
  DbFiles files_{env_};
  CDBMan db_;
  std::vector<std::string> shown_;
};

TEST_F(DBManTest, OpensTheShippedDatabaseAndKeepsOneCopy) {
  EXPECT_EQ(CDBMan::DatabasePath(), files_.path());
  EXPECT_FALSE(fs::exists(files_.bak()));
  ASSERT_EQ(db_.Open(files_.path()), 0);
  EXPECT_TRUE(fs::exists(files_.bak()));  // the copy is made once the tables passed
  EXPECT_TRUE(shown_.empty());
  // Waits a moment before looking, so that a "Get table" line has had time to arrive and its
  // absence means something.
  viewer_.WaitForCount(1, 200);
  for (const auto& m : TraceMessages()) EXPECT_EQ(m.find("Get table"), std::string::npos) << m;  // all empty

  LogRow log;
  log.type = "SYSTEM";
  log.log = "after the copy";
  log.time = Local(2024, 3, 5, 9, 0);
  ASSERT_EQ(db_.AddLog(log), 0);
  // The copy was made by Open and does not follow later writes. The new entry reaches it through
  // BackupDatabase below.
  EXPECT_EQ(DbFiles::Scalar(files_.bak(), "SELECT count(*) FROM LogTable"), "0");
  ASSERT_TRUE(db_.BackupDatabase());
  EXPECT_EQ(DbFiles::Scalar(files_.bak(), "SELECT log FROM LogTable"), "after the copy");
  int copies = 0;
  // Adds one for each name that contains .bak. The second backup must have replaced the first one,
  // so the total stays at 1.
  for (const auto& e : fs::directory_iterator(env_.home())) copies += e.path().string().find(".bak") != std::string::npos;
  EXPECT_EQ(copies, 1);

  // A first row of a table is traced with its first column.
  db_.Close();
  // The log entry added above is the first row of its table and has key 1, which is the Col0=1 in
  // the expected line.
  ASSERT_EQ(db_.Open(files_.path()), 0);
  EXPECT_NE(viewer_.WaitForLine("Get table LogTable Col0=1", 5000), "");
}

TEST_F(DBManTest, MissingFileFailsQuietlyAndStartUpPutsASoundCopyBack) {
  fs::remove(files_.path());
  EXPECT_EQ(db_.Open(files_.path()), -1);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(fs::exists(files_.path()));  // never created by Open

  ASSERT_TRUE(files_.MakeDatabase());
  ASSERT_EQ(DbFiles::Exec(files_.path(), "INSERT INTO GroupTable (groupName) VALUES ('in the copy')"), "");
  // Puts a marked database in the place of the copy, so that the group name shows later whether
  // the file came from the copy or was created empty.
  fs::copy_file(files_.path(), files_.bak());
  fs::remove(files_.path());
  // Starts from a value that is not expected, which proves that the call itself has set the state.
  CDBMan::StartState state = CDBMan::StartState::kFailed;
  EXPECT_EQ(CDBMan::CreateEmptyDatabase(files_.path(), &state), 0);
  EXPECT_EQ(state, CDBMan::StartState::kRestored);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "in the copy");
  // The file now exists, so the same call succeeds without replacing it and reports it as present.
  EXPECT_EQ(CDBMan::CreateEmptyDatabase(files_.path(), &state), 0);
  EXPECT_EQ(state, CDBMan::StartState::kPresent);

  // A damaged copy is neither put back nor replaced by an empty database,
  // and start-up learns why.
  fs::remove(files_.path());
  // The junk makes the copy unusable while the database is missing. Creating an empty database now
  // would hide the loss, so the call has to fail and leave the copy byte for byte as it was.
  WriteJunk(files_.bak(), 8192);
  const std::string copy = ClientEnv::ReadFile(files_.bak());
  EXPECT_EQ(CDBMan::CreateEmptyDatabase(files_.path(), &state), -1);
  EXPECT_EQ(state, CDBMan::StartState::kCopyDamaged);
  EXPECT_FALSE(fs::exists(files_.path()));
  EXPECT_EQ(ClientEnv::ReadFile(files_.bak()), copy);

  // An empty database is created once neither the file nor a copy is there.
  fs::remove(files_.bak());
  EXPECT_EQ(CDBMan::CreateEmptyDatabase(files_.path(), &state), 0);
  EXPECT_EQ(state, CDBMan::StartState::kCreated);
}

TEST_F(DBManTest, EachMissingTableIsReportedAndStopsTheCheck) {
  // One row in each table, so each table read is traced.
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "INSERT INTO DeviceTable (deviceName) VALUES ('d');"
                          "INSERT INTO GroupTable (groupName) VALUES ('g');"
                          "INSERT INTO RecordTable (filePath) VALUES ('r');"
                          "INSERT INTO SnapTable (filePath) VALUES ('s');"
                          "INSERT INTO UserTable (user) VALUES ('u');"
                          "INSERT INTO LogTable (log) VALUES ('l');"),
            "");
  std::string good = env_.root() + "/good.db";
  fs::copy_file(files_.path(), good);
  std::vector<std::string> tables(std::begin(CDBMan::kTables), std::end(CDBMan::kTables));
  // Each round starts again from the saved good file, drops one table and opens the result. The
  // table at index t is the missing one.
  for (size_t t = 0; t < tables.size(); ++t) {
    fs::remove(files_.path());
    fs::copy_file(good, files_.path());
    // Renewed in each round, so that a copy changed by the round before cannot influence this one.
    fs::copy_file(good, files_.bak(), fs::copy_options::overwrite_existing);
    ASSERT_EQ(DbFiles::Exec(files_.path(), "DROP TABLE " + tables[t]), "");
    shown_.clear();
    // Removes the lines of earlier rounds, which could otherwise satisfy the wait below.
    viewer_.Clear();
    // The sound copy takes the damaged file's place and is opened.
    EXPECT_EQ(db_.Open(files_.path()), 0) << tables[t];
    EXPECT_TRUE(shown_.empty());
    EXPECT_TRUE(db_.RestoredFromCopy());
    EXPECT_EQ(db_.RestoreReason(), "Database table " + tables[t] + " is damaged. Please reinstall software!");
    std::string line = viewer_.WaitForLine("CheckDataBaseTable", 5000);
    EXPECT_NE(line.find("table = [" + tables[t] + "]"), std::string::npos);
    EXPECT_NE(line.find("no such table"), std::string::npos);
    // The check of the damaged file, up to its failure.
    std::vector<std::string> messages;
    // Stops at the first failure line because Open goes on to check the restored copy, which
    // traces all its tables and would blur the result.
    for (const std::string& m : TraceMessages()) {
      if (m.rfind("CheckDataBaseTable", 0) == 0) break;
      messages.push_back(m);
    }
    for (size_t u = 0; u < tables.size(); ++u) {
      bool traced = false;
      for (const auto& m : messages) traced = traced || m.rfind("Get table " + tables[u] + " ", 0) == 0;
      // Tables before the missing one were read and those after it were not. With RecordTable
      // missing, t is 2, so DeviceTable and GroupTable are traced and the other four are not.
      EXPECT_EQ(traced, u < t) << tables[u] << " with " << tables[t] << " missing";
    }
    db_.Close();
    // The good copy was not replaced by the damaged file, and is back in its place.
    EXPECT_NE(DbFiles::Scalar(files_.bak(), "SELECT count(*) FROM " + tables[t]), "") << tables[t];
    EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM " + tables[t]), "1") << tables[t];
  }
  // Fixes the order of the check, on which the comparison of u and t above depends.
  EXPECT_EQ(tables, (std::vector<std::string>{"DeviceTable", "GroupTable", "RecordTable", "SnapTable",
                                                "UserTable", "LogTable"}));
}

TEST_F(DBManTest, AFileThatIsNoDatabaseIsSetAsideAndTheCopyRestored) {
  ASSERT_EQ(db_.Open(files_.path()), 0);  // makes the copy
  GroupRow g;
  g.groupName = "kept in the copy";
  ASSERT_EQ(db_.AddGroup(g), 0);
  ASSERT_TRUE(db_.BackupDatabase());
  db_.Close();
  WriteJunk(files_.path(), 8192);
  // SQLite takes a -wal file for the journal of the database with the same name. Left behind,
  // these leftovers would end up beside the restored copy, to which they do not belong.
  WriteJunk(files_.path() + "-wal", 4096);  // a stale journal beside it
  ClientEnv::WriteFile(files_.path() + "-shm", "x");

  // The copy takes its place at once and the open goes on with it.
  ASSERT_EQ(db_.Open(files_.path()), 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(db_.RestoredFromCopy());
  // rfind with position 0 can match at the very start alone, so this tests for a prefix. The same
  // form is used throughout these tests.
  EXPECT_EQ(db_.RestoreReason().rfind("ErrorMessage:", 0), 0u);
  EXPECT_NE(db_.RestoreReason().find(" Description:"), std::string::npos);
  EXPECT_EQ(db_.RestoredAside().rfind(files_.path() + ".damaged-", 0), 0u) << db_.RestoredAside();
  EXPECT_TRUE(fs::exists(db_.RestoredAside()));
  EXPECT_NE(viewer_.WaitForLine("strMsg[ErrorMessage:", 5000), "");
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "kept in the copy");
  db_.Close();

  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(env_.home())) {
    std::string name = e.path().filename().string();
    if (name.find(".damaged-") != std::string::npos) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 3u);  // the file, its -wal and its -shm
  // The next start opens the copy as any sound database.
  ASSERT_EQ(db_.Open(files_.path()), 0);
  // The flag describes the latest Open, so it is false again after a start that needed no copy.
  EXPECT_FALSE(db_.RestoredFromCopy());
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupName FROM GroupTable"), "kept in the copy");

  // Again: a second damaged file never replaces the first one set aside.
  db_.Close();
  WriteJunk(files_.path(), 1000);
  EXPECT_EQ(db_.Open(files_.path()), 0);
  EXPECT_TRUE(db_.RestoredFromCopy());
  int damaged = 0;
  for (const auto& e : fs::directory_iterator(env_.home())) damaged += e.path().string().find(".damaged-") != std::string::npos;
  // Three files were set aside the first time. The second time no journal lies beside the
  // database, which adds one more, and none of the earlier names is used again.
  EXPECT_EQ(damaged, 4);
}

// With nothing to restore from, Open fails with a single message and does not touch the file, so
// its contents remain for a later repair.
TEST_F(DBManTest, WithoutACopyTheDamagedFileStays) {
  WriteJunk(files_.path(), 4096);
  std::string before = ClientEnv::ReadFile(files_.path());
  EXPECT_EQ(db_.Open(files_.path()), -1);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].rfind("ErrorMessage:", 0), 0u);
  EXPECT_EQ(ClientEnv::ReadFile(files_.path()), before);
}

// Each kind of damage, with a sound copy, without one and with a copy that
// has the same damage: a damaged file is never opened nor copied; it is set
// aside for a sound copy, or left exactly as it is when there is none.
TEST_F(DBManTest, ADamagedFileIsSetAsideOnlyForASoundCopy) {
  // 3,001 recordings of one day, and a row in every table.
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3001) "
                          "INSERT INTO RecordTable (channel, filePath, recordType, startDate, startTime, stopDate, "
                          "stopTime) SELECT i % 16, '/rec/' || i || '.mp4', 'manual', 20240305, 100000, 20240305, "
                          "101000 FROM n;"
                          "INSERT INTO DeviceTable (deviceName) VALUES ('d');"
                          "INSERT INTO GroupTable (groupName) VALUES ('g');"
                          "INSERT INTO SnapTable (filePath) VALUES ('s');"
                          "INSERT INTO UserTable (user) VALUES ('u');"
                          "INSERT INTO LogTable (log) VALUES ('l');"),
            "");
  // An undamaged master outside the home folder, because the loop below empties that folder in
  // every round.
  const std::string sound = env_.root() + "/sound.db";
  fs::copy_file(files_.path(), sound);
  // More than 50 pages make sure that cutting the file in half or overwriting its middle page hits
  // stored rows and not just the header.
  ASSERT_GT(fs::file_size(sound), 50u * 4096);

  const std::string kDeviceTable = "Database table DeviceTable is damaged. Please reinstall software!";
  const std::string kLogTable = "Database table LogTable is damaged. Please reinstall software!";
  // One kind of damage with the message it must lead to. The functions capture nothing and so
  // convert to plain pointers. SQLite accepts a file of zero bytes as an empty database, so that
  // case is reported as a missing DeviceTable, the first table checked, and not as a database
  // error.
  struct Damage {
    const char* name;
    void (*apply)(const std::string& file);
    std::string shown;  // the message, or its start for a database error
  } damages[] = {
      {"empty", [](const std::string& f) { fs::resize_file(f, 0); }, kDeviceTable},
      {"truncated", [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }, "ErrorMessage:"},
      {"garbage", [](const std::string& f) { WriteJunk(f, 8192); }, "ErrorMessage:"},
      {"one page overwritten", DamageOnePage, "ErrorMessage:"},
      {"a table missing", [](const std::string& f) { ASSERT_EQ(DbFiles::Exec(f, "DROP TABLE LogTable"), ""); },
       kLogTable},
  };
  // Decides what lies in the place of the copy: the sound master, nothing, or the master with the
  // same damage applied.
  enum Copy { kSound, kNone, kDamaged };
  const std::string note =
      "\nNo sound backup copy (" + files_.bak() + ") could be restored; " + files_.path() + " is left as it is.";
  auto setAside = [this] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(env_.home()))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) out.push_back(e.path().string());
    return out;
  };

  for (const Damage& damage : damages) {
    for (Copy copy : {kSound, kNone, kDamaged}) {
      SCOPED_TRACE(std::string(damage.name) + (copy == kSound ? ", sound copy" : copy == kNone ? ", no copy" : ", damaged copy"));
      // The round before may have left the database open, and its files are about to be deleted.
      db_.Close();
      // The names are gathered first, since it is unspecified whether a directory iterator notices
      // files that are removed while it runs.
      std::vector<fs::path> old;
      for (const auto& e : fs::directory_iterator(env_.home())) old.push_back(e.path());
      for (const auto& f : old) fs::remove(f);
      fs::copy_file(sound, files_.path());
      damage.apply(files_.path());
      if (copy != kNone) fs::copy_file(sound, files_.bak());
      if (copy == kDamaged) damage.apply(files_.bak());
      // Taken after the damage and before Open, so that a single changed byte in either file shows
      // up in the comparisons below.
      const std::string before = ClientEnv::ReadFile(files_.path());
      const std::string copyBefore = ClientEnv::ReadFile(files_.bak());
      shown_.clear();

      const int opened = db_.Open(files_.path());
      const std::vector<std::string> aside = setAside();
      if (copy == kSound) {
        // The copy takes the damaged file's place and the open goes on.
        ASSERT_EQ(opened, 0);
        EXPECT_TRUE(shown_.empty());
        EXPECT_TRUE(db_.RestoredFromCopy());
        EXPECT_EQ(db_.RestoreReason().rfind(damage.shown, 0), 0u) << db_.RestoreReason();
        // A table message is known in full and must match in full. For a database error the prefix
        // has to do, as the rest comes from SQLite.
        if (damage.shown != "ErrorMessage:") {
          EXPECT_EQ(db_.RestoreReason(), damage.shown);
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(db_.RestoredAside(), aside[0]);
        EXPECT_EQ(ClientEnv::ReadFile(aside[0]), before) << "kept as it was found";
        RecordRows rows;
        // Finding all 3,001 recordings of that day proves that the restored database is complete
        // and can be queried through the same object that met the damage.
        EXPECT_EQ(db_.QueryRecords(Local(2024, 3, 5, 12, 0), rows), 0);
        EXPECT_EQ(rows.size(), 3001u);
        // The copy is refreshed from the sound database only.
        EXPECT_EQ(DbFiles::Scalar(files_.bak(), "SELECT count(*) FROM RecordTable"), "3001");
        EXPECT_EQ(DbFiles::Scalar(files_.bak(), "SELECT count(*) FROM LogTable"), "1");
      } else {
        EXPECT_EQ(opened, -1);
        EXPECT_FALSE(db_.RestoredFromCopy());
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].rfind(damage.shown, 0), 0u) << shown_[0];
        EXPECT_EQ(ClientEnv::ReadFile(files_.bak()), copyBefore) << "the copy is never written from a damaged file";
        EXPECT_NE(shown_[0].find(note), std::string::npos) << shown_[0];
        EXPECT_TRUE(aside.empty());
        EXPECT_EQ(ClientEnv::ReadFile(files_.path()), before) << "nothing changes without a sound copy";
        // Without a copy beforehand there must be none afterwards either, since one could have
        // been made from the damaged file alone.
        EXPECT_EQ(fs::exists(files_.bak()), copy == kDamaged);
      }
    }
  }
}

// Covers damage that appears after a successful start. BackupDatabase has to check the database
// before it replaces the copy, because the check made by Open is out of date by then.
TEST_F(DBManTest, ADatabaseDamagedWhileOpenNeverReplacesTheCopy) {
  ASSERT_EQ(DbFiles::Exec(files_.path(),
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3001) "
                          "INSERT INTO LogTable (type, log) SELECT 'SYSTEM', 'entry ' || i FROM n;"),
            "");
  ASSERT_EQ(db_.Open(files_.path()), 0);
  // Open has just made this copy from a sound file, so it serves as the reference for the
  // comparison after the failed backup.
  const std::string copy = ClientEnv::ReadFile(files_.bak());
  ASSERT_FALSE(copy.empty());
  DamageOnePage(files_.path());
  // A fresh connection reads the pages from the disk, as a later start would.
  db_.ReleaseThreadConnection();
  // The failed backup must leave the old copy unchanged, and the loop below makes sure that no
  // half-made .tmp file stays behind.
  EXPECT_FALSE(db_.BackupDatabase());
  EXPECT_EQ(ClientEnv::ReadFile(files_.bak()), copy);
  EXPECT_NE(viewer_.WaitForLine("fails its check", 5000), "");
  for (const auto& e : fs::directory_iterator(env_.home()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// A crash leaves the last commits in vyr.db-wal: the file alone lacks the
// table its journal creates, yet with the journal it is sound.
TEST_F(DBManTest, CommitsStillInTheJournalCount) {
  ASSERT_EQ(DbFiles::Exec(files_.path(), "DROP TABLE LogTable"), "");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(files_.path().c_str(), &writer), SQLITE_OK);
  // With automatic checkpoints switched off, the new table and its row stay in the -wal file and
  // are not moved into the database file.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE LogTable (autoId INTEGER PRIMARY KEY AUTOINCREMENT, user TEXT, type TEXT, "
                         "log TEXT, logDate INTEGER, logTime INTEGER);"
                         "INSERT INTO LogTable (log) VALUES ('only in the journal');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The files as the crash left them, while the writer still runs.
  const std::string crashed = env_.root() + "/crashed/vyr.db";
  fs::create_directories(fs::path(crashed).parent_path());
  fs::copy_file(files_.path(), crashed);
  // SQLite finds the journal by name, so it must be called like the copied database with -wal
  // added.
  fs::copy_file(files_.path() + "-wal", crashed + "-wal");
  // Closing the last connection moves the journal into the database and deletes it, so both files
  // had to be copied before this.
  sqlite3_close(writer);

  EXPECT_EQ(db_.Open(crashed), 0);
  EXPECT_TRUE(shown_.empty()) << shown_.front();
  db_.Close();
  EXPECT_EQ(DbFiles::Scalar(crashed, "SELECT log FROM LogTable"), "only in the journal");
}

TEST_F(DBManTest, GroupsAndDevices) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  GroupRow group;
  group.parentGroupId = 0;
  group.groupName = "Lobby 'east'";
  // AddGroup writes the new key into groupId, which the device below uses. The quotes in the name
  // show that texts are stored as they are and do not end the SQL statement.
  ASSERT_EQ(db_.AddGroup(group), 0);
  EXPECT_GT(group.groupId, 0);
  group.groupName = "Lobby";
  EXPECT_EQ(db_.UpdateGroup(group), 0);

  DeviceRow dev;
  dev.groupId = group.groupId;
  dev.deviceName = "Cam\t1 \"front\"";
  dev.deviceType = "ipcam";
  dev.subDeviceCount = 0;
  dev.deviceAddress = "o'brien.example";
  dev.devicePort = 554;
  dev.deviceUser = "admin";
  dev.devicePassword = kCanary;
  ASSERT_EQ(db_.AddDevice(dev), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT groupId FROM DeviceTable"), std::to_string(group.groupId));
  std::string stored = DbFiles::Scalar(files_.path(), "SELECT devicePassword FROM DeviceTable");
  // The stored password begins with a marker and not with the text that was given. ReadDeviceRow
  // turns it back, as the check against the canary further down shows.
  EXPECT_EQ(stored.rfind("vyrp1:", 0), 0u);

  DeviceRow other = dev;
  other.deviceAddress = "o'brien.example2";
  ASSERT_EQ(db_.AddDevice(other), 0);
  DeviceRow probe;
  probe.deviceAddress = "o'brien.example";
  EXPECT_EQ(db_.FindDeviceIdByAddress(probe), dev.deviceId);
  // This text must be compared as an address like any other and find nothing. Pasted into the
  // statement, it would match every device and return an id.
  probe.deviceAddress = "' OR '1'='1";
  EXPECT_EQ(db_.FindDeviceIdByAddress(probe), -1);

  // Changes five fields, of which name and port are expected to be written. Type, channel count
  // and group must keep their old values, so an update cannot move a device to another group.
  DeviceRow changed = dev;
  changed.deviceType = "nvr";
  changed.subDeviceCount = 9;
  changed.groupId = 77;
  changed.deviceName = "renamed";
  changed.devicePort = 8554;
  ASSERT_EQ(db_.UpdateDevice(changed), 0);

  sqlite3_stmt* stmt = nullptr;
  // Ordered by key, so the first row is the device that was added first and then updated.
  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM DeviceTable ORDER BY deviceId", -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  DeviceRow read;
  CDBMan::ReadDeviceRow(stmt, read);
  sqlite3_finalize(stmt);
  EXPECT_EQ(read.deviceId, dev.deviceId);
  EXPECT_EQ(read.deviceName, "renamed");
  EXPECT_EQ(read.devicePort, 8554);
  EXPECT_EQ(read.devicePassword, kCanary);
  EXPECT_EQ(read.deviceType, "ipcam");  // not written by an update
  EXPECT_EQ(read.subDeviceCount, 0);
  EXPECT_EQ(read.groupId, group.groupId);

  // Keys never come back.
  int last = other.deviceId;
  // Deletes the device with the highest key, the case in which SQLite would give the same key out
  // again if the table did not use AUTOINCREMENT. Deleting it a second time finds no row and
  // fails.
  ASSERT_EQ(db_.DeleteDevice(other), 0);
  EXPECT_EQ(db_.DeleteDevice(other), -1);
  DeviceRow again = dev;
  ASSERT_EQ(db_.AddDevice(again), 0);
  EXPECT_GT(again.deviceId, last);
  EXPECT_EQ(db_.DeleteGroup(group), 0);
  EXPECT_EQ(db_.UpdateGroup(group), -1);
}

// The password is inserted by plain SQL, without the marker. Reading has to return such a text
// unchanged, and the next update of that device stores it in the marked form.
TEST_F(DBManTest, ClearLegacyDevicePasswordIsReadThenProtected) {
  ASSERT_EQ(DbFiles::Exec(files_.path(), std::string("INSERT INTO DeviceTable (deviceAddress, devicePassword) "
                                                      "VALUES ('10.0.0.9', '") + kCanary + "')"),
            "");
  ASSERT_EQ(db_.Open(files_.path()), 0);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM DeviceTable", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  DeviceRow row;
  CDBMan::ReadDeviceRow(stmt, row);
  sqlite3_finalize(stmt);
  EXPECT_EQ(row.devicePassword, kCanary);
  ASSERT_EQ(db_.UpdateDevice(row), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT devicePassword FROM DeviceTable").rfind("vyrp1:", 0), 0u);
}

TEST_F(DBManTest, RecordingsOfADay) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  struct {
    const char* path;
    int channel;
    int64_t start, stop;
  } recs[] = {
      {"/r/today-0800.mp4", 1, Local(2024, 3, 5, 8, 0), Local(2024, 3, 5, 8, 10)},
      {"/r/over-midnight.mp4", 2, Local(2024, 3, 4, 23, 50), Local(2024, 3, 5, 0, 10)},
      {"/r/three-days.mp4", 1, Local(2024, 3, 3, 22, 0), Local(2024, 3, 5, 1, 0)},
      {"/r/yesterday.mp4", 1, Local(2024, 3, 4, 10, 0), Local(2024, 3, 4, 11, 0)},
  };
  for (const auto& r : recs) {
    RecordRow row;
    row.channel = r.channel;
    row.filePath = r.path;
    row.recordType = "manual";
    row.start = r.start;
    // The row is first added with a preliminary end and then gets its real one through the path,
    // the way a recording is written at its start and completed at its end.
    row.stop = r.start + 60;
    ASSERT_EQ(db_.AddRecord(row), 0);
    EXPECT_GT(row.autoId, 0);
    row.stop = r.stop;
    ASSERT_EQ(db_.UpdateRecordByPath(row), 0);
  }
  // Times are stored as whole numbers of the form HHMMSS, so ten minutes past midnight, 00:10:00,
  // loses its leading zeros and becomes 1000.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT stopTime FROM RecordTable WHERE filePath='/r/over-midnight.mp4'"),
            "1000");

  RecordRows rows(3);  // emptied first
  ASSERT_EQ(db_.QueryRecords(Local(2024, 3, 5, 12, 0), rows), 0);
  // The recording that began the evening before and ended on 5 March counts for this day. The one
  // begun on 3 March is not listed, although it also ended on 5 March.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].filePath, "/r/over-midnight.mp4");
  EXPECT_EQ(rows[0].start, Local(2024, 3, 4, 23, 50));
  EXPECT_EQ(rows[0].stop, Local(2024, 3, 5, 0, 10));
  // The query does not fill in the key, so a row obtained this way has to be updated by its path.
  EXPECT_EQ(rows[0].autoId, -1);
  EXPECT_EQ(rows[1].filePath, "/r/today-0800.mp4");

  // The recording across midnight belongs to channel 2 and drops out here, which leaves the one
  // from 08:00.
  ASSERT_EQ(db_.QueryChannelRecords(1, Local(2024, 3, 5, 0, 0), rows), 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].filePath, "/r/today-0800.mp4");
  // A day without recordings is a success with an empty list, unlike QueryLogs, which returns -1
  // when it finds nothing.
  ASSERT_EQ(db_.QueryRecords(Local(2024, 3, 6, 12, 0), rows), 0);
  EXPECT_TRUE(rows.empty());

  RecordRow missing;
  missing.filePath = "/r/none.mp4";
  EXPECT_EQ(db_.UpdateRecordByPath(missing), -1);
}

// The mark of a recording not yet finished: written with its row; a file
// made before the mark existed gets it at open, its rows each marked for one
// check. Put sets a row or adds it; Remove of a path without a row is no
// error; a transaction that fails leaves nothing behind.
TEST_F(DBManTest, ProvisionalMarksPutRemoveAndTransactions) {
  // Takes the column away to get the table layout from before the mark, so that Open has to add
  // it.
  ASSERT_EQ(DbFiles::Exec(files_.path(), "ALTER TABLE RecordTable DROP COLUMN provisional"), "");
  ASSERT_EQ(DbFiles::Exec(files_.path(), "INSERT INTO RecordTable(channel,filePath,startDate,startTime,stopDate,"
                                         "stopTime,recordType) VALUES(0,'/r/old.mp4',20240305,80000,20240305,81000,"
                                         "'schedule')"),
            "");
  ASSERT_EQ(db_.Open(files_.path()), 0);
  EXPECT_TRUE(db_.HasRecordMarks());
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT provisional FROM RecordTable WHERE filePath='/r/old.mp4'"), "1");

  RecordRow row;
  row.channel = 1;
  row.filePath = "/r/new.mp4";
  row.recordType = "manual";
  row.start = row.stop = Local(2024, 3, 5, 9, 0);
  row.provisional = true;
  ASSERT_EQ(db_.PutRecord(row), 0);  // added
  row.stop = Local(2024, 3, 5, 9, 1);
  row.provisional = false;
  ASSERT_EQ(db_.PutRecord(row), 0);  // set
  // One row shows that the second call changed the first row and added none. The end 09:01:00 is
  // stored as 90100, and the mark is back to 0.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) || ' ' || max(stopTime) || ' ' || max(provisional) "
                                           "FROM RecordTable WHERE filePath='/r/new.mp4'"),
            "1 90100 0");
  EXPECT_EQ(db_.RemoveRecordByPath("/r/none.mp4"), 0);
  EXPECT_EQ(db_.RemoveRecordByPath("/r/new.mp4"), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable"), "1");

  // The insert succeeds, but the function returns -1, and so the whole transaction must be undone:
  // the count stays at 1. Returning 0, as in the next call, keeps the row.
  EXPECT_EQ(db_.WriteTogether([&] {
    // A copy, because AddRecord writes the new key into the row it is given.
    RecordRow again = row;
    if (db_.AddRecord(again) != 0) return -1;
    return -1;  // something after it failed
  }), -1);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable"), "1");
  EXPECT_EQ(db_.WriteTogether([&] {
    RecordRow again = row;
    return db_.AddRecord(again);
  }), 0);
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT count(*) FROM RecordTable"), "2");
}

TEST_F(DBManTest, LocalDatesAcrossMidnightAndZeroDates) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  LogRow log;
  log.type = "ALARM";
  log.log = "cam Alarm";
  log.time = Local(2024, 7, 1, 0, 30);  // 22:30 UTC the day before
  ASSERT_EQ(db_.AddLog(log), 0);
  // Both parts are in local time: the date is 1 July although it is still 30 June in UTC, and
  // 00:30:00 is stored as 3000.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT logDate || ' ' || logTime FROM LogTable"), "20240701 3000");

  ASSERT_EQ(DbFiles::Exec(files_.path(), "INSERT INTO RecordTable (filePath, startDate, startTime, stopDate, stopTime) "
                                         "VALUES ('/zero.mp4', 0, 0, 0, 0)"),
            "");
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM RecordTable WHERE filePath='/zero.mp4'", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  RecordRows rows;
  EXPECT_EQ(CDBMan::ReadRecordRows(stmt, rows), 0);
  // Rewinds the statement so that it delivers its row again. The second call appends, which is why
  // two rows are expected.
  sqlite3_reset(stmt);
  EXPECT_EQ(CDBMan::ReadRecordRows(stmt, rows), 0);
  sqlite3_finalize(stmt);
  ASSERT_EQ(rows.size(), 2u);
  // A stored date of 0 means no time and must come back as 0, not as the result of converting a
  // year zero.
  EXPECT_EQ(rows[0].start, 0);
  EXPECT_EQ(rows[0].stop, 0);

  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM RecordTable WHERE 0", -1, &stmt, nullptr), SQLITE_OK);
  // A statement that delivers no row at all gives -1, which a caller can tell from an empty result
  // of a filter.
  EXPECT_EQ(CDBMan::ReadRecordRows(stmt, rows), -1);
  sqlite3_finalize(stmt);
}

TEST_F(DBManTest, SnapshotsListOnlyFilesThatExist) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  // Creates a folder whose name looks like a picture, so that a mere test for existence would let
  // it through.
  fs::create_directories(env_.root() + "/snaps/folder.jpg");
  ClientEnv::WriteFile(env_.root() + "/snaps/a.jpg", "jpg");
  const struct {
    int channel, sub;
    const char* name;
  } snaps[] = {{3, -1, "a.jpg"}, {3, -1, "gone.jpg"}, {3, 2, "a.jpg"}, {4, -1, "folder.jpg"}};
  for (const auto& s : snaps) {
    SnapRow row;
    row.channel = s.channel;
    row.subChannel = s.sub;
    row.filePath = env_.root() + "/snaps/" + s.name;
    row.time = Local(2024, 3, 5, 10, 0);
    ASSERT_EQ(db_.AddSnap(row), 0);
  }
  // The channel and a sub-channel share one text column. A sub-channel of -1 is left out and gives
  // 3, while 2 is added after a dot and gives 3.2.
  EXPECT_EQ(DbFiles::Scalar(files_.path(), "SELECT group_concat(deviceId, ',') FROM SnapTable"), "3,3,3.2,4");
  SnapRows rows(1);  // appended to
  EXPECT_EQ(db_.QuerySnaps("3", Local(2024, 3, 5, 23, 0), rows), 0);
  // One row was there before and a.jpg is added. gone.jpg has no file, and the picture of 3.2 does
  // not belong to 3, since the ids are compared as a whole.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].filePath, env_.root() + "/snaps/a.jpg");
  EXPECT_EQ(rows[1].time, Local(2024, 3, 5, 10, 0));
  EXPECT_EQ(rows[1].channel, -1);
  rows.clear();
  EXPECT_EQ(db_.QuerySnaps("4", Local(2024, 3, 5, 0, 0), rows), 0);  // a row was read; its file is a folder
  EXPECT_TRUE(rows.empty());
  // An empty id selects all devices. Of the four rows two have a real file, a.jpg under 3 and
  // again under 3.2.
  EXPECT_EQ(db_.QuerySnaps("", Local(2024, 3, 5, 0, 0), rows), 0);
  EXPECT_EQ(rows.size(), 2u);
  // No stored id equals this text, so no row is read and the result is -1, not 0 as for rows whose
  // files are missing.
  EXPECT_EQ(db_.QuerySnaps("3' OR '1'='1", Local(2024, 3, 5, 0, 0), rows), -1);
}

TEST_F(DBManTest, LogsInTimeOrderAndUsers) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  UserRows users(2);
  // An empty user table is a success, and the two rows already in the list are removed.
  EXPECT_EQ(db_.ReadUsers(users), 0);
  EXPECT_TRUE(users.empty());

  const struct {
    const char* type;
    int hour;
  } logs[] = {{"SYSTEM", 15}, {"ALARM", 9}, {"SYSTEM", 8}, {"SYSTEM' OR '1'='1", 7}};
  for (const auto& l : logs) {
    LogRow row;
    row.user = "admin";
    row.type = l.type;
    row.log = std::string(100 * 1024, 'L');  // long texts round trip
    row.time = Local(2024, 3, 5, l.hour, 0);
    ASSERT_EQ(db_.AddLog(row), 0);
  }
  LogRows rows;
  ASSERT_EQ(db_.QueryLogs("SYSTEM", Local(2024, 3, 5, 12, 0), rows), 0);
  // Added at 15:00 and then 08:00, but returned by time. The type that merely begins with SYSTEM
  // is not among them.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].time, Local(2024, 3, 5, 8, 0));
  EXPECT_EQ(rows[1].time, Local(2024, 3, 5, 15, 0));
  EXPECT_EQ(rows[0].log.size(), 100u * 1024);
  ASSERT_EQ(db_.QueryLogs("", Local(2024, 3, 5, 12, 0), rows), 0);
  // An empty type selects all four entries and appends them to the two already there. The entry
  // from 07:00 is the earliest, so it comes first among the new ones, at index 2.
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2].type, "SYSTEM' OR '1'='1");
  LogRows none(1);
  EXPECT_EQ(db_.QueryLogs("ALARM", Local(2024, 3, 6, 12, 0), none), -1);
  // When nothing is found, the list keeps what it held before the call.
  EXPECT_EQ(none.size(), 1u);

  UserRow u;
  // A control character and both kinds of quotes, to show that a name survives storing and reading
  // and can still be used to update and delete.
  u.user = "op\x01\"'";
  u.password = "p";
  u.auth = "Auth.Audio,";
  ASSERT_EQ(db_.AddUser(u), 0);
  UserRow v = u;
  v.user = "second";
  ASSERT_EQ(db_.AddUser(v), 0);
  ASSERT_EQ(db_.ReadUsers(users), 0);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].user, u.user);
  u.auth = "";
  EXPECT_EQ(db_.UpdateUser(u), 0);
  EXPECT_EQ(db_.DeleteUser("OP\x01\"'"), -1);  // names match exactly
  EXPECT_EQ(db_.DeleteUser(u.user), 0);
  EXPECT_EQ(db_.DeleteUser(u.user), -1);
  ASSERT_EQ(db_.ReadUsers(users), 0);
  EXPECT_EQ(users.size(), 1u);
}

// The fixture does not open the database, so these calls run without a connection. They must
// return -1 or null and leave a trace line.
TEST_F(DBManTest, ClosedDatabaseFailsWithoutHarm) {
  GroupRow g;
  g.groupName = "x";
  EXPECT_EQ(db_.AddGroup(g), -1);  // not open
  EXPECT_EQ(db_.GetLastAutoId(), -1);
  EXPECT_EQ(db_.Connection(), nullptr);
  RecordRows rows;
  EXPECT_EQ(db_.QueryRecords(Local(2024, 3, 5, 0, 0), rows), -1);
  EXPECT_NE(viewer_.WaitForLine("err:[", 5000), "");
}

// Runs body in a child process as an ordinary user (nobody, where the test
// runs as root, who may write read-only files): "" or what went wrong.
std::string AsOrdinaryUser(const std::string& tree, const std::function<std::string()>& body) {
  // The customary id of the user and group nobody on Linux.
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root) {
    // Changing permissions takes ownership, and the body calls chmod on these files, so the whole
    // tree is handed over. lchown changes a symbolic link itself and not the file it points to.
    for (const auto& entry : fs::recursive_directory_iterator(tree)) lchown(entry.path().c_str(), kNobody, kNobody);
    lchown(tree.c_str(), kNobody, kNobody);
  }
  int fds[2];
  if (pipe(fds) != 0) return "pipe";
  // The switch of user happens in a child because a process cannot take it back. A failed EXPECT
  // there would not be counted by the parent, which is why the result travels as text through the
  // pipe.
  const pid_t pid = fork();
  if (pid < 0) return "fork";
  if (pid == 0) {
    close(fds[0]);
    std::string result = "could not become an ordinary user";
    // The order matters: once the user id has changed, the process may no longer change its
    // groups.
    if (!root || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0)) result = body();
    if (!result.empty() && write(fds[1], result.data(), result.size()) < 0) _exit(2);
    // Leaves without running the destructors and exit handlers inherited from the parent, which
    // would clean up things the parent still uses.
    _exit(0);
  }
  // As long as the parent holds a writing end itself, its read below would never reach the end of
  // the data.
  close(fds[1]);
  std::string result;
  char buf[512];
  // Reads until the child closes its end and only then waits for it. The other way round, a long
  // text could fill the pipe and leave both processes waiting for each other.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the child did not end cleanly)";
  if (root) {
    for (const auto& entry : fs::recursive_directory_iterator(tree)) lchown(entry.path().c_str(), 0, 0);
    lchown(tree.c_str(), 0, 0);
  }
  return result;
}

// A program folder or database the user cannot write: the database opens
// read-only, reads as usual and refuses every change; one whose journal
// holds commits that cannot be read from its folder is refused, saying why.
TEST_F(DBManTest, ReadOnlyDatabaseOpensReadOnlyOrSaysWhyNot) {
  ASSERT_EQ(db_.Open(files_.path()), 0);
  UserRow op;
  op.user = "op";
  op.password = "p";
  ASSERT_EQ(db_.AddUser(op), 0);
  ASSERT_TRUE(db_.BackupDatabase());
  // Closed before the fork, since an SQLite connection must not be carried into a child process.
  // The child opens the files with an object of its own.
  db_.Close();
  const std::string home = env_.home(), frozen = env_.root() + "/frozen";
  ASSERT_TRUE(fs::create_directory(frozen));
  const std::string failures = AsOrdinaryUser(env_.root(), [&] {
    std::string out;
    // Collects the failed checks in one text for the parent, so that a first failure does not hide
    // the others.
    auto expect = [&out](bool ok, const std::string& what) {
      if (!ok) out += what + "; ";
    };
    GroupRow g;
    g.groupName = "x";
    UserRows users;
    CDBMan db;
    std::vector<std::string> shown;
    db.SetMessageBox([&shown](const std::string& text) { shown.push_back(text); });
    const std::string bak = files_.path() + ".bak";
    // If this time stays the same, opening read-only has not rewritten the copy.
    const auto bakTime = fs::last_write_time(bak);

    // The folder read-only (no -wal, no -shm can be made), then the file alone.
    for (const bool folder : {true, false}) {
      const std::string kind = folder ? "read-only folder: " : "read-only file: ";
      // The file is read-only in both rounds. The first round also locks the folder, where SQLite
      // cannot create the files it keeps beside a database in WAL mode.
      chmod(files_.path().c_str(), 0400);
      if (folder) chmod(home.c_str(), 0500);
      expect(db.Open(files_.path()) == 0, kind + "does not open");
      expect(db.IsReadOnly(), kind + "not marked read-only");
      expect(db.ReadUsers(users) == 0 && !users.empty(), kind + "users not read");
      expect(db.AddGroup(g) == -1, kind + "a change was accepted");
      expect(shown.empty(), kind + "a message was shown");
      db.Close();
      // Gives the rights back before the next round, which expects a folder it can write to.
      chmod(home.c_str(), 0700);
      chmod(files_.path().c_str(), 0600);
      expect(fs::last_write_time(bak) == bakTime, kind + "the copy was refreshed");
    }

    // Commits still in the -wal, in a folder that cannot be written.
    sqlite3* raw = nullptr;
    sqlite3_open(files_.path().c_str(), &raw);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                      "INSERT INTO GroupTable (groupName, parentGroupId) VALUES ('late', 0)",
                 nullptr, nullptr, nullptr);
    std::error_code ec;
    fs::copy_file(files_.path(), frozen + "/vyr.db", ec);
    fs::copy_file(files_.path() + "-wal", frozen + "/vyr.db-wal", ec);
    // Both files were copied before this, because closing the last connection would move the late
    // commit into the database and remove the journal.
    sqlite3_close(raw);
    expect(!ec, "no journal to copy");
    // Locked after the copies are in place. SQLite normally needs a -shm file beside a journal to
    // read it and cannot create one here, so Open has to refuse and name the journal; opening
    // without it would silently lack the last commit.
    chmod(frozen.c_str(), 0500);
    expect(db.Open(frozen + "/vyr.db") == -1, "opened without the commits of its journal");
    expect(shown.size() == 1 && shown[0].find("vyr.db-wal") != std::string::npos,
           "the message does not name the journal");
    // Makes the folder writable again, so that its files can be removed after the test.
    chmod(frozen.c_str(), 0700);
    return out;
  });
  EXPECT_EQ(failures, "");
}

}  // namespace
