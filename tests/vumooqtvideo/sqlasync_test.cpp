/*
 * Drives an SQLite wrapper that runs statements on a worker thread and answers through queues. A
 * request yields row nodes, if it has rows, and then one node with the last bit, so helpers read a
 * queue up to that bit. The fixture creates a context, opens a database in its own directory and
 * takes the answer to the open; at the end it destroys the context first, then reads the close
 * marker from the error queue and destroys the queues. What was committed is checked through a
 * second connection, and a latch stops the worker where a test needs a known order.
 */
#include "sqlasync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/dbg_capture.h"
#include "support/thread_state.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

// One node as the tests look at it.
struct Node {
  // The result code without the last bit, which is kept apart in the next field.
  int code;
  bool last;
  std::vector<std::string> values;  // text form of each value
};

// Bits outside the type mask are dropped before the choice. Text ends at its first zero byte,
// while a blob is copied by its size, so zero bytes inside it survive.
std::string Text(const sqlasync_value_t& v) {
  switch (v.type & SQLASYNC_TYPE_MASK) {
    case SQLASYNC_INTEGER:
      return std::to_string(v.u.i);
    case SQLASYNC_FLOAT:
      return std::to_string(v.u.d);
    case SQLASYNC_TEXT:
      return static_cast<const char*>(v.u.p);
    case SQLASYNC_BLOB:
      return "blob:" + std::string(static_cast<const char*>(v.u.p), v.size);
    case SQLASYNC_NULL:
      return "NULL";
  }
  return "?";
}

// Takes ownership: the values are copied into strings, then the node is freed, so the caller must
// not touch it again.
Node Summary(sqlasync_result_t* r) {
  Node n{static_cast<int>(SQLASYNC_CODE(r->code)), (r->code & SQLASYNC_LASTBIT) != 0, {}};
  for (int i = 0; i < r->count; ++i) n.values.push_back(Text(r->values[i]));
  sqlasync_result_free(r);
  return n;
}

// Takes nodes of one request from a synchronous queue, up to its last node.
std::vector<Node> Collect(sqlasync_queue_t* q) {
  // Getting from a synchronous queue waits for a node, so this blocks until the last node has
  // come. Two requests on one queue need two calls.
  std::vector<Node> out;
  for (;;) {
    out.push_back(Summary(sqlasync_queue_get(q)));
    if (out.back().last) return out;
  }
}

// A latch a custom function waits on, so tests can hold the worker.
struct Latch {
  // Guards both flags. The worker sets reached and waits for open; the test does the reverse.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool reached = false;
  void Open() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  // Once this returns, the worker is inside the custom function, and statements queued from then
  // on stay waiting until Open.
  void WaitReached() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return reached; });
  }
};
// HoldWorker finds its latch here, so a test sets it before queueing the function and clears it
// only when the worker has left the latch.
Latch* g_latch = nullptr;

// Runs on the worker: reports that it has arrived, then sleeps until the test opens the latch. The
// inner block releases the mutex before the push.
void HoldWorker(sqlasync_t*, sqlite3*, sqlasync_queue_t* q, int, sqlasync_value_t*) {
  {
    std::unique_lock<std::mutex> l(g_latch->m);
    g_latch->reached = true;
    g_latch->cv.notify_all();
    g_latch->cv.wait(l, [] { return g_latch->open; });
  }
  // A custom function must end its request itself; without this node Collect would never return.
  sqlasync_queue_push(q, sqlasync_result_new(SQLASYNC_LASTBIT, 0));
}

class SqlAsyncTest : public ::testing::Test {
 protected:
  // Violations are set to give error results instead of ending the process; the death test turns
  // that round in its child processes. The process id and the test name keep parallel runs out of
  // each other's files.
  void SetUp() override {
    sqlasync_abort_on_violation(0);
    dir_ = fs::temp_directory_path() / ("sqlasync_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = (dir_ / "store.db").string();
  }
  void TearDown() override {
    if (ctx_ != nullptr) Destroy();
    fs::remove_all(dir_);
  }

  // Waits for the answer to the open, so q_ is empty when the test sends its first statement. With
  // a time-out given, the transaction stays open across statements; the batch tests rely on that.
  void Open(const sqlasync_timeout_t* timeout = nullptr) {
    ctx_ = sqlasync_create(timeout);
    ASSERT_NE(ctx_, nullptr);
    q_ = sqlasync_queue_sync();
    errq_ = sqlasync_queue_sync();
    sqlasync_open(ctx_, q_, errq_, path_.c_str(), 0);
    std::vector<Node> answer = Collect(q_);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].code, 0);
  }
  // The context goes first: that ends the open transaction with a commit and puts the close marker
  // in the error queue, so Collect has something to find. Clearing the pointers lets a test call
  // this early without TearDown doing it again.
  void Destroy() {
    sqlasync_destroy(ctx_);
    ctx_ = nullptr;
    if (errq_ != nullptr) {
      std::vector<Node> marker = Collect(errq_);  // the close marker
      EXPECT_EQ(marker.back().code, 0);
      sqlasync_queue_destroy(errq_);
    }
    sqlasync_queue_destroy(q_);
    errq_ = q_ = nullptr;
  }
  // Returns only after the last node, so the value array stays alive for the whole request.
  std::vector<Node> Sql(const char* sql, int flags = 0, std::vector<sqlasync_value_t> values = {}) {
    sqlasync_sql(ctx_, q_, flags, sql, static_cast<int>(values.size()), values.data());
    return Collect(q_);
  }
  // Keeps just the code of the final node; rows before it are dropped.
  int Code(const char* sql, int flags = 0, std::vector<sqlasync_value_t> values = {}) {
    return Sql(sql, flags, std::move(values)).back().code;
  }
  // Rows seen by another connection: only committed data.
  int CommittedRows(const char* table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 2000);
    std::string sql = std::string("SELECT count(*) FROM ") + table;
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the query cannot be prepared or stepped, for instance while the table itself
    // is not yet committed. The busy time-out above lets the read wait for a writer's lock.
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
  }

  fs::path dir_;
  std::string path_;
  sqlasync_t* ctx_ = nullptr;
  sqlasync_queue_t* q_ = nullptr;
  sqlasync_queue_t* errq_ = nullptr;
};

TEST_F(SqlAsyncTest, SelectGivesOneRowNodePerRowThenTheFinalNode) {
  Open();
  // 101 is SQLITE_DONE, the final code of a statement that ran through; 100, further down, is
  // SQLITE_ROW.
  ASSERT_EQ(Code("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n)"), 101);
  // With no rows, the final node is the whole answer, and it carries no values.
  EXPECT_EQ(Sql("SELECT * FROM t").size(), 1u);
  EXPECT_EQ(Sql("SELECT * FROM t")[0].code, 101);
  EXPECT_TRUE(Sql("SELECT * FROM t")[0].values.empty());
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Code("INSERT INTO t VALUES (?, ?, ?, ?, ?)", 0,
                   {sqlasync_int(i), sqlasync_double(i + 0.5), sqlasync_text(SQLASYNC_COPY, "text"),
                    sqlasync_blob(SQLASYNC_COPY, 3, "a\0b"), sqlasync_null()}),
              101);
  std::vector<Node> rows = Sql("SELECT * FROM t ORDER BY i");
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].code, 100);
    EXPECT_FALSE(rows[i].last);
    // The length 8 is needed because a plain literal would end at the zero byte: 5 characters of
    // "blob:" and 3 of data. The last column has no declared type and holds NULL.
    EXPECT_EQ(rows[i].values, (std::vector<std::string>{std::to_string(i), std::to_string(i + 0.5), "text",
                                                        std::string("blob:a\0b", 8), "NULL"}));
  }
  EXPECT_EQ(rows[3].code, 101);
  EXPECT_TRUE(rows[3].last);
}

TEST_F(SqlAsyncTest, EmptyTextAndCommentFinishAsDone) {
  Open();
  // SQLite compiles no statement from these texts. The request must still get its one final node,
  // or its reader would wait for ever.
  for (const char* sql : {"", "-- only a comment", "   "}) {
    std::vector<Node> nodes = Sql(sql);
    ASSERT_EQ(nodes.size(), 1u) << sql;
    EXPECT_EQ(nodes[0].code, 101) << sql;
    EXPECT_TRUE(nodes[0].values.empty());
  }
}

TEST_F(SqlAsyncTest, SyntaxErrorReportsItsMessageAndDoesNotRollBackTheBatch) {
  // The batch time is long enough that the insert is still uncommitted when the bad statement
  // arrives.
  sqlasync_timeout_t batch{10, 0};
  Open(&batch);
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  ASSERT_EQ(Code("INSERT INTO t VALUES (1)"), 101);
  std::vector<Node> err = Sql("SELEC nonsense");
  ASSERT_EQ(err.size(), 1u);
  EXPECT_EQ(err[0].code, SQLITE_ERROR);
  ASSERT_EQ(err[0].values.size(), 1u);
  EXPECT_NE(err[0].values[0].find("syntax error"), std::string::npos);
  Destroy();  // commits the batch
  // Had the syntax error rolled the batch back, the row would be missing here.
  EXPECT_EQ(CommittedRows("t"), 1);
}

TEST_F(SqlAsyncTest, FailedChainMemberRollsBackAndSkipsTheRestOfTheChain) {
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (k INTEGER PRIMARY KEY)"), 101);
  ASSERT_EQ(Code("INSERT INTO t VALUES (7)"), 101);
  // The lock is held over all four so that the worker cannot reach the end of the queue halfway
  // through the chain, which would count as a missing next statement.
  sqlasync_lock(ctx_);
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_NEXT, "INSERT INTO t VALUES (1)", 0, nullptr);
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_NEXT, "INSERT INTO t VALUES (7)", 0, nullptr);  // duplicate key
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_NEXT, "INSERT INTO t VALUES (2)", 0, nullptr);
  sqlasync_sql_unlocked(ctx_, q_, 0, "INSERT INTO t VALUES (3)", 0, nullptr);
  sqlasync_unlock(ctx_);
  std::vector<int> codes;
  for (int i = 0; i < 4; ++i) codes.push_back(Collect(q_).back().code);
  // The first insert had already answered 101 when the second failed, although its row is then
  // rolled back. The two that follow are not run, yet each still gets a last node, with code 1.
  EXPECT_EQ(codes, (std::vector<int>{101, SQLITE_CONSTRAINT, 1, 1}));
  EXPECT_EQ(Code("INSERT INTO t VALUES (4)"), 101) << "the next statement runs normally";
  std::vector<Node> rows = Sql("SELECT k FROM t ORDER BY k");
  // Two rows and the final node: 7 from before the chain and 4 from after it. Keys 1, 2 and 3 are
  // gone.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].values[0], "4");
  EXPECT_EQ(rows[1].values[0], "7");
}

TEST_F(SqlAsyncTest, ChainCommitsAtItsEndAndLastCommitsABatch) {
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  sqlasync_lock(ctx_);
  // SQLASYNC_NEXT keeps the transaction open for the statement after it. The one without the flag
  // ends the chain and commits, so the other connection sees both rows.
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_NEXT, "INSERT INTO t VALUES (1)", 0, nullptr);
  sqlasync_sql_unlocked(ctx_, q_, 0, "INSERT INTO t VALUES (2)", 0, nullptr);
  sqlasync_unlock(ctx_);
  EXPECT_EQ(Collect(q_).back().code, 101);
  EXPECT_EQ(Collect(q_).back().code, 101);
  EXPECT_EQ(CommittedRows("t"), 2);
}

TEST_F(SqlAsyncTest, SingleStatementCommitsTheOpenTransactionFirst) {
  // Too long to run out during the test, so only the SQLASYNC_SINGLE statement can have caused the
  // commit.
  sqlasync_timeout_t batch{30, 0};
  Open(&batch);
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  ASSERT_EQ(Code("INSERT INTO t VALUES (1)"), 101);
  ASSERT_EQ(Code("SELECT 1", SQLASYNC_SINGLE), 101);
  EXPECT_EQ(CommittedRows("t"), 1);
}

TEST_F(SqlAsyncTest, BatchCommitsAtItsDeadline) {
  sqlasync_timeout_t batch{0, 50 * 1000 * 1000};
  Open(&batch);
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  ASSERT_EQ(Code("INSERT INTO t VALUES (1)"), 101);
  // Holds the latest reading, so a failure shows what was last seen. Until the commit it can be 0
  // or -1.
  int rows = 0;
  vyrtest::WaitUntil([&] {
    rows = CommittedRows("t");
    return rows == 1;
  });
  EXPECT_EQ(rows, 1);
}

TEST_F(SqlAsyncTest, DestroyCommitsAnOpenTransaction) {
  sqlasync_timeout_t batch{30, 0};
  Open(&batch);
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  ASSERT_EQ(Code("INSERT INTO t VALUES (1)"), 101);
  // The batch time is far from over, so the commit must come from the destruction. TearDown then
  // finds no context and skips it.
  Destroy();
  EXPECT_EQ(CommittedRows("t"), 1);
}

TEST_F(SqlAsyncTest, StaticValuesAreBorrowedOwnedOnesFreedOnceAndEmptyBlobsZeroFilled) {
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (s TEXT, b BLOB)"), 101);
  char text[] = "borrowed text";  // on the stack: freeing it would be caught
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Static values are read in place by the worker, so they must live until the request is
  // answered; Code waits for that.
  ASSERT_EQ(Code("INSERT INTO t VALUES (?, ?)", 0,
                 {sqlasync_text(SQLASYNC_STATIC, text), sqlasync_blob(SQLASYNC_STATIC, 4, bytes)}),
            101);
  // After the call the strdup text belongs to the context. A blob of size 16 with a null pointer
  // is stored as 16 zero bytes, which hex shows as 32 zeros.
  ASSERT_EQ(Code("INSERT INTO t VALUES (?, ?)", 0,
                 {sqlasync_text(SQLASYNC_FREE, strdup("handed over")), sqlasync_blob(SQLASYNC_COPY, 16, nullptr)}),
            101);
  EXPECT_STREQ(text, "borrowed text");
  std::vector<Node> rows = Sql("SELECT s, length(b), hex(b) FROM t ORDER BY rowid");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].values, (std::vector<std::string>{"borrowed text", "4", "01020304"}));
  EXPECT_EQ(rows[1].values, (std::vector<std::string>{"handed over", "16", std::string(32, '0')}));
  // A statement text handed over is freed by the worker too.
  sqlasync_sql(ctx_, q_, SQLASYNC_FREE, strdup("SELECT 1"), 0, nullptr);
  EXPECT_EQ(Collect(q_).back().code, 101);
}

TEST_F(SqlAsyncTest, ResultsForNoQueueAreFreedAtOnce) {
  Open();
  sqlasync_sql(ctx_, nullptr, 0, "CREATE TABLE t (v)", 0, nullptr);
  sqlasync_sql(ctx_, nullptr, 0, "INSERT INTO t VALUES (1)", 0, nullptr);
  sqlasync_sql(ctx_, nullptr, 0, "SELECT * FROM t", 0, nullptr);
  // Statements run in the order they were queued, so this answer also proves that the three before
  // it were carried out, though nobody received their nodes.
  EXPECT_EQ(Sql("SELECT count(*) FROM t")[0].values[0], "1");
}

TEST_F(SqlAsyncTest, FailedOpenAnswersItsCodeAndReleasesTheErrorQueue) {
  std::string file = (dir_ / "plain_file").string();
  // A plain file stands where the path needs a directory, so SQLite cannot open the database.
  FILE* f = fopen(file.c_str(), "w");
  fclose(f);
  ctx_ = sqlasync_create(nullptr);
  q_ = sqlasync_queue_sync();
  errq_ = sqlasync_queue_sync();
  sqlasync_open(ctx_, q_, errq_, (file + "/under/a/file.db").c_str(), 0);
  std::vector<Node> answer = Collect(q_);
  EXPECT_EQ(answer[0].code, SQLITE_CANTOPEN);
  EXPECT_EQ(answer[0].values.size(), 1u);
  // The error queue gets its last node even though the open failed, so its owner knows that
  // nothing more will come.
  std::vector<Node> marker = Collect(errq_);
  EXPECT_EQ(marker[0].code, 0);
  EXPECT_TRUE(marker[0].values.empty());
  // The context can be opened on a good file afterwards.
  sqlasync_open(ctx_, q_, errq_, path_.c_str(), 0);
  EXPECT_EQ(Collect(q_)[0].code, 0);
  EXPECT_EQ(Code("SELECT 1"), 101);
}

TEST_F(SqlAsyncTest, CloseMarksTheErrorQueueAndTheContextOpensAgain) {
  Open();
  sqlasync_close(ctx_);
  // Taken now so that Destroy later meets the marker of the second opening and not this one.
  EXPECT_EQ(Collect(errq_)[0].code, 0);
  sqlasync_open(ctx_, q_, errq_, path_.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  EXPECT_EQ(Collect(q_)[0].code, 0);
  EXPECT_EQ(Code("SELECT 1"), 101);
}

TEST_F(SqlAsyncTest, BackPressureHoldsTheWorkerAtTheMaximum) {
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Code("INSERT INTO t VALUES (?)", 0, {sqlasync_int(i)}), 101);
  // Room for two nodes, while the select gives 10 rows and a final node, 11 in all. The worker
  // therefore has to stop at a push until somebody reads.
  sqlasync_queue_t* small = sqlasync_queue_set_max(sqlasync_queue_sync(), 2);
  sqlasync_sql(ctx_, small, 0, "SELECT v FROM t ORDER BY v", 0, nullptr);
  // This queue has no limit of its own; its statement is late only because the worker is stuck on
  // the one before.
  sqlasync_queue_t* after = sqlasync_queue_sync();
  sqlasync_sql(ctx_, after, 0, "SELECT 'later'", 0, nullptr);
  std::atomic<bool> later_done{false};
  std::thread waiter([&] {
    Collect(after);
    later_done = true;
  });
  // Once every thread rests, the worker is either waiting for room or done.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return vyrtest::OtherThreadsAsleep(); }));
  EXPECT_FALSE(later_done.load()) << "the worker must wait for room";
  // Each node taken makes room for the next, so reading to the end sets the worker free and lets
  // the waiter finish.
  std::vector<Node> rows = Collect(small);
  EXPECT_EQ(rows.size(), 11u);
  // The waiter uses the queue, so it must be done before the queue is destroyed.
  waiter.join();
  EXPECT_TRUE(later_done.load());
  sqlasync_queue_destroy(small);
  sqlasync_queue_destroy(after);
}

TEST_F(SqlAsyncTest, QueueDestroyedWhileItsStatementsWaitIsFreedAfterTheLast) {
  Open();
  Latch latch;
  g_latch = &latch;
  sqlasync_queue_t* hold = sqlasync_queue_sync();
  sqlasync_custom(ctx_, hold, HoldWorker, 0, nullptr);
  // With the worker held, the three statements below are certain to be waiting still when their
  // queue is destroyed.
  latch.WaitReached();
  sqlasync_queue_t* doomed = sqlasync_queue_sync();
  for (int i = 0; i < 3; ++i) sqlasync_sql(ctx_, doomed, 0, "SELECT 1 UNION ALL SELECT 2", 0, nullptr);
  sqlasync_queue_destroy(doomed);  // freed by the worker after its third last node
  latch.Open();
  EXPECT_EQ(Collect(hold).back().code, 0);
  // An ordinary answer shows that the worker got past the three statements, whose nine nodes had
  // no reader.
  EXPECT_EQ(Code("SELECT 1"), 101);
  sqlasync_queue_destroy(hold);
  g_latch = nullptr;
}

// A small main loop: the wake callback only records that processing is due.
struct MainLoop {
  // Guards the two counters. The list of nodes is filled by Ready, which the test triggers from
  // its own thread with sqlasync_wakeup_process.
  std::mutex m;
  std::condition_variable cv;
  int wakes = 0;
  int busy = 0;
  std::vector<Node> got;
  static void Wake(sqlasync_wakeup_t*, void* self) {
    auto* loop = static_cast<MainLoop*>(self);
    std::lock_guard<std::mutex> l(loop->m);
    ++loop->wakes;
    loop->cv.notify_all();
  }
  static void Busy(sqlasync_wakeup_t*, void* self) {
    auto* loop = static_cast<MainLoop*>(self);
    std::lock_guard<std::mutex> l(loop->m);
    ++loop->busy;
  }
  // An asynchronous queue gives null when it has nothing to hand out, instead of waiting, so the
  // loop drains it and ends.
  static void Ready(sqlasync_queue_t* q, void* self) {
    auto* loop = static_cast<MainLoop*>(self);
    while (sqlasync_result_t* r = sqlasync_queue_get(q)) loop->got.push_back(Summary(r));
  }
  // The count is a running total, so a test that waits for a second wake asks for 2.
  void WaitWakes(int n) {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return wakes >= n; });
  }
};

// Runs on the worker. The rows go out before the latch reports, so a test that has passed
// WaitReached knows that all three are pushed and the last node is not.
void PushRowsThenHold(sqlasync_t*, sqlite3*, sqlasync_queue_t* q, int, sqlasync_value_t*) {
  for (int i = 0; i < 3; ++i) {
    sqlasync_result_t* row = sqlasync_result_new(SQLITE_ROW, 1);
    row->values[0] = sqlasync_int(i);
    sqlasync_queue_push(q, row);
  }
  HoldWorker(nullptr, nullptr, q, 0, nullptr);  // the last node after the latch
}

TEST_F(SqlAsyncTest, AsynchronousQueueGetsRowsOnlyWithTheFinalNode) {
  Open();
  MainLoop loop;
  sqlasync_wakeup_t* wakeup = sqlasync_wakeup_create(MainLoop::Wake, MainLoop::Busy, &loop);
  // With 0 as the second argument, rows are held back until the final node; the next test passes 1
  // to get them at once.
  sqlasync_queue_t* aq = sqlasync_queue_async(wakeup, 0, MainLoop::Ready, &loop);
  Latch latch;
  g_latch = &latch;
  sqlasync_custom(ctx_, aq, PushRowsThenHold, 0, nullptr);
  latch.WaitReached();  // three rows pushed, the final node not yet
  EXPECT_EQ(loop.busy, 1);
  // Null although three rows have been pushed: they must not show before the request is complete.
  EXPECT_EQ(sqlasync_queue_get(aq), nullptr);
  {
    std::lock_guard<std::mutex> l(loop.m);
    EXPECT_EQ(loop.wakes, 0);
  }
  latch.Open();
  loop.WaitWakes(1);
  // Ready runs inside this call, so the list can be checked right after it.
  sqlasync_wakeup_process(wakeup);
  ASSERT_EQ(loop.got.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(loop.got[i].values[0], std::to_string(i));
  EXPECT_TRUE(loop.got[3].last);
  EXPECT_EQ(loop.busy, 1) << "nothing is scheduled any more";
  // The queue goes before the wakeup object, which refuses to be destroyed while it has events
  // scheduled.
  sqlasync_queue_destroy(aq);
  sqlasync_wakeup_destroy(wakeup);
  g_latch = nullptr;
}

TEST_F(SqlAsyncTest, DeliverEachRowHandsRowsOnAtOnce) {
  Open();
  MainLoop loop;
  sqlasync_wakeup_t* wakeup = sqlasync_wakeup_create(MainLoop::Wake, MainLoop::Busy, &loop);
  sqlasync_queue_t* aq = sqlasync_queue_async(wakeup, 1, MainLoop::Ready, &loop);
  Latch latch;
  g_latch = &latch;
  sqlasync_custom(ctx_, aq, PushRowsThenHold, 0, nullptr);
  latch.WaitReached();
  // All three rows were pushed before the latch reported, so a single pass takes all of them. The
  // final node then causes the second wake.
  loop.WaitWakes(1);
  sqlasync_wakeup_process(wakeup);
  EXPECT_EQ(loop.got.size(), 3u);
  latch.Open();
  loop.WaitWakes(2);
  sqlasync_wakeup_process(wakeup);
  EXPECT_EQ(loop.got.size(), 4u);
  sqlasync_queue_destroy(aq);
  // Destroying the queue before processing drops what it still had.
  sqlasync_queue_t* gone = sqlasync_queue_async(wakeup, 0, MainLoop::Ready, &loop);
  sqlasync_sql(ctx_, gone, 0, "SELECT 1", 0, nullptr);
  sqlasync_queue_destroy(gone);
  // Its answer comes after the statement for the destroyed queue, so that one has been run by now.
  EXPECT_EQ(Code("SELECT 1"), 101);  // the worker has passed it
  sqlasync_wakeup_process(wakeup);
  sqlasync_wakeup_destroy(wakeup);
  g_latch = nullptr;
}

TEST_F(SqlAsyncTest, ContractViolationsFailTheJobInReleaseForm) {
  DbgCapture log;
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);

  // Zeroed first, so that the type is the only thing wrong with the value.
  sqlasync_value_t bad{};
  bad.type = 6;
  std::vector<Node> invalid = Sql("INSERT INTO t VALUES (?)", 0, {bad});
  EXPECT_EQ(invalid[0].code, SQLITE_MISUSE);
  EXPECT_EQ(invalid[0].values, (std::vector<std::string>{"Invalid type for an sqlasync_value_t"}));

  // One queue serves as result and error queue, so it receives two last nodes: first the failure,
  // then the marker that releases it. Each needs its own Collect.
  sqlasync_queue_t* again = sqlasync_queue_sync();
  sqlasync_open(ctx_, again, again, path_.c_str(), 0);
  std::vector<Node> answer = Collect(again);
  EXPECT_EQ(answer[0].values, (std::vector<std::string>{"Database already open"}));
  EXPECT_EQ(Collect(again)[0].code, 0) << "the named error queue is released";
  sqlasync_queue_destroy(again);

  // A chain whose next statement never comes is rolled back.
  EXPECT_EQ(Code("INSERT INTO t VALUES (1)", SQLASYNC_NEXT), 101);
  // Read as a single node, because Collect would go on waiting for a last one.
  std::vector<Node> err = {Summary(sqlasync_queue_get(errq_))};  // not a last node
  EXPECT_EQ(err[0].values, (std::vector<std::string>{"An SQLASYNC_NEXT was queued, but there is no next query"}));
  EXPECT_FALSE(err[0].last);
  EXPECT_EQ(Sql("SELECT count(*) FROM t")[0].values[0], "0");

  // Queued under one lock so that the worker sees the single statement right after the chain
  // member, and not an empty queue, which is the case above.
  sqlasync_lock(ctx_);
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_NEXT, "INSERT INTO t VALUES (2)", 0, nullptr);
  sqlasync_sql_unlocked(ctx_, q_, SQLASYNC_SINGLE, "SELECT count(*) FROM t", 0, nullptr);
  sqlasync_unlock(ctx_);
  // The chain member itself ran and answers as usual; only its row is lost when the chain is
  // abandoned.
  EXPECT_EQ(Collect(q_).back().code, 101);
  std::vector<Node> single = Collect(q_);
  EXPECT_EQ(single[0].values[0], "0") << "the abandoned chain is not committed";
  EXPECT_EQ(Summary(sqlasync_queue_get(errq_)).values[0], "Can't close a transaction when we still have a SQLASYNC_NEXT to process");

  MainLoop loop;
  sqlasync_wakeup_t* wakeup = sqlasync_wakeup_create(MainLoop::Wake, MainLoop::Busy, &loop);
  sqlasync_queue_t* aq = sqlasync_queue_async(wakeup, 0, MainLoop::Ready, &loop);
  // Counts one statement as scheduled without using the worker. The last node pushed below settles
  // it, and only then can the second destroy succeed.
  sqlasync_queue_ref(aq);  // one statement scheduled
  sqlasync_wakeup_destroy(wakeup);  // refused: kept alive
  EXPECT_TRUE(log.Has("Can't destroy a wakeup object while there are still events scheduled"));
  sqlasync_queue_push(aq, sqlasync_result_new(SQLASYNC_LASTBIT, 0));
  sqlasync_wakeup_process(wakeup);
  sqlasync_queue_destroy(aq);
  sqlasync_wakeup_destroy(wakeup);
}

using SqlAsyncDeathTest = SqlAsyncTest;

TEST_F(SqlAsyncDeathTest, ContractViolationsEndTheProcessInCheckedForm) {
  // In this style the child starts the test program anew instead of going on from a fork of a
  // process with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child only, so switching to checked form here leaves the parent as it was. If the
  // body gets through without a violation, the function returns and the death test fails.
  auto run = [this](const std::function<void(sqlasync_t*, sqlasync_queue_t*)>& body) {
    sqlasync_abort_on_violation(1);
    sqlasync_t* ctx = sqlasync_create(nullptr);
    sqlasync_queue_t* q = sqlasync_queue_sync();
    sqlasync_open(ctx, q, q, path_.c_str(), 0);
    // Removes the answer to the open, so that the body's own Collect calls wait for its
    // statements.
    Collect(q);
    body(ctx, q);
    sqlasync_destroy(ctx);
  };
  EXPECT_DEATH(run([](sqlasync_t* ctx, sqlasync_queue_t* q) {
                 sqlasync_value_t bad{};
                 bad.type = 7;
                 sqlasync_sql(ctx, q, 0, "SELECT ?", 1, &bad);
                 // The violation is found on the worker, so the child has to wait here, or it
                 // could move on before the worker gets there.
                 Collect(q);
               }),
               "Invalid type for an sqlasync_value_t");
  EXPECT_DEATH(run([this](sqlasync_t* ctx, sqlasync_queue_t* q) {
                 sqlasync_open(ctx, q, nullptr, path_.c_str(), 0);
                 Collect(q);
               }),
               "Database already open");
  EXPECT_DEATH(run([](sqlasync_t* ctx, sqlasync_queue_t* q) {
                 sqlasync_sql(ctx, q, SQLASYNC_NEXT, "SELECT 1", 0, nullptr);
                 // The first call takes the answer of the statement; the second has nothing to
                 // come and keeps the child waiting until the worker ends it.
                 Collect(q);
                 Collect(q);
               }),
               "An SQLASYNC_NEXT was queued, but there is no next query");
  EXPECT_DEATH(run([](sqlasync_t* ctx, sqlasync_queue_t* q) {
                 // As in the release form, the lock puts the single statement directly behind the
                 // unfinished chain.
                 sqlasync_lock(ctx);
                 sqlasync_sql_unlocked(ctx, q, SQLASYNC_NEXT, "SELECT 1", 0, nullptr);
                 sqlasync_sql_unlocked(ctx, q, SQLASYNC_SINGLE, "SELECT 1", 0, nullptr);
                 sqlasync_unlock(ctx);
                 Collect(q);
                 Collect(q);
               }),
               "Can't close a transaction when we still have a SQLASYNC_NEXT to process");
  EXPECT_DEATH(
      {
        sqlasync_abort_on_violation(1);
        sqlasync_wakeup_t* w = sqlasync_wakeup_create(nullptr, nullptr, nullptr);
        sqlasync_queue_ref(sqlasync_queue_async(w, 0, nullptr, nullptr));
        sqlasync_wakeup_destroy(w);
      },
      "Can't destroy a wakeup object while there are still events scheduled");
}

// Six threads share one context, each with a new queue per round, to mix bounded queues, queues
// destroyed early and normal ones.
TEST_F(SqlAsyncTest, ManyThreadsQueueTakeAndDestroyQueuesAtOnce) {
  Open();
  ASSERT_EQ(Code("CREATE TABLE t (v)"), 101);
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([this, t, &done] {
      for (int i = 0; i < 40; ++i) {
        sqlasync_queue_t* q = sqlasync_queue_sync();
        // Room for one node, so the worker often has to wait for the reader. In rounds 9, 21 and
        // 33 such a queue is also destroyed unread, and the worker must not stay stuck on it.
        if (i % 3 == 0) sqlasync_queue_set_max(q, 1);
        // The vector is a temporary that dies at the end of this line, so the call has to be
        // finished with the array when it returns. The numbers differ across all threads and
        // rounds; the highest is 5 * 100 + 39 = 539.
        sqlasync_sql(ctx_, q, 0, "INSERT INTO t VALUES (?)", 1, std::vector<sqlasync_value_t>{sqlasync_int(t * 100 + i)}.data());
        sqlasync_sql(ctx_, q, 0, "SELECT v FROM t LIMIT 3", 0, nullptr);
        if (i % 4 == 1) {
          sqlasync_queue_destroy(q);  // before its results arrive
          continue;
        }
        // One call for the insert and one for the select, in the order they were queued.
        EXPECT_EQ(Collect(q).back().code, 101);
        EXPECT_EQ(Collect(q).back().code, 101);
        sqlasync_queue_destroy(q);
      }
      ++done;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(done.load(), 6);
  // 6 threads with 40 inserts each. Destroying a queue drops the results but not the statements,
  // so the early rounds count too. This query is queued after the joins and so runs behind all of
  // them.
  EXPECT_EQ(Sql("SELECT count(*) FROM t")[0].values[0], "240");
}

}  // namespace
