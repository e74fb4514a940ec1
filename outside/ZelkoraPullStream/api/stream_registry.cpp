/*
 * Maps handles to streams and holds the two process-wide callbacks. An id is reserved with a null
 * stream, gets its stream when published and leaves the map on release; the stream's thread
 * reports through DeliverFrame and DeliverEvent. Each half has its own lock, and neither is held
 * while a callback runs.
 */
#include "stream_registry.h"

#include <map>
#include <mutex>

namespace zelk {
namespace {

std::mutex g_lock;
std::map<int32_t, std::shared_ptr<Stream>> g_handles;  // guarded by g_lock; null = reserved
int32_t g_next = 1;                                     // guarded by g_lock

std::mutex g_callback_lock;
ZelkStreamCallBack g_stream_cb = nullptr;  // guarded by g_callback_lock
void* g_stream_ctx = nullptr;              // guarded by g_callback_lock
ZelkEventCallBack g_event_cb = nullptr;    // guarded by g_callback_lock

}  // namespace

int32_t ReserveHandle() {
  std::lock_guard<std::mutex> lock(g_lock);
  for (int tries = 0; tries < 1 << 16; ++tries) {
    int32_t h = g_next;
    // Wraps to 1, so 0 and negative ids are not given out. An id still in the map makes emplace
    // fail, and the next one is tried.
    g_next = g_next == INT32_MAX ? 1 : g_next + 1;
    if (g_handles.emplace(h, nullptr).second) return h;
  }
  return 0;
}

void PublishHandle(int32_t handle, std::shared_ptr<Stream> stream) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_handles.find(handle);
  if (it != g_handles.end()) it->second = std::move(stream);
}

std::shared_ptr<Stream> ReleaseHandle(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_handles.find(handle);
  if (it == g_handles.end()) return nullptr;
  // The map's reference passes to the caller, so the stream isn't destroyed under g_lock. An id
  // that was only reserved gives null, like an unknown one.
  auto s = std::move(it->second);
  g_handles.erase(it);
  return s;
}

std::shared_ptr<Stream> FindHandle(int32_t handle) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_handles.find(handle);
  return it == g_handles.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Stream>> ReleaseAllHandles() {
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<std::shared_ptr<Stream>> out;
  for (auto it = g_handles.begin(); it != g_handles.end();) {
    // Reserved ids belong to an open in progress, which checks Exit itself.
    if (it->second != nullptr) {
      out.push_back(std::move(it->second));
      it = g_handles.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

void SetStreamCallback(ZelkStreamCallBack callback, void* context) {
  std::lock_guard<std::mutex> lock(g_callback_lock);
  g_stream_cb = callback;
  g_stream_ctx = context;
}

void SetEventCallback(ZelkEventCallBack callback, void* /*context: events carry none*/) {
  std::lock_guard<std::mutex> lock(g_callback_lock);
  g_event_cb = callback;
}

bool DeliverFrame(int32_t handle, const ZelkStreamFrame& frame) {
  ZelkStreamCallBack cb;
  void* ctx;
  {
    // Callback and context are copied as a pair, and the call comes after unlocking, so a callback
    // may register another one itself.
    std::lock_guard<std::mutex> lock(g_callback_lock);
    cb = g_stream_cb;
    ctx = g_stream_ctx;
  }
  // With no callback the frame counts as taken; otherwise RunPlay would offer it again every 10
  // ms.
  return cb == nullptr || cb(handle, &frame, ctx) != 0;
}

void DeliverEvent(int32_t handle, int32_t type, const std::string& text) {
  ZelkEventCallBack cb;
  {
    std::lock_guard<std::mutex> lock(g_callback_lock);
    cb = g_event_cb;
  }
  if (cb != nullptr) cb(handle, type, text.c_str(), 0, 0);
}

}  // namespace zelk
