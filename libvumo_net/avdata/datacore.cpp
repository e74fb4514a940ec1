// The data core's life: its lock and the pool callbacks.
#include <pthread.h>
#include <stdio.h>

#include <atomic>

#include "vumo_avdata.h"
#include "vumo_os.h"
#include "vumo_pool.h"

namespace {

std::atomic<bool> g_inited{false};
pthread_rwlock_t g_lock;

// A channel record begins with the device id text (49 bytes).
const char* device_id_of(void* user_data) {
  return user_data != nullptr ? static_cast<const char*>(user_data) : "";
}

void on_abort(void* user_data, vumo_pool_node* node) {
  (void)node;
  dbg("vumovideoconn_abort device_id: %.48s\n", device_id_of(user_data));
}

void on_replace(void* user_data, vumo_pool_node* node) {
  (void)node;
  dbg("vumovideoconn_replace device_id: %.48s\n", device_id_of(user_data));
}

}  // namespace

extern "C" {

int vumovideodata_init(void) {
  if (g_inited.load()) return 0;
  if (pthread_rwlock_init(&g_lock, nullptr) != 0) return -1;
  vumovideoconn_pool_setabort_callback(on_abort);
  vumovideoconn_pool_setreplace_callback(on_replace);
  g_inited.store(true);
  return 0;
}

int vumovideodata_deinit(void) {
  if (!g_inited.load()) return 0;
  pthread_rwlock_wrlock(&g_lock);
  g_inited.store(false);
  pthread_rwlock_unlock(&g_lock);
  pthread_rwlock_destroy(&g_lock);
  return 0;
}

int vumovideodata_initialised(void) { return g_inited.load() ? 1 : 0; }

}  // extern "C"
