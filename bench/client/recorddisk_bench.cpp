// The record disk checker's removal: 200 MiB freed over 10,000 recordings
// (rows and files in autoId order), against `rm -f` of the same files; and
// the longest wait of the UI thread on the record-table lock while the
// worker deletes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "DBMan.h"
#include "RecordDiskChecker.h"
#include "RecordRowKeeper.h"
#include "platform/drives.h"
#include "platform/spawn.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 10000;
// 9,999 files make 209,699,028 bytes, just short of 200 MiB (209,715,200); the 10,000th brings
// 209,720,000. Freeing 200 MiB thus takes the whole set, and the lock benchmark ends only once no
// file is left.
constexpr off_t kFileBytes = 20972;  // 10,000 of them pass 200 MiB with the last one

// Drive and path are ignored and the figures are fixed, so space freed by the deletions never
// shows here and the shortage lasts as long as this source is set.
bool ShortOfSpace(char, const std::string&, uint64_t* a, uint64_t* t, uint64_t* f) {
  *a = *f = 100ull << 20;  // below the 200 MB reserve: removal wanted everywhere
  *t = 100000ull << 20;
  return true;
}

struct World {
  std::string root, drive, db;
  std::vector<std::string> files;
};

World MakeWorld() {
  World w;
  std::string tmpl = vyrtest::TempTemplate("vyr-recorddisk-bench");
  w.root = mkdtemp(tmpl.data());
  w.drive = w.root + "/driveD";
  w.db = w.root + "/vyr.db";
  setenv("VYR_HOME", w.root.c_str(), 1);
  platform::SetDriveTable({{'C', "/"}, {'D', w.drive}});
  platform::SetDriveSpaceSource(ShortOfSpace);
  CDBMan::CreateEmptyDatabase(w.db);
  sqlite3* db = nullptr;
  sqlite3_open(w.db.c_str(), &db);
  // One transaction around all the inserts spares a commit, with its disk sync, for each of the
  // 10,000 rows.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO RecordTable (filePath, recordType) VALUES (?, 'schedule')", -1, &ins, nullptr);
  for (int i = 0; i < kFiles; ++i) {
    // A thousand files go into each of ten day folders: i = 3500 gives 2024.01.13/Q01/f3500.mp4.
    // Rows are inserted in the same order, so the lowest ids belong to the earliest days.
    const std::string dir = w.drive + "/Record/2024.01." + std::to_string(10 + i / 1000) + "/Q01";
    fs::create_directories(dir);
    const std::string path = dir + "/f" + std::to_string(i) + ".mp4";
    // ftruncate sets the length without writing data, which keeps the set-up quick; on file
    // systems with holes the files take hardly any blocks.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) {
      if (::ftruncate(fd, kFileBytes) != 0) std::abort();
      ::close(fd);
    }
    w.files.push_back(path);
    sqlite3_bind_text(ins, 1, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  // The statement must be finalized before the close below: sqlite3_close refuses a connection
  // that still has one.
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return w;
}

// Call it after the database is closed, since the database file lies under the root. The error
// code keeps a failed delete from throwing.
void Clean(const World& w) {
  platform::SetDriveSpaceSource(nullptr);
  platform::SetDriveTable({});
  std::error_code ec;
  fs::remove_all(w.root, ec);
}

// Run this after the checker's removal: it puts the deleted files back, empty, before the clock
// starts. The time covers starting rm and waiting for its exit, not only the unlinking.
double RmSeconds(const World& w) {
  std::vector<std::string> argv{"rm", "-f"};
  for (const std::string& f : w.files) {
    const int fd = ::open(f.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
    argv.push_back(f);
  }
  const auto start = Clock::now();
  platform::SpawnOptions options;
  options.wait = true;
  platform::Spawn(argv, options);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The checker on the world's database, recording to drive D.
void UseWorld(const World& w, CDBMan& db, RecordRowKeeper& rows, RecordDiskChecker& checker) {
  db.Open(w.db);
  rows.SetDatabase(&db);
  checker.SetDatabase(&db);
  checker.SetRecordRows(&rows);
  checker.settings.diskConfig = "C0D1";
  checker.settings.disk = "D";
}

void BM_Free200MiBOver10000Files(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World w = MakeWorld();
    CDBMan db;
    RecordRowKeeper rows;
    RecordDiskChecker checker;
    UseWorld(w, db, rows, checker);
    state.ResumeTiming();
    const auto start = Clock::now();
    // Called directly on this thread, with no worker started, so the elapsed time is the removal's
    // own. A ratio of 1.5 below means it took half as long again as rm.
    checker.RemoveOldestRecord('D');
    const double ours = std::chrono::duration<double>(Clock::now() - start).count();
    state.PauseTiming();
    const double rm = RmSeconds(w);
    state.counters["removal_s"] = ours;
    state.counters["rm_f_s"] = rm;
    state.counters["ratio_vs_rm"] = rm > 0 ? ours / rm : 0;
    rows.Stop();
    db.Close();
    Clean(w);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Free200MiBOver10000Files)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UiWaitOnTheRecordTableLock(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    World w = MakeWorld();
    CDBMan db;
    RecordRowKeeper rows;
    RecordDiskChecker checker;
    UseWorld(w, db, rows, checker);
    // The worker is started outside the timed part. It must be stopped before the database closes
    // and the folder goes, hence the order at the end.
    checker.Start();
    state.ResumeTiming();
    checker.CheckDiskSpace();  // asks the worker for a removal
    double longestMs = 0;
    int waits = 0;
    // The UI thread's side: it takes the lock about every millisecond (its own
    // RecordTable work) and runs the one-second check's look-up.
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto before = Clock::now();
      {
        // The clock is read once the lock is held, so only the wait counts. The guard's scope ends
        // before the look-up, whose own time stays out of longestMs.
        std::lock_guard<std::recursive_mutex> lock(checker.RecordTableLock());
        longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
      ++waits;
      char drive = 0;
      // No file left means the worker is through with the whole set, so the samples span the
      // entire removal.
      if (checker.GetOldestVideoFileDisk(&drive) == kOldestNoFile) break;
    }
    state.PauseTiming();
    checker.Stop();
    state.counters["longest_ui_wait_ms"] = longestMs;
    state.counters["ui_lookups"] = waits;
    rows.Stop();
    db.Close();
    Clean(w);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UiWaitOnTheRecordTableLock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
