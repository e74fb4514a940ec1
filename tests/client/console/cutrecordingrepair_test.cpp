// The repair at start on a real database: what it takes for a cut file
// (the writer's marker "QIVX", no writer's lock), what it leaves (a file
// being written, a missing one, a finished row), and the rows it sets to
// what the files hold: those whose recording never wrote its end. The files
// are the boxes the writer lays down; the rebuild itself is the library's
// (its own tests, and the program test that kills Vyr while it records).
#include "CutRecordingRepair.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DBMan.h"
#include "RecordRowKeeper.h"
#include "client/support/client_env.h"
#include "client/support/db_fixture.h"
#include "support/scoped_tz.h"
#include "support/wait.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

Bytes Box(const char* type, const Bytes& body) {
  Bytes b;
  Put32(b, static_cast<uint32_t>(body.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// ftyp, the marker, an mdat with some bytes; a finished file also has its
// moov with an mvhd of version 0 (or 1) telling its length.
Bytes Recording(const char* marker, int64_t durationMs = -1, int mvhdVersion = 0) {
  Bytes file = Box("ftyp", Bytes{'i', 's', 'o', 'm', 0, 0, 2, 0});
  const Bytes markerBody(16, 0);
  Bytes m = Box(marker, markerBody);
  file.insert(file.end(), m.begin(), m.end());
  Bytes media = Box("mdat", Bytes(64, 0x55));
  if (durationMs < 0) {
    std::fill(media.begin(), media.begin() + 4, 0);  // the size a cut file keeps
  }
  file.insert(file.end(), media.begin(), media.end());
  if (durationMs >= 0) {
    Bytes mvhd;
    mvhd.push_back(static_cast<uint8_t>(mvhdVersion));
    mvhd.insert(mvhd.end(), 3, 0);
    if (mvhdVersion == 1) {
      mvhd.insert(mvhd.end(), 16, 0);  // created, modified
      Put32(mvhd, 90000);
      Put32(mvhd, static_cast<uint32_t>((durationMs * 90) >> 32));
      Put32(mvhd, static_cast<uint32_t>(durationMs * 90));
    } else {
      mvhd.insert(mvhd.end(), 8, 0);
      Put32(mvhd, 1000);
      Put32(mvhd, static_cast<uint32_t>(durationMs));
    }
    mvhd.insert(mvhd.end(), 80, 0);
    Bytes moov = Box("moov", Box("mvhd", mvhd));
    file.insert(file.end(), moov.begin(), moov.end());
  }
  return file;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

using State = CutRecordingRepair::FileState;

TEST(CutRecordingRepair, FileStatesAndLengths) {
  ClientEnv env;
  const std::string dir = env.root();
  Write(dir + "/cut.mp4", Recording("QIVX"));
  Write(dir + "/done.mp4", Recording("QIVK", 65720));
  Write(dir + "/long.mp4", Recording("QIVR", 5'000'000'123, 1));
  Write(dir + "/plain.mp4", Bytes{0, 0, 0, 8, 'f', 'r', 'e', 'e'});
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/none.mp4"), State::kMissing);
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/cut.mp4"), State::kCut);
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/done.mp4"), State::kFinished);
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/plain.mp4"), State::kFinished);
  EXPECT_EQ(CutRecordingRepair::DurationMs(dir + "/done.mp4"), 65720);
  EXPECT_EQ(CutRecordingRepair::DurationMs(dir + "/long.mp4"), 5'000'000'123);
  EXPECT_EQ(CutRecordingRepair::DurationMs(dir + "/cut.mp4"), -1);
  EXPECT_EQ(CutRecordingRepair::DurationMs(dir + "/none.mp4"), -1);

  // A writer holds its file's lock for as long as it writes.
  const int writer = open((dir + "/cut.mp4").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/cut.mp4"), State::kBeingWritten);
  close(writer);
  EXPECT_EQ(CutRecordingRepair::StateOf(dir + "/cut.mp4"), State::kCut);
}

// A program folder with its database open.
class CutRecordingRepairDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.MakeDatabase());
    ASSERT_EQ(db_.Open(files_.path()), 0);
  }
  ClientEnv env_;
  DbFiles files_{env_};
  CDBMan db_;
  const std::string dir_ = env_.root();
};

TEST_F(CutRecordingRepairDb, RepairsCutFilesInTheBackgroundAndSetsTheirRows) {
  const int64_t t0 = 1'700'000'000;
  struct Case {
    std::string name;
    Bytes bytes;
    int64_t stop;  // as stored before the repair
    bool provisional;
  };
  const std::vector<Case> cases = {
      {"cut", Recording("QIVX"), t0 + 10, true},                   // repaired: 42.4 s
      {"written", Recording("QIVX"), t0 + 10, true},               // its writer holds it: left
      {"provisional", Recording("QIVK", 30200), t0 + 60, true},    // its end never written: 30 s
      {"finished", Recording("QIVK", 30200), t0 + 31, false},      // already right
      {"minute", Recording("QIVK", 60000), t0 + 60, false},        // a finished minute is not read again
      {"gone", Bytes{}, t0 + 60, true},                            // no file, folder not laid out: left
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.name + ".mp4";
    if (!c.bytes.empty()) Write(path, c.bytes);
    RecordRow row;
    row.channel = 0;
    row.filePath = path;
    row.recordType = "schedule";
    row.start = t0;
    row.stop = c.stop;
    row.provisional = c.provisional;
    ASSERT_EQ(db_.AddRecord(row), 0);
  }
  const int writer = open((dir_ + "/written.mp4").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);

  std::mutex lock;
  std::vector<std::string> repaired;
  std::vector<std::pair<int, int>> progress;
  RecordRowKeeper rows(&db_);
  CutRecordingRepair repair(
      &db_, rows,
      [&](const std::string& path) {
        std::lock_guard<std::mutex> hold(lock);
        repaired.push_back(path);
        Write(path, Recording("QIVR", 42400));  // what a rebuild leaves
        return 0;
      },
      [&](int done, int total) {
        std::lock_guard<std::mutex> hold(lock);
        progress.emplace_back(done, total);
      });
  repair.Start();
  repair.Wait();
  close(writer);

  EXPECT_EQ(repaired, std::vector<std::string>{dir_ + "/cut.mp4"});
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
  RecordRows stored;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM RecordTable", -1, &stmt, nullptr), SQLITE_OK);
  CDBMan::ReadRecordRows(stmt, stored);
  sqlite3_finalize(stmt);
  auto length = [&](const std::string& name) -> int64_t {
    for (const RecordRow& r : stored) {
      if (r.filePath == dir_ + "/" + name + ".mp4") return r.stop - r.start;
    }
    return -1;
  };
  EXPECT_EQ(length("cut"), 42);
  EXPECT_EQ(length("written"), 10);
  EXPECT_EQ(length("provisional"), 30);
  EXPECT_EQ(length("finished"), 31);
  EXPECT_EQ(length("minute"), 60);
  EXPECT_EQ(length("gone"), 60);
  for (const RecordRow& r : stored) {
    const bool left = r.filePath == dir_ + "/written.mp4" || r.filePath == dir_ + "/gone.mp4";
    EXPECT_EQ(r.provisional, left) << r.filePath;
  }
}

// A record drive that comes back brings the files cut when it went: a start
// while a pass runs asks one more pass, which sees rows added meanwhile; a
// start after the work is done runs it again.
TEST_F(CutRecordingRepairDb, AStartDuringAPassLooksOnceMoreAndAStartAfterItAgain) {
  auto addCut = [&](const std::string& name) {
    RecordRow row;
    row.channel = 0;
    row.filePath = dir_ + "/" + name + ".mp4";
    row.recordType = "manual";
    row.start = 1'700'000'000;
    row.stop = row.start + 60;
    row.provisional = true;  // killed while it recorded
    Write(row.filePath, Recording("QIVX"));
    return db_.AddRecord(row);
  };
  ASSERT_EQ(addCut("first"), 0);

  std::mutex lock;
  std::condition_variable changed;
  bool inFirst = false, letGo = false;
  std::vector<std::string> repaired;
  RecordRowKeeper rows(&db_);
  CutRecordingRepair repair(&db_, rows, [&](const std::string& path) {
    std::unique_lock<std::mutex> hold(lock);
    repaired.push_back(path.substr(dir_.size() + 1));
    inFirst = true;
    changed.notify_all();
    changed.wait(hold, [&] { return letGo; });
    Write(path, Recording("QIVR", 20000));
    return 0;
  }, nullptr);
  repair.Start();
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return inFirst; });
  }
  ASSERT_EQ(addCut("second"), 0);  // its drive is back while the first pass runs
  repair.Start();
  repair.Start();  // asks no third pass
  {
    std::lock_guard<std::mutex> hold(lock);
    letGo = true;
  }
  changed.notify_all();
  repair.Wait();
  EXPECT_EQ(repaired, (std::vector<std::string>{"first.mp4", "second.mp4"}));

  ASSERT_EQ(addCut("third"), 0);
  repair.Start();
  repair.Wait();
  EXPECT_EQ(repaired, (std::vector<std::string>{"first.mp4", "second.mp4", "third.mp4"}));
}

// The files are the truth: a walk of the record folders' dated folders
// gives a row to each file without one (from its name and its index), sets
// each provisional row to its file, removes the rows whose files are gone
// from a folder that is there, and leaves finished rows, files a writer or
// the keeper holds, and the rows of a folder that is away.
TEST_F(CutRecordingRepairDb, TheRecordFoldersFilesAreMatchedToTheirRows) {
  ScopedTz tz("UTC");
  namespace fs = std::filesystem;
  const std::string root = env_.drive('D') + "/Record", away = env_.drive('E') + "/Record";
  const std::string day = root + "/2023.11.14/Q03";
  fs::create_directories(day);
  const int64_t t0 = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  auto name = [&](int second, const char* kind) {
    char text[96];
    std::snprintf(text, sizeof text, "/Q03_2023.11.14 22_13_%02d_%s.mp4", second, kind);
    return day + text;
  };
  struct Case {
    std::string path;
    Bytes bytes;     // empty: no file
    int64_t stop;    // the row's stop before; -1: no row
    bool provisional;
    int64_t wantLength;  // after; -1: no row
  };
  const std::vector<Case> cases = {
      {name(20, "schedule"), Recording("QIVK", 42400), -1, false, 42},    // no row: one from the file
      {name(21, "manual"), Recording("QIVX"), -1, false, 17},             // cut, no row: rebuilt first
      {name(22, "motionAlarm"), Recording("QIVK", 50000), t0 + 2 + 10, true, 50},  // shorter than its file
      {name(23, "ioAlarm"), Recording("QIVK", 5000), t0 + 3 + 59, true, 5},        // longer than its file
      {name(24, "schedule"), Recording("QIVK", 30000), t0 + 4 + 60, false, 60},    // finished: not read again
      {name(25, "schedule"), Bytes{}, t0 + 5 + 60, false, -1},           // its file is gone: the row goes
      {name(26, "schedule"), Recording("QIVX"), -1, false, -1},           // a writer holds it: left
      {name(27, "schedule"), Recording("QIVK", 9000), -1, false, -1},     // the keeper has it in hand
      {day + "/notes.txt", Recording("QIVK", 9000), -1, false, -1},       // not a recording's name
      {away + "/2023.11.14/Q03/Q03_2023.11.14 22_13_28_schedule.mp4", Bytes{}, t0 + 8 + 60, false, 60},  // drive away
  };
  for (const Case& c : cases) {
    if (!c.bytes.empty()) Write(c.path, c.bytes);
    if (c.stop < 0) continue;
    RecordRow row;
    ASSERT_TRUE(CutRecordingRepair::RowFromFileName(c.path.substr(c.path.rfind('/') + 1), &row)) << c.path;
    row.filePath = c.path;
    row.stop = c.stop;
    row.provisional = c.provisional;
    ASSERT_EQ(db_.AddRecord(row), 0);
  }
  const int writer = open(cases[6].path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);

  RecordRowKeeper rows(&db_);
  RecordRow expected;
  expected.filePath = cases[7].path;
  rows.Expect(expected);
  std::vector<std::string> repaired;
  CutRecordingRepair repair(&db_, rows, [&](const std::string& path) {
    repaired.push_back(path);
    Write(path, Recording("QIVR", 17000));
    return 0;
  }, nullptr);
  const uint64_t copies = db_.BackupCount();
  repair.Start({root, away});
  repair.Wait();
  close(writer);
  EXPECT_EQ(repaired, std::vector<std::string>{cases[1].path});
  EXPECT_EQ(db_.BackupCount(), copies + 1) << "a copy before the rebuild";

  RecordRows stored;
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_.Connection(), "SELECT * FROM RecordTable", -1, &stmt, nullptr), SQLITE_OK);
  CDBMan::ReadRecordRows(stmt, stored);
  sqlite3_finalize(stmt);
  for (const Case& c : cases) {
    const RecordRow* found = nullptr;
    for (const RecordRow& r : stored) {
      if (r.filePath == c.path) found = &r;
    }
    if (c.wantLength < 0) {
      EXPECT_EQ(found, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(found->stop - found->start, c.wantLength) << c.path;
    EXPECT_EQ(found->channel, 2) << c.path;
    EXPECT_FALSE(found->provisional && c.path.find(away) != 0) << c.path;
  }
  // Taken from the name: the start, the pane and the kind.
  for (const RecordRow& r : stored) {
    if (r.filePath == cases[0].path) {
      EXPECT_EQ(r.start, t0);
      EXPECT_EQ(r.recordType, "schedule");
    }
    if (r.filePath == cases[1].path) {
      EXPECT_EQ(r.recordType, "manual");
    }
  }
  EXPECT_EQ(stored.size(), 6u);
}

TEST(CutRecordingRepairNames, RecordingNamesAndTheirFolders) {
  ScopedTz tz("UTC");
  RecordRow row;
  ASSERT_TRUE(CutRecordingRepair::RowFromFileName("Q12_2023.11.14 22_13_20(3)_ioAlarm.mp4", &row));
  EXPECT_EQ(row.channel, 11);
  EXPECT_EQ(row.start, 1'700'000'000);
  EXPECT_EQ(row.recordType, "ioAlarm");
  for (const char* bad : {"Q12_2023.11.14 22_13_20_other.mp4", "Q12_2023.11.14 22_13_20_schedule.avi",
                          "Q12_2023.11.14 22_13_schedule.mp4", "X12_2023.11.14 22_13_20_schedule.mp4",
                          "Q12_2023.11.14 22_13_20()_schedule.mp4", "Q12_2023.11.14 22_13_20_schedule.mp4.tmp"})
    EXPECT_FALSE(CutRecordingRepair::RowFromFileName(bad, &row)) << bad;
  EXPECT_EQ(CutRecordingRepair::RecordFolderOf("/d/Record/2023.11.14/Q12/Q12_x.mp4"), "/d/Record");
  EXPECT_EQ(CutRecordingRepair::RecordFolderOf("/d/Record/x/Q12/Q12_x.mp4"), "");
  EXPECT_EQ(CutRecordingRepair::RecordFolderOf("/rec/a.mp4"), "");
}

}  // namespace
