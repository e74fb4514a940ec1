/*
 * Wraps libevent's bases, read events and periodic timers in functions that mostly ignore or
 * reject null pointers. An owner makes a base, adds events to it and then dispatches; loopbreak
 * ends that loop from another thread. These functions do not take the lock from sockev_lock
 * themselves, so callers hold it around creating and freeing.
 */
#include "sockev.h"

#include <event2/event.h>
#include <event2/thread.h>

namespace kxnet {

std::mutex& sockev_lock() {
  static std::mutex lock;
  return lock;
}

event_base* sockev_base_new() {
  // The static initialiser runs once per process, before the first base exists, because libevent
  // gives locks only to bases made after this call.
  static const bool threaded = evthread_use_pthreads() == 0;
  (void)threaded;
  return event_base_new();
}

void sockev_base_free(event_base* base) {
  if (base != nullptr) event_base_free(base);
}

int sockev_new(event_base* base, SOCKET fd, event** ev, SockevCallback callback, void* arg) {
  if (base == nullptr || callback == nullptr || ev == nullptr) return -1;
  event* e = event_new(base, static_cast<evutil_socket_t>(fd), EV_READ | EV_PERSIST, callback, arg);
  if (e == nullptr) return -1;
  *ev = e;
  // When adding fails, *ev already holds the event, so the caller still has to free it.
  return event_add(e, nullptr);
}

int sockev_timer_new(event_base* base, long seconds, long microseconds, event** ev,
                     SockevCallback callback, void* arg) {
  if (base == nullptr || callback == nullptr || ev == nullptr) return -1;
  event* e = event_new(base, -1, EV_PERSIST, callback, arg);
  if (e == nullptr) return -1;
  *ev = e;
  timeval period{seconds, microseconds};
  return event_add(e, &period);
}

void sockev_del(event* ev) {
  if (ev != nullptr) event_del(ev);
}

void sockev_event_free(event* ev) {
  if (ev != nullptr) event_free(ev);
}

void sockev_dispatch(event_base* base) {
  if (base != nullptr) event_base_dispatch(base);
}

void sockev_loopbreak(event_base* base) {
  if (base != nullptr) event_base_loopbreak(base);
}

}  // namespace kxnet
