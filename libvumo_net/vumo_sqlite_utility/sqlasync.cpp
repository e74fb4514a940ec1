// The SQLite worker: one thread per context runs every call on the connection;
// results travel back through caller-owned queues.
#include "sqlasync.h"

#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "vumo_os.h"

static_assert(sizeof(sqlasync_value_t) == 16, "values are passed by value, 16 bytes");

namespace {

using Clock = std::chrono::steady_clock;

// The job kind sits in the high byte of Job::flags; kind 0 is an SQL statement. The low bits are
// left for the statement's mode and the ownership of its text.
constexpr uint16_t kOpenJob = 256;
constexpr uint16_t kCloseJob = 512;
constexpr uint16_t kQuitJob = 768;
constexpr uint16_t kCustomJob = 1024;
constexpr uint16_t kKindMask = 0xFF00;
constexpr uint32_t kPointerType = 0;  // internal values: a queue or a function
// One blocked call waits about this long before SQLite returns SQLITE_BUSY; Run (outside a
// transaction) and Commit then try again.
constexpr int kBusyTimeoutMs = 10;

#ifdef VUMO_SQLASYNC_ABORT
bool g_abort = true;
#else
bool g_abort = false;
#endif

// One request in the context's list. It owns its values array and the values marked
// SQLASYNC_OWNED; whether it owns the text depends on the low two bits of flags. FreeJob releases
// all of it.
struct Job {
  Job* next = nullptr;
  sqlasync_queue_t* queue = nullptr;
  char* text = nullptr;
  uint16_t flags = 0;
  uint16_t count = 0;
  sqlasync_value_t* values = nullptr;
};

}  // namespace

// Shared by several asynchronous queues, whose fields are guarded by this one lock too. Nodes of
// different queues stand in one ready list in the order they became ready, and
// sqlasync_wakeup_process hands them out.
struct sqlasync_wakeup_t {
  std::mutex lock;
  sqlasync_wakeup_fn wake = nullptr;
  sqlasync_wakeup_fn busy = nullptr;
  void* user = nullptr;
  sqlasync_result_t* ready_first = nullptr;  // guarded by lock
  sqlasync_result_t* ready_last = nullptr;
  // Requests of all its queues whose final node has not been taken or dropped yet. The object
  // cannot be destroyed before this is 0.
  uint32_t numscheduled = 0;
  // True from the moment a wake is due until sqlasync_wakeup_process ends, so a burst of results
  // causes a single wake call.
  bool scheduled = false;
};

// Carries results from the worker to the caller. A queue outlives sqlasync_queue_destroy while
// requests or nodes still refer to it: it is deleted once closed is set and both pending and count
// are 0.
struct sqlasync_queue_t {
  bool sync = false;
  bool each_row = false;
  sqlasync_wakeup_t* wakeup = nullptr;
  sqlasync_queue_fn callback = nullptr;
  void* user = nullptr;
  std::mutex own_lock;  // synchronous queues; asynchronous ones use the wakeup's
  std::condition_variable_any cond;
  sqlasync_result_t* first = nullptr;  // held nodes, guarded by Lock()
  sqlasync_result_t* last = nullptr;
  // Raised by sqlasync_queue_ref for a request, lowered when a node with SQLASYNC_LASTBIT is taken
  // or dropped.
  uint32_t pending = 0;
  bool closed = false;
  // Nodes not taken yet, including those of an asynchronous queue that already moved to the
  // wakeup's ready list.
  uint32_t count = 0;
  uint32_t max = UINT32_MAX;

  std::mutex& Lock() { return wakeup != nullptr ? wakeup->lock : own_lock; }
};

// The caller's threads append jobs under lock; the worker takes them one at a time and alone
// touches the connection and the transaction state, which therefore need no lock.
struct sqlasync_t {
  std::thread worker;
  sqlasync_timeout_t timeout{0, 0};
  std::mutex lock;
  std::condition_variable cond;
  Job* first = nullptr;  // guarded by lock
  Job* last = nullptr;
  // Worker thread only:
  sqlite3* db = nullptr;
  sqlasync_queue_t* errq = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;
  // Set by Execute when a transaction opens under a timeout. TakeJob waits for it while no job is
  // queued, and WorkerLoop then commits.
  Clock::time_point deadline{};
  bool in_tx = false;
  // Set when a statement of an SQLASYNC_NEXT chain failed. The following statements are skipped up
  // to and including the first one without SQLASYNC_NEXT, which clears it.
  bool chain_failed = false;
  bool donext = false;  // read by TakeJob under lock, written by the worker only
  std::string violation;  // text of a contract violation the current job failed on

  bool HasTimeout() const { return timeout.sec != 0 || timeout.nsec != 0; }
};

namespace {

// Records a contract violation: ends the process in checked builds, else the
// job fails with the text. Returns SQLITE_MISUSE.
int Violation(sqlasync_t* ctx, const char* text) {
  if (g_abort) {
    fprintf(stderr, "sqlasync: %s\n", text);
    abort();
  }
  dbg("sqlasync contract violation: %s\n", text);
  // ErrText prefers this text to SQLite's message until WorkerLoop clears it, so it must not
  // survive into the next job.
  if (ctx != nullptr) ctx->violation = text;
  return SQLITE_MISUSE;
}

void FreeValue(sqlasync_value_t* v) {
  uint32_t type = v->type & SQLASYNC_TYPE_MASK;
  if ((v->type & SQLASYNC_OWNED) && (type == SQLASYNC_TEXT || type == SQLASYNC_BLOB)) free(v->u.p);
  // With the bit gone a second call on the same value does nothing.
  v->type &= ~SQLASYNC_OWNED;
}

void FreeJob(Job* job) {
  if (job == nullptr) return;
  // 0 means the text was duplicated by MakeJob, 1 that the caller gave it away; both are freed
  // here. From 2 on it still belongs to the caller.
  if ((job->flags & 3) < 2) free(job->text);
  for (int i = 0; i < job->count; ++i) FreeValue(&job->values[i]);
  free(job->values);
  delete job;
}

// The type carries no SQLASYNC_OWNED bit, so FreeValue leaves the queue or function behind the
// pointer alone.
sqlasync_value_t PointerValue(void* p) {
  sqlasync_value_t v{};
  v.type = kPointerType;
  v.u.p = p;
  return v;
}

sqlasync_result_t* NewNode(uint32_t code, int count) { return sqlasync_result_new(code, count); }

sqlasync_result_t* TextNode(uint32_t code, const char* text) {
  sqlasync_result_t* node = NewNode(code, 1);
  if (node == nullptr) return nullptr;
  node->values[0] = sqlasync_text(SQLASYNC_COPY, text != nullptr ? text : "");
  return node;
}

// The text belongs to the context or to SQLite and may change with the next call on the
// connection, so it has to be copied at once, as TextNode does.
const char* ErrText(sqlasync_t* ctx) {
  if (!ctx->violation.empty()) return ctx->violation.c_str();
  return ctx->db != nullptr ? sqlite3_errmsg(ctx->db) : "database is not open";
}

// Final node of a request: no values for 0 and 101, else the message.
void PushFinal(sqlasync_t* ctx, sqlasync_queue_t* q, int code) {
  // Masking to 16 bits keeps a negative or extended code from spilling into the flag bits. The
  // last bit is what ends the request and releases the queue's pending count.
  uint32_t word = (static_cast<uint32_t>(code) & 0xFFFFu) | SQLASYNC_LASTBIT;
  if (code == SQLITE_OK || code == SQLITE_DONE)
    sqlasync_queue_push(q, NewNode(word, 0));
  else
    sqlasync_queue_push(q, TextNode(word, ErrText(ctx)));
}

// ---- BEGIN / COMMIT / ROLLBACK, each prepared once ------------------------

int Prepared(sqlasync_t* ctx, sqlite3_stmt** stmt, const char* sql, const char* diagnostic) {
  // The statement is kept for reuse until DoClose finalizes it, so callers reset it after stepping
  // and never finalize it themselves.
  if (*stmt != nullptr) return SQLITE_OK;
  int rc = ctx->db != nullptr ? sqlite3_prepare_v2(ctx->db, sql, -1, stmt, nullptr) : SQLITE_MISUSE;
  if (rc != SQLITE_OK) return Violation(ctx, diagnostic);
  return SQLITE_OK;
}

void Rollback(sqlasync_t* ctx) {
  // Cleared first, so the context counts as outside a transaction even if ROLLBACK cannot be
  // prepared. The step's result is ignored because SQLite may have rolled back by itself after an
  // error.
  ctx->in_tx = false;
  if (Prepared(ctx, &ctx->rollback, "ROLLBACK",
               "sqlite3_prepare_v2(s->db, \"ROLLBACK\", -1, &s->rollback, NULL) == SQLITE_OK") != SQLITE_OK)
    return;
  sqlite3_step(ctx->rollback);
  sqlite3_reset(ctx->rollback);
}

int Begin(sqlasync_t* ctx) {
  int rc = Prepared(ctx, &ctx->begin, "BEGIN", "sqlite3_prepare_v2(s->db, \"BEGIN\", -1, &s->begin, NULL) == SQLITE_OK");
  if (rc != SQLITE_OK) return rc;
  // A plain BEGIN is deferred and takes no file lock, so contention shows up later, in a statement
  // or in COMMIT.
  sqlite3_step(ctx->begin);
  sqlite3_reset(ctx->begin);
  ctx->in_tx = true;
  return SQLITE_OK;
}

int Commit(sqlasync_t* ctx) {
  int rc = Prepared(ctx, &ctx->commit, "COMMIT", "sqlite3_prepare_v2(s->db, \"COMMIT\", -1, &s->commit, NULL) == SQLITE_OK");
  if (rc != SQLITE_OK) {
    ctx->in_tx = false;
    return rc;
  }
  // A busy COMMIT leaves the transaction open and can be repeated. The worker stays here, and
  // later jobs wait, for as long as another connection blocks it.
  do {
    rc = sqlite3_step(ctx->commit);
  } while (rc == SQLITE_BUSY);
  sqlite3_reset(ctx->commit);
  if (rc != SQLITE_DONE) Rollback(ctx);
  ctx->in_tx = false;
  // Success is SQLITE_DONE, not SQLITE_OK, and callers compare with that.
  return rc;
}

// ---- one statement ----------------------------------------------------------

int Bind(sqlasync_t* ctx, sqlite3_stmt* stmt, int index, sqlasync_value_t* v) {
  bool owned = (v->type & SQLASYNC_OWNED) != 0;
  // SQLITE_STATIC makes SQLite read the caller's bytes in place, so values that are not owned must
  // stay unchanged until the request's final node arrives.
  sqlite3_destructor_type del = owned ? free : SQLITE_STATIC;
  int rc;
  switch (v->type & SQLASYNC_TYPE_MASK) {
    case SQLASYNC_INTEGER:
      return sqlite3_bind_int64(stmt, index, v->u.i);
    case SQLASYNC_FLOAT:
      return sqlite3_bind_double(stmt, index, v->u.d);
    case SQLASYNC_TEXT:
      // SQLite owns the text from here, even when binding fails.
      v->type &= ~SQLASYNC_OWNED;
      return sqlite3_bind_text(stmt, index, static_cast<const char*>(v->u.p), -1, del);
    case SQLASYNC_BLOB:
      if (v->u.p == nullptr) return sqlite3_bind_zeroblob(stmt, index, static_cast<int>(v->size > INT32_MAX ? -1 : v->size));
      if (v->size > INT32_MAX) return SQLITE_TOOBIG;
      // SQLite calls the destructor even when binding fails, so keeping the bit would let FreeJob
      // free the bytes again. The size check comes before this, so an oversized blob still belongs
      // to the job.
      v->type &= ~SQLASYNC_OWNED;
      rc = sqlite3_bind_blob(stmt, index, v->u.p, static_cast<int>(v->size), del);
      return rc;
    case SQLASYNC_NULL:
      return sqlite3_bind_null(stmt, index);
    default:
      return Violation(ctx, "Invalid type for an sqlasync_value_t");
  }
}

// Copies the current row into a node, since SQLite's text and blob pointers hold only until the
// next step. Returns null without memory; sqlasync_queue_push ignores a null node.
sqlasync_result_t* RowNode(sqlasync_t* ctx, sqlite3_stmt* stmt, int* violation) {
  int cols = sqlite3_column_count(stmt);
  sqlasync_result_t* node = NewNode(SQLITE_ROW, cols);
  if (node == nullptr) return nullptr;
  for (int c = 0; c < cols; ++c) {
    sqlasync_value_t& v = node->values[c];
    switch (sqlite3_column_type(stmt, c)) {
      case SQLITE_INTEGER:
        v = sqlasync_int(sqlite3_column_int64(stmt, c));
        break;
      case SQLITE_FLOAT:
        v = sqlasync_double(sqlite3_column_double(stmt, c));
        break;
      case SQLITE_TEXT:
        v = sqlasync_text(SQLASYNC_COPY, reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)));
        break;
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(stmt, c);
        int n = sqlite3_column_bytes(stmt, c);
        // An empty blob still carries bytes (a zero-length copy), so it is not
        // mistaken for a zero-filled blob.
        v = sqlasync_blob(SQLASYNC_COPY, static_cast<uint32_t>(n), bytes != nullptr ? bytes : "");
        break;
      }
      case SQLITE_NULL:
        v = sqlasync_null();
        break;
      default:
        *violation = Violation(ctx, "Invalid type returned by sqlite3_column_type()");
        // The row is still delivered, with NULL in this column; Run sees the violation after
        // pushing it and stops the statement.
        v = sqlasync_null();
        break;
    }
  }
  return node;
}

// Prepares, binds and steps one statement, pushing rows as they come; SQLITE_DONE is success. The
// caller must finalize *stmt, which can be set on failure too. Text after the first statement is
// not run, as no tail pointer is requested.
int Run(sqlasync_t* ctx, Job* job, sqlite3_stmt** stmt) {
  *stmt = nullptr;
  if (ctx->db == nullptr) return SQLITE_MISUSE;
  int rc = sqlite3_prepare_v2(ctx->db, job->text != nullptr ? job->text : "", -1, stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (*stmt == nullptr) return SQLITE_DONE;  // empty text or a comment
  for (int i = 0; i < job->count; ++i) {
    // SQLite numbers its parameters from 1, the job its values from 0.
    rc = Bind(ctx, *stmt, i + 1, &job->values[i]);
    if (rc != SQLITE_OK) return rc;
  }
  for (;;) {
    rc = sqlite3_step(*stmt);
    // Outside a transaction the worker holds nothing that could block the other connection, so it
    // tries again. Inside one SQLITE_BUSY goes back to Execute, which rolls back; waiting on could
    // leave two connections blocking each other.
    if (rc == SQLITE_BUSY && !ctx->in_tx) continue;
    if (rc != SQLITE_ROW) return rc;
    int violation = SQLITE_OK;
    // May block while the queue is at its maximum, which stops the worker until the caller takes a
    // node or destroys the queue.
    sqlasync_queue_push(job->queue, RowNode(ctx, *stmt, &violation));
    if (violation != SQLITE_OK) return violation;
  }
}

// Chooses the transaction by mode. Without a timeout, A and B with SQLASYNC_NEXT and a plain C run
// as one: A begins, B joins, C runs and commits. If A fails while running, it rolls back and sets
// chain_failed; B and C are skipped. With a timeout, plain statements join one open transaction
// that is committed later.
void Execute(sqlasync_t* ctx, Job* job) {
  int mode = job->flags & SQLASYNC_MODE_MASK;
  // The generic SQLite error, kept as the result of statements skipped because their chain failed.
  int code = 1;
  sqlite3_stmt* stmt = nullptr;
  if (mode == SQLASYNC_SINGLE) {
    code = Run(ctx, job, &stmt);
  } else if (ctx->chain_failed) {
    if (mode != SQLASYNC_NEXT) ctx->chain_failed = false;
  } else if (mode == SQLASYNC_LAST || (!ctx->HasTimeout() && ctx->donext && mode != SQLASYNC_NEXT)) {
    // This statement ends the chain. Its final code is that of the COMMIT, so SQLITE_DONE here
    // tells the caller that the whole transaction was stored. Without an open transaction it
    // simply commits by itself.
    code = Run(ctx, job, &stmt);
    if (ctx->in_tx) {
      if (code != SQLITE_DONE)
        Rollback(ctx);
      else
        code = Commit(ctx);
    }
  } else {
    int begun = SQLITE_OK;
    // A plain statement without a timeout skips this and runs in SQLite's autocommit mode. A
    // statement that finds a transaction open joins it and does not move the deadline.
    if (!ctx->in_tx && (mode == SQLASYNC_NEXT || ctx->HasTimeout())) {
      begun = Begin(ctx);
      if (ctx->HasTimeout()) {
        // chrono keeps the sum normalised (no nanosecond field overflows).
        auto timeout = std::chrono::seconds(ctx->timeout.sec) + std::chrono::nanoseconds(ctx->timeout.nsec);
        ctx->deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
      }
    }
    if (begun != SQLITE_OK) {
      code = begun;
    } else {
      code = Run(ctx, job, &stmt);
      if (stmt != nullptr && code != SQLITE_DONE) {
        // Undoes the earlier statements of the open transaction as well, not just this one.
        if (ctx->in_tx) Rollback(ctx);
        if (mode == SQLASYNC_NEXT) ctx->chain_failed = true;
      }
    }
  }
  // Pushed after commit or rollback, so the result is settled when the caller sees it, and before
  // the statement is finalized, since ErrText reads the connection's current message.
  PushFinal(ctx, job->queue, code);
  if (stmt != nullptr) {
    sqlite3_reset(stmt);
    sqlite3_finalize(stmt);
  }
}

// ---- open and close -------------------------------------------------------

void CloseMarker(sqlasync_queue_t* q) { sqlasync_queue_push(q, NewNode(SQLASYNC_LASTBIT, 0)); }

// Unpacks what sqlasync_open stored: the flags in slot 0, the error queue in slot 1. After a
// successful open the error queue stays counted until DoClose; on failure its marker is pushed at
// once.
void DoOpen(sqlasync_t* ctx, Job* job) {
  int flags = static_cast<int>(job->values[0].u.i);
  auto* errq = static_cast<sqlasync_queue_t*>(job->values[1].u.p);
  if (ctx->db != nullptr) {
    PushFinal(ctx, job->queue, Violation(ctx, "Database already open"));
    CloseMarker(errq);  // its pending count must still be released
    return;
  }
  sqlite3* db = nullptr;
  int rc = flags == 0 ? sqlite3_open(job->text, &db) : sqlite3_open_v2(job->text, &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It has to be closed, and its
    // message is copied first because it goes away with the handle.
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    sqlasync_queue_push(job->queue, TextNode(static_cast<uint32_t>(rc) | SQLASYNC_LASTBIT, msg.c_str()));
    CloseMarker(errq);
    return;
  }
  ctx->db = db;
  ctx->errq = errq;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  PushFinal(ctx, job->queue, SQLITE_OK);
}

// Also runs when nothing is open, for instance at quit after an explicit close: finalizing null
// does nothing and a marker for a null queue is just freed.
void DoClose(sqlasync_t* ctx) {
  // The kept statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still
  // prepared.
  sqlite3_finalize(ctx->begin);
  sqlite3_finalize(ctx->commit);
  sqlite3_finalize(ctx->rollback);
  ctx->begin = ctx->commit = ctx->rollback = nullptr;
  if (ctx->db != nullptr) sqlite3_close(ctx->db);
  CloseMarker(ctx->errq);
  ctx->db = nullptr;
  ctx->errq = nullptr;
  ctx->in_tx = false;
}

// ---- the worker -----------------------------------------------------------

Job* TakeJob(sqlasync_t* ctx) {
  std::unique_lock<std::mutex> lock(ctx->lock);
  for (;;) {
    // With donext set there is no waiting. The next statement must already be in the list, which
    // callers ensure by queueing the chain between sqlasync_lock and sqlasync_unlock.
    if (ctx->donext || ctx->first != nullptr) break;
    if (!ctx->in_tx) {
      ctx->cond.wait(lock);
    } else if (ctx->cond.wait_until(lock, ctx->deadline) == std::cv_status::timeout) {
      break;
    }
  }
  Job* job = ctx->first;
  if (job != nullptr) {
    ctx->first = job->next;
    if (ctx->first == nullptr) ctx->last = nullptr;
    job->next = nullptr;
  }
  return job;
}

// True for open, close, quit and custom jobs and for SQLASYNC_SINGLE, which suits statements such
// as VACUUM that SQLite refuses inside a transaction.
bool NeedsClosedTransaction(const Job* job) {
  uint16_t kind = job->flags & kKindMask;
  return kind != 0 || (job->flags & SQLASYNC_MODE_MASK) == SQLASYNC_SINGLE;
}

// A chain that cannot go on (its next statement never came, or a job that must
// run outside a transaction arrived): nothing of it is committed.
void AbandonChain(sqlasync_t* ctx, const char* text) {
  Violation(ctx, text);
  if (ctx->in_tx) Rollback(ctx);
  ctx->donext = false;
  ctx->chain_failed = false;
  // Sent without SQLASYNC_LASTBIT: a report on the error queue must not end the count that the
  // open connection holds on it.
  sqlasync_queue_push(ctx->errq, TextNode(SQLITE_MISUSE, text));
  ctx->violation.clear();
}

// Frees the previous job, takes the next and settles the open transaction if needed before running
// it. A null job does nothing but settle.
void WorkerLoop(sqlasync_t* ctx) {
  Job* job = nullptr;
  for (;;) {
    FreeJob(job);
    job = TakeJob(ctx);
    if (job == nullptr && ctx->donext) AbandonChain(ctx, "An SQLASYNC_NEXT was queued, but there is no next query");
    // After an abandoned chain in_tx is already false, so the commit below applies to a batch
    // whose deadline passed or that a job needing a closed transaction ends.
    if (job == nullptr || (ctx->in_tx && NeedsClosedTransaction(job))) {
      if (ctx->donext) AbandonChain(ctx, "Can't close a transaction when we still have a SQLASYNC_NEXT to process");
      if (ctx->in_tx) {
        int rc = Commit(ctx);
        // The batched statements have had their final nodes already, so a failing commit can be
        // reported only through the error queue.
        if (rc != SQLITE_DONE) sqlasync_queue_push(ctx->errq, TextNode(static_cast<uint32_t>(rc), ErrText(ctx)));
        ctx->violation.clear();
      }
    }
    if (job == nullptr) continue;
    ctx->violation.clear();
    switch (job->flags & kKindMask) {
      case kOpenJob:
        DoOpen(ctx, job);
        break;
      case kCloseJob:
        DoClose(ctx);
        break;
      case kQuitJob:
        // Freed here because the return skips the release at the top of the loop.
        FreeJob(job);
        DoClose(ctx);
        return;
      case kCustomJob:
        // Slot 0 holds the function, so it gets one value less. No final node is pushed here: the
        // function must push one with SQLASYNC_LASTBIT itself, or the queue's pending count never
        // falls.
        reinterpret_cast<sqlasync_custom_fn>(job->values[0].u.p)(ctx, ctx->db, job->queue, job->count - 1,
                                                                 job->values + 1);
        break;
      default:
        Execute(ctx, job);
        // Set after Execute, which still needs the value left by the previous statement. It is set
        // for failed statements too, so a chain that breaks off is still reported.
        ctx->donext = (job->flags & SQLASYNC_MODE_MASK) == SQLASYNC_NEXT;
        break;
    }
  }
}

// Builds a job and takes over the owned values by a plain memory copy, so the caller must not free
// them afterwards. count has to fit 16 bits.
Job* MakeJob(sqlasync_queue_t* queue, int flags, const char* text, int count, const sqlasync_value_t* values) {
  Job* job = new (std::nothrow) Job;
  if (job == nullptr) return nullptr;
  job->queue = queue;
  job->flags = static_cast<uint16_t>(flags);
  // Job kinds above 255 have zero low bits, so the file name of an open job is duplicated as well.
  if (text != nullptr) job->text = (flags & 3) == 0 ? strdup(text) : const_cast<char*>(text);
  if (count > 0 && values != nullptr) {
    job->values = static_cast<sqlasync_value_t*>(calloc(static_cast<size_t>(count), sizeof(sqlasync_value_t)));
    if (job->values == nullptr) {
      FreeJob(job);
      return nullptr;
    }
    memcpy(job->values, values, static_cast<size_t>(count) * sizeof(sqlasync_value_t));
    job->count = static_cast<uint16_t>(count);
  }
  return job;
}

// The context lock must be held. The notification ends the worker's wait in TakeJob.
void Append(sqlasync_t* ctx, Job* job) {
  if (ctx->last != nullptr)
    ctx->last->next = job;
  else
    ctx->first = job;
  ctx->last = job;
  ctx->cond.notify_one();
}

// Counts the job on its queues, then appends it (the caller may hold the lock).
void Queue(sqlasync_t* ctx, Job* job, bool take_lock, sqlasync_queue_t* second = nullptr) {
  // Counted before the job becomes visible: otherwise the worker could push the final node, and a
  // reader lower pending, before it was raised. The busy callback may run here, with the context
  // lock held in the unlocked variant, so it must not queue jobs itself.
  sqlasync_queue_ref(job->queue);
  if (second != nullptr) sqlasync_queue_ref(second);
  if (take_lock) {
    std::lock_guard<std::mutex> lock(ctx->lock);
    Append(ctx, job);
  } else {
    Append(ctx, job);
  }
}

// Frees a single node and does not follow next. The values array lies in the same block, so one
// free is enough.
void FreeNodeChain(sqlasync_result_t* node) {
  for (int i = 0; i < node->count; ++i) FreeValue(&node->values[i]);
  free(node);
}

// Drops a node of a closed queue (its lock held). True when the queue may go.
bool DropNode(sqlasync_queue_t* q, sqlasync_result_t* node, bool counted, bool* wake_due) {
  // counted is false for a node that sqlasync_queue_push has just brought and not yet added to
  // count.
  if (counted) --q->count;
  if (node->code & SQLASYNC_LASTBIT) {
    --q->pending;
    if (q->wakeup != nullptr && --q->wakeup->numscheduled == 0) *wake_due = true;
  }
  FreeNodeChain(node);
  return q->closed && q->pending == 0 && q->count == 0;
}

}  // namespace

extern "C" {

void sqlasync_abort_on_violation(int on) { g_abort = on != 0; }

sqlasync_t* sqlasync_create(const sqlasync_timeout_t* timeout) {
  sqlasync_t* ctx = new (std::nothrow) sqlasync_t;
  if (ctx == nullptr) return nullptr;
  // Set before the thread starts, since the worker reads it without a lock. Null leaves 0, which
  // turns batching off.
  if (timeout != nullptr) ctx->timeout = *timeout;
  try {
    // std::thread reports failure by an exception, which must not leave a C function.
    ctx->worker = std::thread(WorkerLoop, ctx);
  } catch (...) {
    delete ctx;
    return nullptr;
  }
  return ctx;
}

// The quit job goes to the end of the list, so earlier jobs still run and an open batch is
// committed. It must not be called on the worker thread, for instance from a custom function,
// because join would wait for itself.
void sqlasync_destroy(sqlasync_t* ctx) {
  if (ctx == nullptr) return;
  Job* quit = MakeJob(nullptr, kQuitJob, nullptr, 0, nullptr);
  if (quit != nullptr) {
    Queue(ctx, quit, true);
    ctx->worker.join();
  }
  // Jobs appended behind the quit job were not run; they are only freed.
  for (Job* j = ctx->first; j != nullptr;) {
    Job* next = j->next;
    FreeJob(j);
    j = next;
  }
  delete ctx;
}

sqlasync_queue_t* sqlasync_open(sqlasync_t* ctx, sqlasync_queue_t* queue, sqlasync_queue_t* errq,
                                const char* filename, int flags) {
  sqlasync_value_t values[2] = {sqlasync_int(flags), PointerValue(errq)};
  Job* job = MakeJob(queue, kOpenJob, filename != nullptr ? filename : "", 2, values);
  if (ctx == nullptr || job == nullptr) {
    FreeJob(job);
    return queue;
  }
  // The error queue is counted as well, so it survives its own destruction until the close marker
  // arrives.
  Queue(ctx, job, true, errq);
  return queue;
}

// There is no queue for the outcome: the close shows up as a final node without values on the
// error queue given to sqlasync_open.
void sqlasync_close(sqlasync_t* ctx) {
  Job* job = MakeJob(nullptr, kCloseJob, nullptr, 0, nullptr);
  if (ctx != nullptr && job != nullptr) Queue(ctx, job, true);
  else FreeJob(job);
}

sqlasync_queue_t* sqlasync_sql(sqlasync_t* ctx, sqlasync_queue_t* queue, int flags, const char* sql, int count,
                               const sqlasync_value_t* values) {
  // Four bits pass, so a caller cannot set the bits that select a job kind.
  Job* job = MakeJob(queue, flags & 0xF, sql, count, values);
  if (ctx == nullptr || job == nullptr) {
    FreeJob(job);
    return queue;
  }
  Queue(ctx, job, true);
  return queue;
}

// For callers that already hold the lock through sqlasync_lock. The worker cannot take a job
// meanwhile, so it does not find the list empty in the middle of an SQLASYNC_NEXT chain.
sqlasync_queue_t* sqlasync_sql_unlocked(sqlasync_t* ctx, sqlasync_queue_t* queue, int flags, const char* sql,
                                        int count, const sqlasync_value_t* values) {
  Job* job = MakeJob(queue, flags & 0xF, sql, count, values);
  if (ctx == nullptr || job == nullptr) {
    FreeJob(job);
    return queue;
  }
  Queue(ctx, job, false);
  return queue;
}

void sqlasync_lock(sqlasync_t* ctx) { ctx->lock.lock(); }
void sqlasync_unlock(sqlasync_t* ctx) { ctx->lock.unlock(); }

sqlasync_queue_t* sqlasync_custom(sqlasync_t* ctx, sqlasync_queue_t* queue, sqlasync_custom_fn fn, int count,
                                  const sqlasync_value_t* values) {
  if (ctx == nullptr || fn == nullptr || count < 0) return queue;
  Job* job = MakeJob(queue, kCustomJob, nullptr, 0, nullptr);
  if (job == nullptr) return queue;
  // One slot more than the caller's values, for the function pointer at index 0.
  job->values = static_cast<sqlasync_value_t*>(calloc(static_cast<size_t>(count) + 1, sizeof(sqlasync_value_t)));
  if (job->values == nullptr) {
    FreeJob(job);
    return queue;
  }
  job->values[0] = PointerValue(reinterpret_cast<void*>(fn));
  if (count > 0) memcpy(job->values + 1, values, static_cast<size_t>(count) * sizeof(sqlasync_value_t));
  job->count = static_cast<uint16_t>(count + 1);
  Queue(ctx, job, true);
  return queue;
}

sqlasync_value_t sqlasync_int(int64_t v) {
  sqlasync_value_t out{};
  out.type = SQLASYNC_INTEGER;
  out.u.i = v;
  return out;
}

sqlasync_value_t sqlasync_double(double v) {
  sqlasync_value_t out{};
  out.type = SQLASYNC_FLOAT;
  out.u.d = v;
  return out;
}

sqlasync_value_t sqlasync_text(int mode, const char* text) {
  sqlasync_value_t out{};
  out.type = SQLASYNC_TEXT;
  if (text == nullptr) {
    out.type = SQLASYNC_NULL;
    return out;
  }
  // SQLASYNC_COPY duplicates the text and SQLASYNC_FREE takes over the caller's block, which must
  // come from malloc because free releases it. Other modes only borrow it.
  if (mode == SQLASYNC_COPY) {
    out.u.p = strdup(text);
    if (out.u.p == nullptr) out.type = SQLASYNC_NULL;
    else out.type |= SQLASYNC_OWNED;
  } else {
    out.u.p = const_cast<char*>(text);
    if (mode == SQLASYNC_FREE) out.type |= SQLASYNC_OWNED;
  }
  return out;
}

sqlasync_value_t sqlasync_blob(int mode, uint32_t size, const void* bytes) {
  sqlasync_value_t out{};
  out.type = SQLASYNC_BLOB;
  out.size = size;
  if (bytes == nullptr) return out;  // zero-filled blob of `size` bytes
  if (mode == SQLASYNC_COPY) {
    // malloc(0) may return null, and a null pointer would make Bind treat the value as a
    // zero-filled blob, so at least one byte is allocated.
    void* copy = malloc(size != 0 ? size : 1);
    if (copy == nullptr) {
      out.type = SQLASYNC_NULL;
      out.size = 0;
      return out;
    }
    memcpy(copy, bytes, size);
    out.u.p = copy;
    out.type |= SQLASYNC_OWNED;
  } else {
    out.u.p = const_cast<void*>(bytes);
    if (mode == SQLASYNC_FREE) out.type |= SQLASYNC_OWNED;
  }
  return out;
}

sqlasync_value_t sqlasync_null(void) {
  sqlasync_value_t out{};
  out.type = SQLASYNC_NULL;
  return out;
}

sqlasync_result_t* sqlasync_result_new(uint32_t code, int count) {
  if (count < 0) count = 0;
  // Header and values share one block: three values need the header plus 48 bytes, and values
  // points right behind the header. The block is zeroed, so values never filled in are harmless to
  // FreeValue.
  size_t size = sizeof(sqlasync_result_t) + static_cast<size_t>(count) * sizeof(sqlasync_value_t);
  auto* node = static_cast<sqlasync_result_t*>(calloc(1, size));
  if (node == nullptr) return nullptr;
  node->code = code;
  node->count = count;
  node->values = reinterpret_cast<sqlasync_value_t*>(node + 1);
  return node;
}

void sqlasync_result_free(sqlasync_result_t* node) {
  if (node != nullptr) FreeNodeChain(node);
}

sqlasync_queue_t* sqlasync_queue_sync(void) {
  sqlasync_queue_t* q = new (std::nothrow) sqlasync_queue_t;
  if (q != nullptr) q->sync = true;
  return q;
}

sqlasync_queue_t* sqlasync_queue_async(sqlasync_wakeup_t* wakeup, int each_row, sqlasync_queue_fn callback,
                                       void* user) {
  if (wakeup == nullptr) return nullptr;
  sqlasync_queue_t* q = new (std::nothrow) sqlasync_queue_t;
  if (q == nullptr) return nullptr;
  q->wakeup = wakeup;
  // False holds rows back until the final node, so the callback meets a complete result; true
  // makes each row ready by itself.
  q->each_row = each_row != 0;
  q->callback = callback;
  q->user = user;
  return q;
}

sqlasync_queue_t* sqlasync_queue_set_max(sqlasync_queue_t* q, uint32_t max) {
  if (q == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(q->Lock());
  q->max = max == 0 ? UINT32_MAX : max;
  // A pusher waiting for room tests the new limit.
  q->cond.notify_all();
  return q;
}

void sqlasync_queue_ref(sqlasync_queue_t* q) {
  if (q == nullptr) return;
  sqlasync_wakeup_t* w = q->wakeup;
  bool busy = false;
  {
    std::lock_guard<std::mutex> lock(q->Lock());
    ++q->pending;
    // The first outstanding request of the wakeup makes it busy. The callback runs after the lock
    // is released, so it may use the queues.
    if (w != nullptr && w->numscheduled++ == 0) busy = true;
  }
  if (busy && w->busy != nullptr) w->busy(w, w->user);
}

// Takes ownership of the node in every case. It blocks while a queue is full, except for rows that
// are held back.
void sqlasync_queue_push(sqlasync_queue_t* q, sqlasync_result_t* node) {
  if (node == nullptr) return;
  if (q == nullptr) {
    FreeNodeChain(node);
    return;
  }
  sqlasync_wakeup_t* w = q->wakeup;
  bool last = (node->code & SQLASYNC_LASTBIT) != 0;
  bool wake_due = false, call_wake = false, free_queue = false;
  {
    std::unique_lock<std::mutex> lock(q->Lock());
    // Rows an asynchronous queue holds until the final node cannot be taken
    // yet, so they must not wait for room: the worker would wait for ever.
    bool held_row = w != nullptr && !q->each_row && !last;
    while (!q->closed && !held_row && q->count >= q->max) q->cond.wait(lock);
    node->queue = q;
    node->next = nullptr;
    // Tested after the wait, because sqlasync_queue_destroy also ends it.
    if (q->closed) {
      free_queue = DropNode(q, node, false, &wake_due);
    } else {
      ++q->count;
      if (q->sync) {
        if (q->last != nullptr) q->last->next = node;
        else q->first = node;
        q->last = node;
        q->cond.notify_all();
      } else if (held_row) {
        if (q->last != nullptr) q->last->next = node;
        else q->first = node;
        q->last = node;
      } else {
        // With rows r1 and r2 held and the final node f arriving, the ready list gets r1, r2, f in
        // one step under the lock.
        if (last && q->first != nullptr) {  // held rows go first, in order
          if (w->ready_last != nullptr) w->ready_last->next = q->first;
          else w->ready_first = q->first;
          w->ready_last = q->last;
          q->first = q->last = nullptr;
        }
        if (w->ready_last != nullptr) w->ready_last->next = node;
        else w->ready_first = node;
        w->ready_last = node;
        wake_due = true;
      }
    }
    if (wake_due && w != nullptr && !w->scheduled) {
      w->scheduled = true;
      call_wake = true;
    }
  }
  // Runs on the pushing thread, normally the worker, and outside the lock.
  if (call_wake && w->wake != nullptr) w->wake(w, w->user);
  // Deleted after the block above, since a synchronous queue contains the mutex that was locked
  // there.
  if (free_queue) delete q;
}

// A synchronous queue blocks until a node comes, so a request must be outstanding. An asynchronous
// one never waits and returns a node only if the ready list's head belongs to it. The caller owns
// the node and frees it with sqlasync_result_free.
sqlasync_result_t* sqlasync_queue_get(sqlasync_queue_t* q) {
  if (q == nullptr) return nullptr;
  sqlasync_wakeup_t* w = q->wakeup;
  sqlasync_result_t* node = nullptr;
  bool call_wake = false;
  {
    std::unique_lock<std::mutex> lock(q->Lock());
    if (q->sync) {
      while (q->first == nullptr) q->cond.wait(lock);
      node = q->first;
      q->first = node->next;
      if (q->first == nullptr) q->last = nullptr;
    } else {
      node = w->ready_first;
      if (node == nullptr || node->queue != q) return nullptr;
      w->ready_first = node->next;
      if (w->ready_first == nullptr) w->ready_last = nullptr;
    }
    --q->count;
    // Tells a worker blocked in sqlasync_queue_push that there is room.
    q->cond.notify_all();
    if (node->code & SQLASYNC_LASTBIT) {
      --q->pending;
      // The last outstanding request was taken. During sqlasync_wakeup_process scheduled is still
      // true and no wake is made; outside it one more is.
      if (w != nullptr && --w->numscheduled == 0 && !w->scheduled) {
        w->scheduled = true;
        call_wake = true;
      }
    }
  }
  if (call_wake && w->wake != nullptr) w->wake(w, w->user);
  node->next = nullptr;
  node->queue = nullptr;
  return node;
}

void sqlasync_queue_destroy(sqlasync_queue_t* q) {
  if (q == nullptr) return;
  sqlasync_wakeup_t* w = q->wakeup;
  bool free_queue, call_wake = false;
  {
    std::lock_guard<std::mutex> lock(q->Lock());
    q->closed = true;
    bool wake_due = false;
    // Nodes on the wakeup's ready list are not touched here: they keep count above 0, and
    // sqlasync_wakeup_process drops them and deletes the queue.
    sqlasync_result_t* node = q->first;
    q->first = q->last = nullptr;
    while (node != nullptr) {
      sqlasync_result_t* next = node->next;
      DropNode(q, node, true, &wake_due);
      node = next;
    }
    // Releases a worker waiting for room; it then sees closed and drops its node.
    q->cond.notify_all();
    free_queue = q->pending == 0 && q->count == 0;
    if (wake_due && w != nullptr && !w->scheduled) {
      w->scheduled = true;
      call_wake = true;
    }
  }
  if (call_wake && w->wake != nullptr) w->wake(w, w->user);
  if (free_queue) delete q;
}

sqlasync_wakeup_t* sqlasync_wakeup_create(sqlasync_wakeup_fn wake, sqlasync_wakeup_fn busy, void* user) {
  sqlasync_wakeup_t* w = new (std::nothrow) sqlasync_wakeup_t;
  if (w == nullptr) return nullptr;
  w->wake = wake;
  w->busy = busy;
  w->user = user;
  return w;
}

void sqlasync_wakeup_destroy(sqlasync_wakeup_t* w) {
  if (w == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(w->lock);
    if (w->numscheduled != 0) {
      // Queues still point at it: keeping it alive is the only safe answer.
      Violation(nullptr, "Can't destroy a wakeup object while there are still events scheduled");
      return;
    }
  }
  // Deleted outside the block, so the mutex is unlocked before it is destroyed.
  delete w;
}

// Works off the ready list, calling the callback of the queue that owns the head node. The
// callback is expected to take its nodes with sqlasync_queue_get.
void sqlasync_wakeup_process(sqlasync_wakeup_t* w) {
  if (w == nullptr) return;
  std::unique_lock<std::mutex> lock(w->lock);
  while (w->ready_first != nullptr) {
    sqlasync_result_t* node = w->ready_first;
    sqlasync_queue_t* q = node->queue;
    if (!q->closed) {
      // The callback's sqlasync_queue_get takes this same lock, so it must be free during the
      // call.
      lock.unlock();
      if (q->callback != nullptr) q->callback(q, q->user);
      lock.lock();
      // A callback that took nothing would make this loop spin for ever.
      if (w->ready_first == node) break;
      continue;
    }
    w->ready_first = node->next;
    if (w->ready_first == nullptr) w->ready_last = nullptr;
    bool ignored = false;
    // Deleting under the lock is possible here because the mutex belongs to the wakeup, not to the
    // queue.
    if (DropNode(q, node, true, &ignored)) delete q;
  }
  // Cleared under the lock that guarded the last look at the list, so a node pushed from now on
  // causes a new wake. Nodes left by an idle callback wait for that one.
  w->scheduled = false;
  bool busy = w->numscheduled > 0;
  lock.unlock();
  if (busy && w->busy != nullptr) w->busy(w, w->user);
}

}  // extern "C"
