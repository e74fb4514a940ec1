// 10,000 small inserts through the SQL worker, one commit each and batched by
// a 50 ms transaction timeout, against direct sqlite3 calls in one
// transaction on the same kind of file; prints the rates and the ratios.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "sqlasync.h"

namespace {

// Every variant works on a new database file, creates the table before its clock starts and
// deletes the file at the end, so the times compare the inserts and their commits. The worker
// variants first queue all statements, then take the answers from the same queue, one Drain per
// statement. Their clock stops after the worker is destroyed, so that a batch still open is paid
// for too.
constexpr int kInserts = 10000;

// Process id and tag keep parallel runs and the three variants apart. A leftover file is removed
// first, as CREATE TABLE would fail on an existing table.
std::string FreshPath(const char* tag) {
  auto path = std::filesystem::temp_directory_path() /
              ("vumo_sqlasync_bench_" + std::to_string(getpid()) + "_" + tag + ".db");
  std::filesystem::remove(path);
  return path.string();
}

// Takes results until one carries SQLASYNC_LASTBIT, which ends one statement's answer. The bit is
// read before the result is freed.
void Drain(sqlasync_queue_t* q) {
  for (;;) {
    sqlasync_result_t* r = sqlasync_queue_get(q);
    bool last = (r->code & SQLASYNC_LASTBIT) != 0;
    sqlasync_result_free(r);
    if (last) return;
  }
}

double WorkerSeconds(const sqlasync_timeout_t* timeout, const char* tag) {
  std::string path = FreshPath(tag);
  sqlasync_t* ctx = sqlasync_create(timeout);
  sqlasync_queue_t* q = sqlasync_queue_sync();
  sqlasync_queue_t* errq = sqlasync_queue_sync();
  sqlasync_open(ctx, q, errq, path.c_str(), 0);
  // Each request needs its own Drain. An answer left in the queue here would shift the count, and
  // the loop after the inserts would stop one answer early.
  Drain(q);
  sqlasync_sql(ctx, q, 0, "CREATE TABLE t (k INTEGER, v TEXT)", 0, nullptr);
  Drain(q);
  auto start = std::chrono::steady_clock::now();
  // Queued without waiting, the way a store hands over its writes; then the
  // answers are taken.
  for (int i = 0; i < kInserts; ++i) {
    // SQLASYNC_STATIC suits a string literal, which lives as long as the program and so outlasts
    // the queued statement.
    sqlasync_value_t values[2] = {sqlasync_int(i), sqlasync_text(SQLASYNC_STATIC, "value")};
    sqlasync_sql(ctx, q, 0, "INSERT INTO t VALUES (?, ?)", 2, values);
  }
  for (int i = 0; i < kInserts; ++i) Drain(q);
  sqlasync_destroy(ctx);  // commits what a batch still holds
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The error queue is emptied up to its last-marked result once the worker is gone; after that
  // both queues can be destroyed.
  Drain(errq);
  sqlasync_queue_destroy(q);
  sqlasync_queue_destroy(errq);
  std::filesystem::remove(path);
  return s;
}

double DirectSeconds() {
  std::string path = FreshPath("direct");
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t (k INTEGER, v TEXT)", nullptr, nullptr, nullptr);
  auto start = std::chrono::steady_clock::now();
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int i = 0; i < kInserts; ++i) {
    // The statement is prepared and finalised for every row, since the worker is also handed the
    // SQL text each time. Preparing it once would make the direct way look faster for a different
    // reason.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, i);
    sqlite3_bind_text(st, 2, "value", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_finalize(st);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close(db);
  std::filesystem::remove(path);
  return s;
}

void BM_TenThousandInserts(benchmark::State& state) {
  // Seconds, then nanoseconds: 50 * 1000 * 1000 ns are 50 ms.
  sqlasync_timeout_t batch{0, 50 * 1000 * 1000};
  double single = 0, batched = 0, direct = 0;
  for (auto _ : state) {
    single += WorkerSeconds(nullptr, "single");
    batched += WorkerSeconds(&batch, "batched");
    direct += DirectSeconds();
  }
  const double n = double(kInserts) * state.iterations();
  state.counters["commit_each_per_s"] = n / single;
  state.counters["batched_50ms_per_s"] = n / batched;
  state.counters["direct_one_tx_per_s"] = n / direct;
  // Both ratios divide times. With 10 s single, 0.5 s batched and 0.1 s direct, the gain is 20 and
  // the batched worker reaches 0.2 of the direct rate.
  state.counters["batching_gain"] = single / batched;
  state.counters["ratio_batched_to_direct"] = direct / batched;
}
BENCHMARK(BM_TenThousandInserts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
