// Lock-free slot queue: claims by atomic index increments, counts by atomic
// adds, semaphores only to sleep.
#include "msg_queue.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vumo_os.h"

namespace {

constexpr uint32_t kClaimPauseUs = 10;  // vumousleep makes it 1 ms
int g_fail_step = 0;                    // tests only

bool FailHere(int step) {
  int expected = step;
  return __atomic_compare_exchange_n(&g_fail_step, &expected, 0, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

struct Ring {
  void** slots;
  uint32_t* turns;
  uint32_t mask;
  int32_t* waiters;
  int32_t* count;
  uint32_t* read;
  uint32_t* write;
  sem_t* sem;
};

sem_t* SemOf(msg_queue_t* q, bool free_side) {
  if (free_side) return q->free_sem_unnamed ? &q->free_sem_mem : q->free_sem_named;
  return q->queued_sem_unnamed ? &q->queued_sem_mem : q->queued_sem_named;
}

Ring FreeRing(msg_queue_t* q) {
  return Ring{q->free_ring, q->free_turns, static_cast<uint32_t>(q->depth) - 1, &q->free_waiters,
              &q->free_count, &q->free_read, &q->free_write, SemOf(q, true)};
}

Ring QueuedRing(msg_queue_t* q) {
  return Ring{q->queued_ring, q->queued_turns, static_cast<uint32_t>(q->depth) - 1, &q->queued_waiters,
              &q->queued_count, &q->queued_read, &q->queued_write, SemOf(q, false)};
}

// Decrements *value when it is positive; never lets it go below 0, so a
// failed take cannot make a concurrent one fail too.
bool DecrementIfPositive(int32_t* value) {
  int32_t v = __atomic_load_n(value, __ATOMIC_SEQ_CST);
  while (v > 0)
    if (__atomic_compare_exchange_n(value, &v, v - 1, true, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return true;
  return false;
}

void* Take(const Ring& r) {
  if (!DecrementIfPositive(r.count)) return nullptr;
  uint32_t index = __atomic_fetch_add(r.read, 1u, __ATOMIC_SEQ_CST);
  uint32_t pos = index & r.mask;
  // The putter of this index has claimed the position but not stored yet.
  while (__atomic_load_n(&r.turns[pos], __ATOMIC_ACQUIRE) != index + 1) vumousleep(kClaimPauseUs);
  void* slot = r.slots[pos];
  r.slots[pos] = nullptr;
  __atomic_store_n(&r.turns[pos], index + r.mask + 1, __ATOMIC_RELEASE);
  return slot;
}

void Put(const Ring& r, void* slot) {
  uint32_t index = __atomic_fetch_add(r.write, 1u, __ATOMIC_SEQ_CST);
  uint32_t pos = index & r.mask;
  // The taker of the previous lap has claimed the position but not emptied it.
  while (__atomic_load_n(&r.turns[pos], __ATOMIC_ACQUIRE) != index) vumousleep(kClaimPauseUs);
  r.slots[pos] = slot;
  __atomic_store_n(&r.turns[pos], index + 1, __ATOMIC_RELEASE);
  __atomic_fetch_add(r.count, 1, __ATOMIC_SEQ_CST);
  if (DecrementIfPositive(r.waiters)) sem_post(r.sem);
}

void* WaitTake(const Ring& r) {
  for (;;) {
    if (void* slot = Take(r)) return slot;
    // Announce first, then try once more, so no put in between is missed.
    __atomic_fetch_add(r.waiters, 1, __ATOMIC_SEQ_CST);
    if (void* slot = Take(r)) {
      // A putter may have taken the announcement already; its post then
      // only causes one spurious wake-up, which starts over.
      DecrementIfPositive(r.waiters);
      return slot;
    }
    while (sem_wait(r.sem) != 0 && errno == EINTR) {
    }
  }
}

// A named semaphore unlinked at once (so no other process finds it), else an
// unnamed one. Returns false when neither can be had.
bool MakeSem(const void* name_addr, int* unnamed, sem_t* mem, sem_t** named, int fail_step) {
  if (FailHere(fail_step)) return false;
  char name[128];
  snprintf(name, sizeof name, "%d_%p", static_cast<int>(getpid()), name_addr);
  sem_t* s;
  do {
    s = sem_open(name, O_CREAT | O_EXCL, 0600, 0);
  } while (s == SEM_FAILED && errno == EINTR);
  if (s != SEM_FAILED) {
    sem_unlink(name);
    *named = s;
    *unnamed = 0;
    return true;
  }
  int rc;
  do {
    rc = sem_init(mem, 0, 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  *named = nullptr;
  *unnamed = 1;
  return true;
}

void DropSem(int unnamed, sem_t* mem, sem_t* named) {
  if (unnamed)
    sem_destroy(mem);
  else if (named != nullptr)
    sem_close(named);
}

}  // namespace

extern "C" {

int msg_queue_init(msg_queue_t* q, int msg_size, int msg_count) {
  if (q == nullptr || msg_size <= 0 || msg_count <= 0 || msg_count > (1 << 30)) return -1;
  memset(q, 0, sizeof *q);
  int64_t size = (static_cast<int64_t>(msg_size) + 7) / 8 * 8;
  int64_t depth = 1;
  while (depth < msg_count) depth <<= 1;
  if (size > INT32_MAX || size * depth > (int64_t{1} << 40)) return -1;
  q->msg_size = static_cast<int>(size);
  q->depth = static_cast<int>(depth);

  q->storage = FailHere(1) ? nullptr : static_cast<uint8_t*>(calloc(depth, size));
  q->free_ring = FailHere(2) ? nullptr : static_cast<void**>(calloc(depth, sizeof(void*)));
  q->free_turns = static_cast<uint32_t*>(calloc(depth, sizeof(uint32_t)));
  if (q->storage == nullptr || q->free_ring == nullptr || q->free_turns == nullptr) goto fail_rings;
  // The free ring starts full: position i holds slot i, filled in lap 0, and
  // the next put claims index depth.
  for (int64_t i = 0; i < depth; ++i) {
    q->free_ring[i] = q->storage + i * size;
    q->free_turns[i] = static_cast<uint32_t>(i + 1);
  }
  q->free_write = static_cast<uint32_t>(depth);
  if (!MakeSem(&q->free_sem_unnamed, &q->free_sem_unnamed, &q->free_sem_mem, &q->free_sem_named, 3))
    goto fail_rings;
  q->free_count = q->depth;

  q->queued_ring = FailHere(4) ? nullptr : static_cast<void**>(calloc(depth, sizeof(void*)));
  q->queued_turns = static_cast<uint32_t*>(calloc(depth, sizeof(uint32_t)));
  if (q->queued_ring == nullptr || q->queued_turns == nullptr) goto fail_queued;
  for (int64_t i = 0; i < depth; ++i) q->queued_turns[i] = static_cast<uint32_t>(i);
  if (!MakeSem(q, &q->queued_sem_unnamed, &q->queued_sem_mem, &q->queued_sem_named, 5)) goto fail_queued;
  return 0;

fail_queued:
  free(q->queued_ring);
  free(q->queued_turns);
  DropSem(q->free_sem_unnamed, &q->free_sem_mem, q->free_sem_named);
fail_rings:
  free(q->free_ring);
  free(q->free_turns);
  free(q->storage);
  memset(q, 0, sizeof *q);
  return -1;
}

void msg_queue_destroy(msg_queue_t* q) {
  if (q == nullptr || q->storage == nullptr) return;
  DropSem(q->free_sem_unnamed, &q->free_sem_mem, q->free_sem_named);
  DropSem(q->queued_sem_unnamed, &q->queued_sem_mem, q->queued_sem_named);
  free(q->free_ring);
  free(q->queued_ring);
  free(q->free_turns);
  free(q->queued_turns);
  free(q->storage);
  memset(q, 0, sizeof *q);
}

void* msg_queue_try_alloc(msg_queue_t* q) { return q == nullptr ? nullptr : Take(FreeRing(q)); }
void* msg_queue_alloc(msg_queue_t* q) { return q == nullptr ? nullptr : WaitTake(FreeRing(q)); }
void* msg_queue_try_recv(msg_queue_t* q) { return q == nullptr ? nullptr : Take(QueuedRing(q)); }
void* msg_queue_recv(msg_queue_t* q) { return q == nullptr ? nullptr : WaitTake(QueuedRing(q)); }

void msg_queue_free(msg_queue_t* q, void* slot) {
  if (q != nullptr && slot != nullptr) Put(FreeRing(q), slot);
}

void msg_queue_post(msg_queue_t* q, void* slot) {
  if (q != nullptr && slot != nullptr) Put(QueuedRing(q), slot);
}

int msg_queue_free_slots(msg_queue_t* q) {
  if (q == nullptr) return 0;
  return __atomic_load_n(&q->free_count, __ATOMIC_SEQ_CST);
}

void msg_queue_test_fail_step(int step) { __atomic_store_n(&g_fail_step, step, __ATOMIC_SEQ_CST); }

void msg_queue_sem_name(const msg_queue_t* q, int free_side, char* out, int size) {
  const void* addr = free_side ? static_cast<const void*>(&q->free_sem_unnamed) : static_cast<const void*>(q);
  snprintf(out, static_cast<size_t>(size), "%d_%p", static_cast<int>(getpid()), addr);
}

}  // extern "C"
