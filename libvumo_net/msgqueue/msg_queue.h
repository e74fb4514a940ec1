#ifndef VUMO_MSG_QUEUE_H
#define VUMO_MSG_QUEUE_H
/*
 * msg_queue_t: a bounded lock-free queue of fixed-size slots. A producer takes
 * a free slot (msg_queue_alloc), fills it and posts it; a consumer receives it
 * and frees it back. Slots move between a free ring and a queued ring with
 * atomic counters and indices; two counting semaphores only let threads sleep.
 * Any number of threads may take and put at once. Destroy only after every
 * user thread has stopped. Users that keep a pointer and a length in a slot
 * size it with sizeof (16 bytes on a 64-bit host).
 */
#include <semaphore.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct msg_queue_t {
  int msg_size;                 /* bytes per slot, a multiple of 8 */
  int depth;                    /* number of slots, a power of two */
  uint8_t* storage;             /* depth * msg_size bytes */
  void** free_ring;             /* depth positions; null = empty */
  void** queued_ring;
  int free_sem_unnamed;         /* 1: free_sem_mem is used; 0: free_sem_named */
  sem_t free_sem_mem;
  sem_t* free_sem_named;
  int32_t free_waiters;         /* atomic */
  int32_t free_count;           /* atomic: slots in the free ring not yet claimed */
  uint32_t free_read;           /* atomic */
  uint32_t free_write;          /* atomic */
  int queued_sem_unnamed;
  sem_t queued_sem_mem;
  sem_t* queued_sem_named;
  int32_t queued_waiters;
  int32_t queued_count;
  uint32_t queued_read;
  uint32_t queued_write;
  /* Turn of each ring position: which claim may use it next. A position is
   * free for the putter of index i when its turn is i, and filled for the
   * taker of index i when its turn is i + 1; a slot left from an earlier lap
   * is never taken twice. */
  uint32_t* free_turns;
  uint32_t* queued_turns;
} msg_queue_t;

/* 0, or -1 (everything made so far released) for bad sizes, short memory or
 * no semaphore. */
int msg_queue_init(msg_queue_t* q, int msg_size, int msg_count);
void msg_queue_destroy(msg_queue_t* q);
void* msg_queue_try_alloc(msg_queue_t* q);  /* null at once when no slot is free */
void* msg_queue_alloc(msg_queue_t* q);      /* sleeps until a slot is free */
void msg_queue_free(msg_queue_t* q, void* slot);
void msg_queue_post(msg_queue_t* q, void* slot);
void* msg_queue_try_recv(msg_queue_t* q);   /* null at once when nothing is posted */
void* msg_queue_recv(msg_queue_t* q);       /* sleeps until a slot is posted */
int msg_queue_free_slots(msg_queue_t* q);   /* never negative */

/* Tests: make the init step `step` (1 storage, 2 free ring, 3 free semaphore,
 * 4 queued ring, 5 queued semaphore) fail once; 0 clears it. */
void msg_queue_test_fail_step(int step);
/* Tests: the name a queue's semaphore gets ("%d_%p"); free = 1 or queued = 0. */
void msg_queue_sem_name(const msg_queue_t* q, int free_side, char* out, int size);

#ifdef __cplusplus
}
#endif
#endif
