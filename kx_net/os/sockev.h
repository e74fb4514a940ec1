#pragma once
// sockev: the thin event layer of kx_net over libevent. Each owner (an RTSP
// connection, an NVR control channel) has one event base, a persistent read
// event per watched socket and a periodic timer, and runs the base's loop on
// a thread of its own. Bases and events are made and freed under the one
// process-wide sockev lock, never while a loop runs over them.
//
// Events come from event_new and go with event_free: libevent's event
// structure has a different size per platform, so no fixed raw storage.
#include <mutex>

#include "platform/wsa.h"

struct event_base;
struct event;

namespace kxnet {

using SockevCallback = void (*)(int fd, short flags, void* arg);

// The process-wide lock around creating and freeing bases and events.
std::mutex& sockev_lock();

// A new base with default settings, or null. Turns on libevent's pthread
// locking first, so that sockev_loopbreak may cross threads.
event_base* sockev_base_new();
void sockev_base_free(event_base* base);  // nothing when null

// Watches fd for reading (EV_READ | EV_PERSIST) on base, without time-out;
// *ev receives the event. A null base, callback or ev gives -1 and leaves *ev
// untouched; otherwise the result of adding it (0 on success).
int sockev_new(event_base* base, SOCKET fd, event** ev, SockevCallback callback, void* arg);
// A persistent timer with the period; nothing for a null base or callback.
// 0 on success, -1 otherwise.
int sockev_timer_new(event_base* base, long seconds, long microseconds, event** ev,
                     SockevCallback callback, void* arg);
void sockev_del(event* ev);         // removes ev from its base (nothing when null)
void sockev_event_free(event* ev);  // removes and frees ev (nothing when null)

// Runs base's loop until it is broken or has no events left.
void sockev_dispatch(event_base* base);
// Asks a running loop to return after the current callbacks. Any thread.
void sockev_loopbreak(event_base* base);

}  // namespace kxnet
