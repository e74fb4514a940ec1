#ifndef VUMO_OS_H
#define VUMO_OS_H
/*
 * The operating-system layer that the rest of vumooqtvideo is written against:
 * C-library wrappers, atomics, mutexes, threads, time and sleeping, RPC
 * transaction ids, byte order and IPv4 text. It calls nothing of the library
 * but dbg. Every function may be called from any thread.
 *
 * IPv4 addresses travel inside the library as host-order 32-bit numbers,
 * ports as host-order 16-bit numbers; waits take microseconds.
 */
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

/* ---- C-library wrappers: each forwards to the named function ---------- */
void* vumocalloc(size_t count, size_t size);
void* vumomalloc(size_t size);
void vumofree(void* ptr);
void* vumomemcpy(void* dst, const void* src, size_t n);
void* vumomemset(void* dst, int c, size_t n);
size_t vumostrlen(const char* s);
char* vumostrdup(const char* s);
int vumostrcmp(const char* a, const char* b);
char* vumostrncpy(char* dst, const char* src, size_t n);
int vumoatoi(const char* s);
char* vumostrchr(const char* s, int c);
char* vumostrcpy(char* dst, const char* src);
int vumostrncmp(const char* a, const char* b, size_t n);
char* vumostrstr(const char* haystack, const char* needle);
char* vumostrtok(char* s, const char* delim);
char* vumostrtok_r(char* s, const char* delim, char** save);
int vumovsnprintf(char* buf, size_t size, const char* fmt, va_list ap) VUMO_PRINTF(3, 0);
/* Formats into a zeroed 1024-byte buffer (1023 characters at most) and writes
 * it to standard output; returns the formatted length. */
int vumoprintf(const char* fmt, ...) VUMO_PRINTF(1, 2);

/* ---- atomics, mutexes, threads ----------------------------------------- */
/* One full-barrier atomic add; returns the value before the addition. */
int32_t vumo_atomic_add(volatile int32_t* counter, int32_t addend);

typedef struct vumo_mutex vumo_mutex_t;
vumo_mutex_t* vumo_mutex_create(void);          /* none when it cannot be made */
int vumo_mutex_destroy(vumo_mutex_t* mutex);    /* -1 for none, else 0 */
int vumo_mutex_lock(vumo_mutex_t* mutex);       /* -1 for none, else pthread's result */
int vumo_mutex_unlock(vumo_mutex_t* mutex);

typedef struct vumo_thread vumo_thread_t;
typedef void* (*vumo_thread_fn)(void* arg);
/* The two leading arguments are ignored. None when start is null, memory is
 * short or the thread cannot start. The caller joins the thread. */
vumo_thread_t* vumo_thread_create(void* unused1, void* unused2, vumo_thread_fn start, void* arg);
/* Waits for the thread, discards its result, frees the handle: 0; -1 for none. */
int vumo_thread_join(vumo_thread_t* thread);

/* ---- time ---------------------------------------------------------------- */
int64_t vumo_time(void);                 /* seconds since 1970-01-01 UTC */
/* Sleeps floor(us / 1000) ms, at least 1 ms; answers 0. */
int vumousleep(uint32_t us);
/* The milliseconds vumousleep(us) sleeps. */
uint32_t vumo_sleep_ms_for(uint32_t us);

/* Next RPC transaction id: the first of the process is rand() % 65535 after
 * seeding the C generator once with the time; then +1 per call (wraps). */
uint32_t vumo_transid_next(void);

/* ---- byte order and IPv4 text ------------------------------------------- */
uint32_t vumo_htonl(uint32_t v);
uint16_t vumo_htons(uint16_t v);
uint32_t vumo_ntohl(uint32_t v);
uint16_t vumo_ntohs(uint16_t v);
/* Dotted text -> network-order address; all ones for anything else. */
uint32_t vumo_inet_addr(const char* text);
/* Host-order address -> dotted text: buf is zeroed, then gets at most size - 1
 * characters. Returns buf (null for a null buf). */
char* vumo_inet_ntoa(uint32_t host_ip, char* buf, size_t size);
/* Dotted text of the host's first address (buf zeroed first); none when the
 * name does not resolve or its first address is not IPv4. */
char* vumo_gethostbyname_first(const char* host, char* buf, size_t size);

/* ---- readiness waits (poll: no descriptor limit) ---------------------- */
#define VUMO_WAIT_READ 1
#define VUMO_WAIT_WRITE 2
/* Waits up to *timeout_us for the descriptor. 1 when ready (*ready_events
 * gets VUMO_WAIT_* bits, plus 4 for an error or hang-up), 0 on time-out, -1
 * when the wait fails (errno kept). Interrupted waits go on with the time left.
 * When write_back is set and the wait ends ready, *timeout_us gets the time
 * that was left. */
int vumo_wait_fd(int fd, int events, uint32_t* timeout_us, bool write_back, int* ready_events);

#ifdef __cplusplus
}
#endif

#endif
