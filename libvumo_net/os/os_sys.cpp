// Atomics, mutexes, threads, time and transaction ids of the OS layer.
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <new>

#include "platform/clock.h"
#include "vumo_os.h"

// Thin wrappers over pthreads, atomics and nanosleep. A mutex or thread handle is a heap object
// owned by the caller: creation returns null on failure, and vumo_mutex_destroy or
// vumo_thread_join frees it, so it must not be used afterwards. Transaction ids come from one
// process-wide counter that the first call seeds from vumo_time.
struct vumo_mutex {
  pthread_mutex_t m;
};

struct vumo_thread {
  pthread_t id;
};

namespace {

// Transaction-id state: the counter is seeded once, under the mutex.
uint32_t g_transid_counter = 0;
bool g_transid_seeded = false;  // read with acquire, written under the mutex
pthread_mutex_t g_transid_mutex = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

extern "C" {

int32_t vumo_atomic_add(volatile int32_t* counter, int32_t addend) {
  return __atomic_fetch_add(counter, addend, __ATOMIC_SEQ_CST);
}

vumo_mutex_t* vumo_mutex_create(void) {
  vumo_mutex_t* mutex = new (std::nothrow) vumo_mutex_t;
  if (mutex == nullptr) return nullptr;
  if (pthread_mutex_init(&mutex->m, nullptr) != 0) {
    delete mutex;
    return nullptr;
  }
  return mutex;
}

int vumo_mutex_destroy(vumo_mutex_t* mutex) {
  if (mutex == nullptr) return -1;
  pthread_mutex_destroy(&mutex->m);
  delete mutex;
  return 0;
}

int vumo_mutex_lock(vumo_mutex_t* mutex) {
  return mutex == nullptr ? -1 : pthread_mutex_lock(&mutex->m);
}

int vumo_mutex_unlock(vumo_mutex_t* mutex) {
  return mutex == nullptr ? -1 : pthread_mutex_unlock(&mutex->m);
}

vumo_thread_t* vumo_thread_create(void*, void*, vumo_thread_fn start, void* arg) {
  if (start == nullptr) return nullptr;
  vumo_thread_t* thread = new (std::nothrow) vumo_thread_t;
  if (thread == nullptr) return nullptr;
  if (pthread_create(&thread->id, nullptr, start, arg) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

int vumo_thread_join(vumo_thread_t* thread) {
  if (thread == nullptr) return -1;
  pthread_join(thread->id, nullptr);
  delete thread;
  return 0;
}

int64_t vumo_time(void) { return platform::WallClockMs() / 1000; }

// Integer division drops the rest, so 2500 gives 2; anything under 1000 gives 1, so even the
// shortest wait really sleeps.
uint32_t vumo_sleep_ms_for(uint32_t us) {
  uint32_t ms = us / 1000;
  return ms == 0 ? 1 : ms;
}

int vumousleep(uint32_t us) {
  uint32_t ms = vumo_sleep_ms_for(us);
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time into ts, so the retry sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
  return 0;
}

uint32_t vumo_transid_next(void) {
  // The acquire load pairs with the release store below: a thread that sees true also sees the
  // seeded counter and can skip the mutex.
  if (!__atomic_load_n(&g_transid_seeded, __ATOMIC_ACQUIRE)) {
    pthread_mutex_lock(&g_transid_mutex);
    // Another thread may have seeded while this one waited for the mutex; seeding again would
    // restart the ids.
    if (!__atomic_load_n(&g_transid_seeded, __ATOMIC_RELAXED)) {
      srand(static_cast<unsigned>(vumo_time()));
      __atomic_store_n(&g_transid_counter, static_cast<uint32_t>(rand() % 65535), __ATOMIC_RELAXED);
      __atomic_store_n(&g_transid_seeded, true, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_transid_mutex);
  }
  return __atomic_fetch_add(&g_transid_counter, 1u, __ATOMIC_SEQ_CST);
}

}  // extern "C"
