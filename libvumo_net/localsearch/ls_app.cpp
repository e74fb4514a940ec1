// The SearchApp listener: devices ask the application with a check text; a
// request whose text matches goes to the consumer.
#include <netinet/in.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>

#include "ls_internal.h"
#include "vumo_os.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

using namespace vumo_lan;

namespace {

// Receives SearchApp requests on a background thread and passes the matching ones to a consumer
// callback. The start call stores the callback and the check text, then creates the thread; the
// thread runs ListenWhile, which gives each datagram to Handle. Handle drops whatever does not
// decode, decrypt or match. The stop call clears g_keep and joins the thread, so the callback is
// not called after stop returns.
std::mutex g_lock;                         // start and stop
vumo_thread_t* g_thread = nullptr;         // guarded by g_lock
std::atomic<bool> g_running{false};
std::atomic<bool> g_keep{false};
vumooqtlocalsearch_searchapp_cb g_consumer = nullptr;  // set before the thread starts
std::string g_check;                                   // set before the thread starts
void* g_unused = nullptr;

unsigned long Tid() { return static_cast<unsigned long>(pthread_self()); }

void Handle(const uint8_t* data, int n) {
  static thread_local vumo_rpc_Header header;
  static thread_local RpcBody body;
  if (!DecodeRequestHeader(data, n, &header)) {
    dbg("th_vumooqtlocalsearch:[%lu] decode vumorpcHeader failed\n", Tid());
    return;
  }
  if (header.has_code && header.code != 0) return;
  // The body lives as long as the thread, so it is cleared to keep bytes of the previous request
  // out of this one.
  body = RpcBody{};
  if (!vumo_rpcBody_v1_decrypt(&header, &body)) {
    dbg("th_vumooqtlocalsearch:[%lu] vumo_rpcBody_v1_decrypt failed\n", Tid());
    return;
  }
  if (strcmp(header.method, "SearchApp") != 0 || header.rpc_type != 1) return;
  SearchApp_RpcRequest req{};
  if (!SearchApp_RpcRequest_decode(&req, &body)) return;
  // Compared up to the terminating zero, so "abc" matches only a request carrying exactly "abc".
  if (g_check != req.check_str) return;
  auto* rec = static_cast<vumooqtlocalsearch_searchapp*>(vumocalloc(1, sizeof(vumooqtlocalsearch_searchapp)));
  if (rec == nullptr) return;
  memcpy(rec->check_str, req.check_str, sizeof rec->check_str);
  memcpy(rec->device_id, req.device_id, sizeof rec->device_id);
  g_consumer(rec);  // the consumer owns it now
}

void* ListenThread(void*) {
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  // The handler is a plain function pointer, so the lambda can capture nothing and Handle works
  // from the globals. It returns true even for a dropped request, which keeps the socket open.
  ListenWhile("th_vumooqtlocalsearch", ep, ep.app_port, g_keep,
              [](int, const uint8_t* data, int n, uint32_t, uint16_t) {
                Handle(data, n);
                return true;
              });
  dbg("th_vumooqtlocalsearch [%lu] thread exit...\n", Tid());
  return nullptr;
}

}  // namespace

extern "C" {

int vumooqtlocalsearchstart(vumooqtlocalsearch_searchapp_cb consumer, const char* check_str, void* unused) {
  if (g_running.load()) {
    dbg("vumooqtlocalsearchstart is already running\n");
    return 1;
  }
  // Without them the first request would call nothing or compare with nothing.
  if (consumer == nullptr || check_str == nullptr) {
    dbg("vumooqtlocalsearchstart consumer or check_str invalid\n");
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  // Tested again because another start may have finished while this one waited for the lock. A
  // repeated start answers 1 but keeps the first consumer and text.
  if (g_running.load()) {
    dbg("vumooqtlocalsearchstart is already running\n");
    return 1;
  }
  g_consumer = consumer;
  g_check = check_str;
  g_unused = unused;
  // Must be true before the thread exists, or the listener could see false and leave at once.
  g_keep.store(true);
  g_thread = vumo_thread_create(nullptr, nullptr, ListenThread, nullptr);
  if (g_thread == nullptr) {
    ErrnoText err;
    dbg("vumooqtlocalsearchstart pthread_create th_vumooqtlocalsearch failed: %s\n", err.text);
    g_keep.store(false);
    return 0;
  }
  g_running.store(true);
  return 1;
}

void vumooqtlocalsearchstop(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_running.load()) return;
  // The listener notices this after its current wait or callback, so the join can take that long.
  // Calling stop from the consumer would make the thread wait for itself.
  g_keep.store(false);
  if (vumo_thread_join(g_thread) != 0)
    dbg("vumooqtlocalsearchstop th_vumooqtlocalsearch pthread_join failed\n");
  else
    dbg("vumooqtlocalsearchstop th_vumooqtlocalsearch thread resource finish\n");
  g_thread = nullptr;
  g_running.store(false);
}

}  // extern "C"
