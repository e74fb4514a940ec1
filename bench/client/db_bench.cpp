// The database: recording rows written one by one as the camera items do,
// one day's query over 200,000 rows with and without the shipped
// (startDate, channel) index, the backup copy of that file, and a password
// check.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "DBMan.h"
#include "PasswordHash.h"
#include "support/temp_dir.h"

namespace {

// Measures CDBMan against real SQLite files, plus the cost of verifying a password. Each database
// benchmark works in its own temporary directory, which it deletes after closing the database. The
// query and backup cases first have FilledDatabase load the rows through raw SQLite calls and
// close that connection, and only then open the file through CDBMan, so the filling stays outside
// the timed loops.
constexpr int kRows = 200000;
constexpr int64_t kFirstDay = 1704067200;  // 2024-01-01

std::string TempHome() {
  std::string tmpl = vyrtest::TempTemplate("vyr-db-bench");
  // mkdtemp rewrites the template in place, hence the mutable string; the caller has to remove the
  // directory.
  std::string dir = mkdtemp(tmpl.data());
  setenv("VYR_HOME", dir.c_str(), 1);
  return dir;
}

// A database of kRows recordings over 200 days, 16 channels, written in one
// transaction (setting up, not measured).
std::string FilledDatabase(bool withIndex) {
  std::string dir = TempHome();
  std::string path = dir + "/vyr.db";
  if (CDBMan::CreateEmptyDatabase(path) != 0) return "";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO RecordTable (channel, filePath, recordType, startDate, startTime, stopDate, "
                     "stopTime) VALUES (?, ?, 'schedule', ?, ?, ?, ?)",
                     -1, &ins, nullptr);
  for (int i = 0; i < kRows; ++i) {
    // Rows lie 86.4 seconds apart, 1,000 to a day: row 1 is 86 s after kFirstDay and row 1000
    // exactly one day after. The product reaches about 3.5e12, so the 64-bit cast must come before
    // the multiplication.
    time_t t = kFirstDay + static_cast<int64_t>(i) * 86400 * 200 / kRows;
    struct tm tm {};
    localtime_r(&t, &tm);
    // Dates and times are stored as decimal digits in local time: 10 April 2024 becomes 20240410,
    // and 13:05:09 becomes 130509.
    int date = (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
    int clock = tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
    std::string file = "/rec/" + std::to_string(i) + ".mp4";
    sqlite3_bind_int(ins, 1, i % 16);
    sqlite3_bind_text(ins, 2, file.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(ins, 3, date);
    sqlite3_bind_int(ins, 4, clock);
    sqlite3_bind_int(ins, 5, date);
    sqlite3_bind_int(ins, 6, clock);
    sqlite3_step(ins);
    // A stepped statement must be reset before it can take new bindings for the next row.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Dropping the index after the load leaves both variants with the same rows, so the query
  // timings differ by the index alone.
  if (!withIndex) sqlite3_exec(db, "DROP INDEX RecordTable_startDate_channel", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

void BM_AddAndUpdateRecord(benchmark::State& state) {
  std::string dir = TempHome();
  std::string path = dir + "/vyr.db";
  CDBMan::CreateEmptyDatabase(path);
  CDBMan db;
  if (db.Open(path) != 0) state.SkipWithError("open failed");
  int i = 0;
  for (auto _ : state) {
    RecordRow row;
    row.channel = i % 16;
    row.filePath = "/rec/" + std::to_string(i++) + ".mp4";
    row.recordType = "manual";
    row.start = kFirstDay + i;
    row.stop = row.start + 60;
    db.AddRecord(row);
    // The stop time moves from 60 to 660 seconds after the start; the path is new in each
    // iteration, so it identifies the row just added.
    row.stop += 600;
    db.UpdateRecordByPath(row);
  }
  // One iteration is an insert plus an update, so this rate counts such pairs.
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  db.Close();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AddAndUpdateRecord)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void QueryDay(benchmark::State& state, bool withIndex) {
  std::string path = FilledDatabase(withIndex);
  CDBMan db;
  if (path.empty() || db.Open(path) != 0) state.SkipWithError("no database");
  RecordRows rows;
  // Noon UTC on day 100, 10 April 2024, falls well inside the 200 filled days; a full day there
  // holds about 1,000 rows.
  for (auto _ : state) db.QueryRecords(kFirstDay + 100 * 86400 + 43200, rows);
  state.counters["rows"] = static_cast<double>(rows.size());
  db.Close();
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
void BM_QueryRecordsIndexed(benchmark::State& state) { QueryDay(state, true); }
void BM_QueryRecordsNoIndex(benchmark::State& state) { QueryDay(state, false); }
BENCHMARK(BM_QueryRecordsIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryRecordsNoIndex)->Unit(benchmark::kMillisecond);

void BM_BackupDatabase200k(benchmark::State& state) {
  std::string path = FilledDatabase(true);
  CDBMan db;
  if (path.empty() || db.Open(path) != 0) state.SkipWithError("no database");
  for (auto _ : state) db.BackupDatabase();
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
  db.Close();
  std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}
BENCHMARK(BM_BackupDatabase200k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PasswordCheck(benchmark::State& state) {
  // Hashing once outside the loop leaves only the verification of a matching password in the
  // timing.
  std::string stored = HashPassword("operator password");
  for (auto _ : state) benchmark::DoNotOptimize(VerifyPassword("operator password", stored));
}
BENCHMARK(BM_PasswordCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
