// The advanced search: a search thread repeating the search in cycles that
// grow from 10 s to 30 s (3 s while fast), and an announcement listener. Both
// hand every reply to the consumer the information store installed.
#include <string.h>

#include <atomic>
#include <mutex>

#include "ls_internal.h"
#include "platform/clock.h"
#include "vumo_os.h"
#include "vumo_sock.h"

using namespace vumo_lan;

namespace {

// Finds devices on the local network for as long as the search is started. One thread sends the
// search frames and collects replies until its cycle ends, the other listens on the application
// port; both pass datagrams to Dispatch, which decodes them and calls the consumer on the
// receiving thread. Start and stop are serialised by a lock, while the threads watch atomic flags:
// g_run ends them, g_restart cuts the current cycle short and g_fast shortens the following ones.
std::mutex g_lock;  // start and stop
vumo_thread_t* g_search_thread = nullptr;  // guarded by g_lock
vumo_thread_t* g_bind_thread = nullptr;    // guarded by g_lock
bool g_started = false;                    // guarded by g_lock
std::atomic<bool> g_run{false};
std::atomic<bool> g_restart{false};
std::atomic<bool> g_fast{false};
std::atomic<vumooqtlocalsearchadv_cb> g_consumer{nullptr};

// With i counting the normal cycles begun, 0 to 2 last 10 s, 3 to 5 last 15 s and later ones 30 s.
// Fast cycles do not advance i, but a cycle whose socket or sending fails does.
uint32_t CycleMs(uint32_t i) { return i < 3 ? 10000 : i < 6 ? 15000 : 30000; }

// Hands one received datagram to the handlers (v1 first).
void Dispatch(const uint8_t* buf, int n, uint32_t ip, uint16_t port) {
  if (g_consumer.load() == nullptr) return;  // read and dropped: nobody takes it yet
  // The second format is tried only when the first handler does not recognise the datagram.
  if (!vumooqtlocalsearchadv_handle_v1(buf, n, ip, port)) vumooqtlocalsearchadv_handle_v2(buf, n, ip, port);
}

// One cycle's receive phase; false when the thread is to end.
bool ReceivePhase(int fd, uint32_t length_ms) {
  const vumo_lan_tuning& t = *vumo_lan_tuning_get();
  const uint64_t end = platform::NowMs() + length_ms;
  static thread_local uint8_t buf[kSearchBuf];
  for (;;) {
    if (!g_run.load()) return false;
    uint64_t now = platform::NowMs();
    // The comparison guards the unsigned subtraction: once now has passed end, the difference
    // would wrap to a huge value and the phase would not finish.
    uint64_t left_us = now >= end ? 0 : (end - now) * 1000;
    if (left_us <= t.adv_margin_us || g_restart.load()) {
      dbg("th_vumooqtlocalsearchadv timeout\n");
      return true;
    }
    if (t.on_wait != nullptr) t.on_wait();
    uint32_t wait = t.adv_wait_us;
    int r = vumoselect(fd, &wait);
    if (r < 0) return true;
    // A quiet interval returns to the top of the loop, where the stop flag, the deadline and a
    // restart are looked at again.
    if (r == 0) continue;
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = vumorecvudpmsg(fd, buf, sizeof buf, &ip, &port);
    if (n < 0) return true;
    Dispatch(buf, n, ip, port);
  }
}

void* SearchThread(void*) {
  static thread_local SearchFrames frames;
  if (!EncodeSearchFrames("th_vumooqtlocalsearchadv", nullptr, 0, 1, true, &frames)) return nullptr;
  const vumo_lan_tuning& t = *vumo_lan_tuning_get();
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  uint32_t i = 0, index = 0;
  while (g_run.load()) {
    uint32_t length = CycleMs(i);
    // Cleared before g_fast is read. vumooqtlocalsearchadv_setfast stores the flags in the
    // opposite order, so a call landing in between is either seen at once or ends this cycle
    // early; with the two steps swapped it could be lost for a whole cycle.
    g_restart.store(false);
    if (g_fast.load())
      length = 3000;
    else
      ++i;
    if (t.on_cycle != nullptr) t.on_cycle(index, length);
    ++index;
    bool create_failed = false;
    int fd = OpenSearchSocket("th_vumooqtlocalsearchadv", 2, &create_failed);
    if (fd < 0) {
      // Failure to create the socket ends the search thread for good; other failures to open are
      // retried after a pause.
      if (create_failed) return nullptr;
      PauseWhile(t.retry_ms, g_run);
      continue;
    }
    int failed = 0;
    for (int round = 0; round < 3; ++round) {
      // Reset in each round, so only the last round decides. Two failures from each of its three
      // sends give 6, and the cycle is abandoned.
      failed = 0;
      int f = SendBoth(fd, frames.device_v1, ep, ep.device_port);
      if (f > 0) dbg("th_vumooqtlocalsearchadv vumosendudpmsg SearchDevice failed\n");
      failed += f;
      f = SendBoth(fd, frames.device_v2, ep, ep.device_port);
      if (f > 0) dbg("th_vumooqtlocalsearchadv vumosendudpmsg SearchDevice v2 failed\n");
      failed += f;
      f = SendBoth(fd, frames.nvr_v1, ep, ep.device_port);
      if (f > 0) dbg("th_vumooqtlocalsearchadv vumosendudpmsg SearchNVR failed\n");
      failed += f;
    }
    if (failed == 6) {
      dbg("th_vumooqtlocalsearchadv vumosendudpmsg all localsearch request failed\n");
      vumoclosesock(fd);
      PauseWhile(t.retry_ms, g_run);
      continue;
    }
    bool go_on = ReceivePhase(fd, length);
    vumoclosesock(fd);
    if (!go_on) break;
  }
  return nullptr;
}

void* BindThread(void*) {
  const vumo_lan_tuning& t = *vumo_lan_tuning_get();
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  static thread_local uint8_t buf[kSearchBuf];
  while (g_run.load()) {
    // The any address: a socket bound to one address gets no broadcasts.
    int fd = vumocreateudpsock(0, ep.app_port);
    if (fd < 0) {
      dbg("th_vumooqtlocalsearchadv_bind vumocreateudpsock_nobind failed\n");
      return nullptr;
    }
    while (g_run.load()) {
      uint32_t wait = t.adv_wait_us;
      int r = vumoselect(fd, &wait);
      // An error on the socket leaves the inner loop, and the outer one closes it and opens a new
      // one.
      if (r < 0) break;
      if (r == 0) continue;
      uint32_t ip = 0;
      uint16_t port = 0;
      int n = vumorecvudpmsg(fd, buf, sizeof buf, &ip, &port);
      if (n < 0) break;
      Dispatch(buf, n, ip, port);
    }
    vumoclosesock(fd);
  }
  return nullptr;
}

// Called under g_lock while neither thread runs. The consumer is left in place, so it survives a
// stop and a new start, whereas a fast mode requested before the start is dropped.
void ClearState() {
  g_search_thread = g_bind_thread = nullptr;
  g_started = false;
  g_run.store(false);
  g_restart.store(false);
  g_fast.store(false);
}

bool HandleAdv(bool v2, const uint8_t* data, int len, uint32_t from_ip) {
  const DecodeTexts texts =
      v2 ? DecodeTexts{"vumooqtlocalsearchadv_handle_v2 decode vumorpcHeader failed",
                       "vumooqtlocalsearchadv_handle_v2 vumo_rpcBody_v1_decrypt failed",
                       "vumooqtlocalsearchadv_handle_v2 SearchDevice_RpcResponse_decode failed", nullptr}
         : DecodeTexts{"vumooqtlocalsearchadv_handle_v1 decode vumorpcHeader failed",
                       "vumooqtlocalsearchadv_handle_v1 vumo_rpcBody_v1_decrypt failed",
                       "th_vumooqtlocalsearchadv SearchDevice_RpcResponse_decode failed",
                       "th_vumooqtlocalsearchadv SearchNVR_RpcResponse_decode failed"};
  static thread_local Reply reply;
  bool header_ok = false;
  // False lets Dispatch try the other format; true means a reply was decoded, even if no consumer
  // was there to take it.
  if (!DecodeReply(v2, data, len, texts, &reply, &header_ok) || reply.kind == ReplyKind::kNone) return false;
  if (reply.kind == ReplyKind::kDevice) {
    FixAddress(&reply.info, from_ip);
    MarkVersion(reply, &reply.info);
  }
  vumooqtlocalsearchadv_cb consumer = g_consumer.load();
  // The record lives in a buffer that this thread's next reply overwrites, so the consumer must
  // copy what it keeps. It must not call vumooqtlocalsearchadvstop from here, since that joins the
  // very thread it runs on.
  if (consumer != nullptr) consumer(0, &reply.info);
  return true;
}

}  // namespace

extern "C" {

void vumooqtlocalsearchadv_setcallback(vumooqtlocalsearchadv_cb consumer) { g_consumer.store(consumer); }

int vumooqtlocalsearchadvstart(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (g_started) return 0;
  ClearState();
  g_run.store(true);
  g_search_thread = vumo_thread_create(nullptr, nullptr, SearchThread, nullptr);
  if (g_search_thread == nullptr) {
    dbg("vumooqtlocalsearchadvstart create th_vumooqtlocalsearchadv failed\n");
    ClearState();
    return -1;
  }
  g_bind_thread = vumo_thread_create(nullptr, nullptr, BindThread, nullptr);
  if (g_bind_thread == nullptr) {
    dbg("vumooqtlocalsearchadvstart create th_vumooqtlocalsearchadv_bind failed\n");
    // The flag must drop before the join, or the search thread would keep cycling and the join
    // would not return.
    g_run.store(false);
    vumo_thread_join(g_search_thread);
    ClearState();
    return -1;
  }
  g_started = true;
  return 0;
}

int vumooqtlocalsearchadvstop(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_started) return 0;
  g_run.store(false);
  // The lock is held during both joins, so a concurrent start waits until the old threads are
  // gone.
  vumo_thread_join(g_search_thread);
  vumo_thread_join(g_bind_thread);
  ClearState();
  return 0;
}

void vumooqtlocalsearchadv_setfast(void) {
  g_fast.store(true);
  // Ends the receive phase in progress, so the first 3 s cycle need not wait for a 30 s one to run
  // out.
  g_restart.store(true);
}

void vumooqtlocalsearchadv_clearfast(void) {
  g_fast.store(false);
  // A pending restart is withdrawn too; the cycle in progress keeps its length, and the next takes
  // up the normal series where it stood.
  g_restart.store(false);
}

bool vumooqtlocalsearchadv_handle_v1(const uint8_t* data, int len, uint32_t from_ip, uint16_t) {
  return HandleAdv(false, data, len, from_ip);
}

bool vumooqtlocalsearchadv_handle_v2(const uint8_t* data, int len, uint32_t from_ip, uint16_t) {
  return HandleAdv(true, data, len, from_ip);
}

}  // extern "C"
