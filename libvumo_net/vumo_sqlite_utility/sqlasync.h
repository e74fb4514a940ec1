#ifndef VUMO_SQLASYNC_H
#define VUMO_SQLASYNC_H
/*
 * sqlasync: every SQLite call of the library runs on one worker thread per
 * context. Callers queue jobs (open, one statement with typed values, close,
 * a custom function) and take result nodes from queues they own: synchronous
 * queues for a thread that waits, asynchronous ones for a main loop woken
 * through a wakeup object. The worker groups statements into transactions:
 * SQLASYNC_NEXT chains, SQLASYNC_LAST, SQLASYNC_SINGLE, and batching until a
 * commit deadline when the context has a transaction timeout.
 *
 * Threads: any thread may queue jobs and take results; callbacks run with no
 * lock held (the busy callback of a statement queued with
 * sqlasync_sql_unlocked runs under the caller's context lock).
 * Contract violations (the texts below) abort the process when
 * sqlasync_abort_on_violation is set (the VUMO_SQLASYNC_ABORT build option);
 * otherwise the job fails with SQLITE_MISUSE and the text, one line is logged,
 * and the worker goes on.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sqlite3 sqlite3;

#define SQLASYNC_TYPE_MASK 7u
#define SQLASYNC_OWNED 8u
#define SQLASYNC_INTEGER 1u
#define SQLASYNC_FLOAT 2u
#define SQLASYNC_TEXT 3u
#define SQLASYNC_BLOB 4u
#define SQLASYNC_NULL 5u

/* Ownership modes of values and of a statement's text (flags bits 0-1). */
#define SQLASYNC_COPY 0
#define SQLASYNC_FREE 1
#define SQLASYNC_STATIC 2

/* Transaction modes of a statement (flags bits 2-3). */
#define SQLASYNC_NEXT 4
#define SQLASYNC_LAST 8
#define SQLASYNC_SINGLE 12
#define SQLASYNC_MODE_MASK 12

/* Result code word: bits 0-15 an SQLite code, bit 31 the last node. */
#define SQLASYNC_LASTBIT 0x80000000u
#define SQLASYNC_CODE(word) ((word) & 0xFFFFu)

typedef struct sqlasync_value_t {
  uint32_t type;  /* low three bits the type; SQLASYNC_OWNED */
  uint32_t size;  /* blob bytes */
  union {
    int64_t i;
    double d;
    void* p;
  } u;
} sqlasync_value_t;

typedef struct sqlasync_t sqlasync_t;
typedef struct sqlasync_queue_t sqlasync_queue_t;
typedef struct sqlasync_wakeup_t sqlasync_wakeup_t;

typedef struct sqlasync_result_t {
  struct sqlasync_result_t* next;
  sqlasync_queue_t* queue;
  uint32_t code;
  int32_t count;
  sqlasync_value_t* values; /* count values, each owning its text or bytes */
} sqlasync_result_t;

typedef struct sqlasync_timeout_t {
  int32_t sec;
  int32_t nsec;
} sqlasync_timeout_t;

typedef void (*sqlasync_queue_fn)(sqlasync_queue_t* queue, void* user);
typedef void (*sqlasync_wakeup_fn)(sqlasync_wakeup_t* wakeup, void* user);
/* Runs on the worker; must push exactly one last node to `queue`. */
typedef void (*sqlasync_custom_fn)(sqlasync_t* ctx, sqlite3* db, sqlasync_queue_t* queue, int count,
                                   sqlasync_value_t* values);

/* ---- context and jobs --------------------------------------------------- */
/* New context with its worker running; timeout null or {0, 0}: no batching. */
sqlasync_t* sqlasync_create(const sqlasync_timeout_t* timeout);
/* Queues the quit job (an open transaction is committed), waits, frees. */
void sqlasync_destroy(sqlasync_t* ctx);
/* flags 0: sqlite3_open; otherwise sqlite3_open_v2 with them. `errq` gets
 * commit failures and the close marker. Returns `queue`. */
sqlasync_queue_t* sqlasync_open(sqlasync_t* ctx, sqlasync_queue_t* queue, sqlasync_queue_t* errq,
                                const char* filename, int flags);
void sqlasync_close(sqlasync_t* ctx);
/* One statement with `count` values (taken over as their modes say). */
sqlasync_queue_t* sqlasync_sql(sqlasync_t* ctx, sqlasync_queue_t* queue, int flags, const char* sql,
                               int count, const sqlasync_value_t* values);
sqlasync_queue_t* sqlasync_sql_unlocked(sqlasync_t* ctx, sqlasync_queue_t* queue, int flags,
                                        const char* sql, int count, const sqlasync_value_t* values);
/* Hold the context lock across a whole SQLASYNC_NEXT chain. */
void sqlasync_lock(sqlasync_t* ctx);
void sqlasync_unlock(sqlasync_t* ctx);
sqlasync_queue_t* sqlasync_custom(sqlasync_t* ctx, sqlasync_queue_t* queue, sqlasync_custom_fn fn,
                                  int count, const sqlasync_value_t* values);

/* ---- values --------------------------------------------------------------- */
sqlasync_value_t sqlasync_int(int64_t v);
sqlasync_value_t sqlasync_double(double v);
sqlasync_value_t sqlasync_text(int mode, const char* text);
/* Null bytes: a zero-filled blob of `size` bytes. */
sqlasync_value_t sqlasync_blob(int mode, uint32_t size, const void* bytes);
sqlasync_value_t sqlasync_null(void);

/* ---- queues and results --------------------------------------------------- */
sqlasync_queue_t* sqlasync_queue_sync(void);
sqlasync_queue_t* sqlasync_queue_async(sqlasync_wakeup_t* wakeup, int each_row, sqlasync_queue_fn callback,
                                       void* user);
/* 0 means no limit. */
sqlasync_queue_t* sqlasync_queue_set_max(sqlasync_queue_t* queue, uint32_t max);
/* Synchronous: waits for a node. Asynchronous: the head of the wakeup's ready
 * list when it is this queue's, else null. The caller frees the node. */
sqlasync_result_t* sqlasync_queue_get(sqlasync_queue_t* queue);
/* Closes the queue; it is freed once no statement and no node is left. */
void sqlasync_queue_destroy(sqlasync_queue_t* queue);
void sqlasync_result_free(sqlasync_result_t* node);
void sqlasync_queue_push(sqlasync_queue_t* queue, sqlasync_result_t* node);
void sqlasync_queue_ref(sqlasync_queue_t* queue);
/* A node with `count` zeroed values (for custom functions). */
sqlasync_result_t* sqlasync_result_new(uint32_t code, int count);

sqlasync_wakeup_t* sqlasync_wakeup_create(sqlasync_wakeup_fn wake, sqlasync_wakeup_fn busy, void* user);
void sqlasync_wakeup_destroy(sqlasync_wakeup_t* wakeup);
void sqlasync_wakeup_process(sqlasync_wakeup_t* wakeup);

/* Whether contract violations abort (default: the build option). */
void sqlasync_abort_on_violation(int on);

#ifdef __cplusplus
}
#endif
#endif
