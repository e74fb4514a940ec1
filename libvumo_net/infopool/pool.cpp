// The info pool: the store's four threads, the LAN device list with the
// application's search callback, the devices waiting for connection help,
// and the exports.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "ip_internal.h"
#include "platform/clock.h"
#include "vumo_infopool.h"
#include "vumo_localsearch.h"
#include "vumo_os.h"
#include "vumo_settings.h"
#include "vumo_sock.h"
#include "vumo_srvdir.h"
#include "vumo_srvport.h"

// Runs a pool of four worker threads around the SQL store and the LAN search, from
// vumovideo_infopool_start to vumovideo_infopool_stop. One thread settles the NAT type, one
// refreshes the stored devices, one asks the server about devices queued by
// vumovideo_setdevicelist, and one retries failed P2P connections once and ends. LAN finds come in
// through vumooqtlocalsearch_adv_callback, which lists them and passes them on while the
// application wants them. Each list has its own lock, and g_running tells the threads to leave.
static_assert(sizeof(vumovideo_devicerecord) == 108);

using namespace vumo_ip;

namespace {

const vumo_infopool_tuning kDefaultTuning = {500, 200, 30000, 3600000, 3000000};
vumo_infopool_tuning g_tuning = kDefaultTuning;

std::mutex g_state_lock;  // start and stop
std::atomic<bool> g_started{false};
std::atomic<bool> g_running{false};
vumo_thread_t* g_threads[4] = {nullptr};  // guarded by g_state_lock

std::mutex g_lan_lock;
std::list<searchdevice_info> g_lan;  // guarded by g_lan_lock
std::atomic<vumovideo_localsearch_cb> g_app_cb{nullptr};
// Gates delivery only: finds are still added to g_lan while this is false.
std::atomic<bool> g_wanted{false};

std::mutex g_pending_lock;
std::list<vumovideo_devicerecord> g_pending;  // guarded by g_pending_lock

std::atomic<vumovideo_p2p_attempt_fn> g_p2p_attempt{nullptr};

// Both must hold, so the thread loops end on a pool stop as well as on a library stop.
bool Running() { return g_running.load() && vumo_lib_running(); }

// The threads wait while the library is local or has no account.
bool Idle() { return vumo_lib_local_mode() || !vumo_lib_has_userinfo(); }

// Sleeps ms on the library clock; false when the pool or library stops.
bool Pause(uint32_t ms) {
  const uint64_t end = platform::NowMs() + ms;
  while (Running()) {
    uint64_t now = platform::NowMs();
    if (now >= end) return true;
    // Sleeps at most 10 ms at a time, so a stop that joins the threads need not wait out a long
    // pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 10)));
  }
  return false;
}

bool ConnHelp(const char (*ids)[49], size_t count, GetConnHelp_RpcResponse* answer) {
  vumovideo_userinfo u = vumo_lib_userinfo();
  uint32_t code = 0;
  return vumogetconnhelp_once(vumo_lib_srv_ip(), vumo_lib_srv_port(), 3000000, 0, u.user_name, u.user_pass,
                              static_cast<uint32_t>(u.auth_type), count, ids, answer, &code);
}

void* NatCheckThread(void*) {
  uint16_t port = vumo_lib_srv_port();
  uint64_t last = 0;
  bool first = true;
  while (Running()) {
    if (Idle()) {
      Pause(g_tuning.idle_ms);
      continue;
    }
    const uint64_t now = platform::NowMs();
    // The first flag makes the opening check due at once, whatever the clock reads. After that a
    // failed check is retried only every natcheck_ms, and a known NAT type ends the checks until
    // vumovideo_setwifibssid clears g_nat_known.
    if (!g_nat_known.load() && (first || now - last >= g_tuning.natcheck_ms)) {
      first = false;
      last = now;
      if (!vumovideobssidischecked()) {
        uint32_t nat_ip = 0;
        uint16_t nat_port = 0;
        if (vumovideo_getnatsrv(vumo_lib_srv_ip(), port, &nat_ip, &nat_port, 5000000) != 0) {
          // The port outlives the pass, so the next try after a failed request goes to another
          // server port instead of the same one.
          port = vumosrvport_getconnpolicyport_base_previous_port(port);
        } else {
          vumovideo_natinfo info{};
          if (vumovideo_natcheck(nat_ip, nat_port, &info, 5000000) == 0) vumovideoupdatenatinfo(&info);
        }
      }
    }
    Pause(g_tuning.loop_ms);
  }
  return nullptr;
}

// Asks the server about the user's stored devices in groups of up to four and stores each answer.
// Ten ids make requests of 4, 4 and 2.
void RefreshAll() {
  std::vector<Row> rows;
  uint32_t final = 0;
  // UserName() returns a temporary whose text is gone after this line, hence the copy flag.
  std::vector<sqlasync_value_t> v = {sqlasync_text(SQLASYNC_COPY, UserName().c_str())};
  if (!Run("SELECT device_id FROM srvinfo_base WHERE user_id = ?", v, &rows, &final, nullptr)) return;
  char batch[4][49];
  size_t n = 0;
  auto flush = [&] {
    GetConnHelp_RpcResponse answer{};
    if (n > 0 && ConnHelp(batch, n, &answer)) vumovideoupdatedeviceids(&answer);
    n = 0;
  };
  for (const Row& r : rows) {
    if (r.empty() || !Running()) continue;
    // Zeroing 49 bytes and copying at most 48 keeps the id terminated, and clears what an earlier
    // batch left in the slot.
    memset(batch[n], 0, 49);
    strncpy(batch[n], r[0].s.c_str(), 48);
    if (++n == 4) flush();
  }
  // Sends the last, partly filled batch; with n at 0 it does nothing.
  flush();
}

void* ManagementThread(void*) {
  uint64_t last = 0;
  bool first = true;
  while (Running()) {
    if (Idle()) {
      Pause(g_tuning.idle_ms);
      continue;
    }
    const uint64_t now = platform::NowMs();
    if (first || now - last >= g_tuning.refresh_ms) {
      first = false;
      last = now;
      RefreshAll();
    }
    Pause(g_tuning.loop_ms);
  }
  return nullptr;
}

// Takes queued devices, drops those already in the database, and asks the server about the rest so
// that they can be inserted.
void* UpdateLocalThread(void*) {
  while (Running()) {
    if (Idle()) {
      Pause(g_tuning.idle_ms);
      continue;
    }
    std::list<vumovideo_devicerecord> mine;
    {
      std::lock_guard<std::mutex> lock(g_pending_lock);
      // Taking the whole list in one swap keeps the lock short, so vumovideo_setdevicelist never
      // waits for the server requests below.
      mine.swap(g_pending);
    }
    if (mine.empty()) {
      Pause(g_tuning.loop_ms);
      continue;
    }
    char batch[4][49];
    size_t n = 0;
    for (auto it = mine.begin(); it != mine.end(); ++it) {
      if (!vumovideocheckdeviceidindatabase(it->device_id)) {
        memcpy(batch[n], it->device_id, 49);
        batch[n][48] = '\0';
        ++n;
      }
      // Sends on a full batch or at the last record, even if that record was itself skipped as
      // known. With six records of which the last is known, four go out first and the fifth goes
      // out at the sixth.
      if (n == 4 || (std::next(it) == mine.end() && n > 0)) {
        GetConnHelp_RpcResponse answer{};
        if (ConnHelp(batch, n, &answer)) vumovideoinsertnewdeviceids(&answer);
        n = 0;
      }
    }
  }
  return nullptr;
}

void* UpdateConnStatusThread(void*) {
  // Read once as the thread starts, so the attempt function has to be installed before
  // vumovideo_infopool_start.
  vumovideo_p2p_attempt_fn attempt = g_p2p_attempt.load();
  if (attempt == nullptr) {
    dbg("th_updateconnstatus no P2P attempt installed, re-test skipped\n");
    return nullptr;
  }
  std::vector<Row> rows;
  uint32_t final = 0;
  std::vector<sqlasync_value_t> v = {sqlasync_int(0), sqlasync_text(SQLASYNC_COPY, BssidText().c_str()),
                                     sqlasync_text(SQLASYNC_COPY, UserName().c_str())};
  // Picks only the results with status 0 for the current BSSID and user; a successful attempt
  // below turns the status to 1.
  if (!Run("SELECT device_id FROM conn_result WHERE p2pstatus = ? AND bssid = ? AND user_id = ?", v, &rows, &final,
           nullptr))
    return nullptr;
  vumovideo_userinfo u = vumo_lib_userinfo();
  for (const Row& r : rows) {
    if (r.empty() || !Running()) continue;
    vumovideo_p2pinfo p2p{};
    if (vumovideo_query_p2pinfo_nocheck(r[0].s.c_str(), &p2p) != 0) continue;
    const int made = attempt(r[0].s.c_str(), &u, &p2p, g_tuning.retest_us);
    vumovideo_setp2pconnstatus(r[0].s.c_str(), made == 0 ? 1 : 0);
  }
  return nullptr;
}

void ClearLan() {
  std::lock_guard<std::mutex> lock(g_lan_lock);
  g_lan.clear();
}

std::atomic<uint32_t> g_deliveries{0};

// Replays the LAN list to the application with code 0. The callback runs under g_lan_lock, so it
// must not call functions that take that lock, such as vumovideo_query_localinfo.
void* DeliverThread(void*) {
  {
    std::lock_guard<std::mutex> lock(g_lan_lock);
    vumovideo_localsearch_cb cb = g_app_cb.load();
    if (cb != nullptr)
      for (const searchdevice_info& d : g_lan) cb(0, &d);
  }
  // Counts finished replays, not devices, and goes up even when no callback is set.
  ++g_deliveries;
  return nullptr;
}

}  // namespace

extern "C" {

// Hands out the live struct, which the threads read without a lock, so change it before the pool
// starts.
vumo_infopool_tuning* vumo_infopool_tuning_get(void) { return &g_tuning; }
uint32_t vumo_infopool_deliveries(void) { return g_deliveries.load(); }
void vumo_infopool_tuning_reset(void) { g_tuning = kDefaultTuning; }
void vumovideo_set_p2p_attempt(vumovideo_p2p_attempt_fn fn) { g_p2p_attempt.store(fn); }
bool vumovideo_infopool_started(void) { return g_started.load(); }

int vumovideo_infopool_start(void) {
  std::lock_guard<std::mutex> state(g_state_lock);
  if (g_started.load()) return 0;
  // Must be set before the threads exist, as their loops would otherwise end at once.
  g_running.store(true);
  ClearLan();
  {
    std::lock_guard<std::mutex> lock(g_pending_lock);
    // Devices queued before the start are dropped here, so vumovideo_setdevicelist belongs after
    // it.
    g_pending.clear();
  }
  if (!vumovideo_db_init()) {
    dbg("vumovideo_infopool_start vumovideo_db_init failed\n");
    g_running.store(false);
    return -1;
  }
  g_nat_known.store(vumovideo_checknatinvalid());
  vumo_thread_fn fns[4] = {ManagementThread, UpdateLocalThread, NatCheckThread, UpdateConnStatusThread};
  bool ok = true;
  // Stops at the first thread that can't be created; the later slots stay null and the cleanup
  // skips them.
  for (int i = 0; i < 4 && ok; ++i) ok = (g_threads[i] = vumo_thread_create(nullptr, nullptr, fns[i], nullptr));
  if (ok) {
    vumooqtlocalsearchadv_setcallback(&vumooqtlocalsearch_adv_callback);
    ok = vumooqtlocalsearchadvstart() == 0;
  }
  if (!ok) {
    dbg("vumovideo_infopool_start thread start failed\n");
    g_running.store(false);
    for (vumo_thread_t*& t : g_threads) {
      if (t != nullptr) vumo_thread_join(t);
      t = nullptr;
    }
    // Comes after the joins, because the threads may still be using the worker context until then.
    sqlasync_destroy(g_ctx.exchange(nullptr));
    return -1;
  }
  g_started.store(true);
  return 0;
}

// Waits for all the threads, so it must not be called from the P2P attempt function, which runs on
// one of them.
int vumovideo_infopool_stop(void) {
  std::lock_guard<std::mutex> state(g_state_lock);
  if (!g_started.load()) return 0;
  g_running.store(false);
  for (vumo_thread_t*& t : g_threads) {
    if (t != nullptr) vumo_thread_join(t);
    t = nullptr;
  }
  vumooqtlocalsearchadvstop();
  vumooqtlocalsearchadv_setcallback(nullptr);
  // Cleared only after the search is stopped and its callback removed, since a late find would
  // fill the list again.
  ClearLan();
  {
    std::lock_guard<std::mutex> lock(g_pending_lock);
    g_pending.clear();
  }
  sqlasync_t* ctx = g_ctx.exchange(nullptr);
  if (ctx != nullptr) sqlasync_destroy(ctx);
  g_started.store(false);
  return 0;
}

// Lists a find and passes it on if wanted. A device id already listed is neither delivered again
// nor updated: its first address stays until the list is cleared. The application's callback runs
// under g_lan_lock here too.
void vumooqtlocalsearch_adv_callback(int code, const searchdevice_info* info) {
  if (info == nullptr) return;
  std::lock_guard<std::mutex> lock(g_lan_lock);
  for (const searchdevice_info& d : g_lan)
    if (strcmp(d.device_id, info->device_id) == 0) return;
  g_lan.push_back(*info);
  vumovideo_localsearch_cb cb = g_app_cb.load();
  if (g_wanted.load() && cb != nullptr) cb(code, info);
}

int vumovideo_query_localinfo(const char* device_id, vumovideo_localinfo* info) {
  if (device_id == nullptr || info == nullptr) return -1;
  std::lock_guard<std::mutex> lock(g_lan_lock);
  for (const searchdevice_info& d : g_lan) {
    if (strcmp(d.device_id, device_id) != 0) continue;
    // A listed device without a P2P port counts as not found.
    if (d.p2pport == 0) return -1;
    info->ip = vumo_ntohl(vumo_inet_addr(d.ip));
    info->port = static_cast<uint16_t>(d.p2pport);
    memset(info->text, 0, sizeof info->text);
    memcpy(info->text, d.sn, strnlen(d.sn, sizeof info->text));
    return 0;
  }
  return -1;
}

int vumovideo_setdevicelist(int count, const vumovideo_devicerecord* records) {
  if (count <= 0 || records == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_pending_lock);
  for (int i = 0; i < count; ++i) {
    bool queued = false;
    // Scans the live queue, so repeats within one call are caught too: A, B, A on an empty queue
    // leaves A and B.
    for (const vumovideo_devicerecord& r : g_pending) queued = queued || strncmp(r.device_id, records[i].device_id, 49) == 0;
    if (!queued) g_pending.push_back(records[i]);
  }
  return 0;
}

// Returns 0 once the server has answered. The outputs are written only for an entry of type 1, so
// callers should set them beforehand, as NatCheckThread does with zeros.
int vumovideo_getnatsrv(uint32_t srv_ip, uint16_t srv_port, uint32_t* nat_ip, uint16_t* nat_port, uint32_t timeout_us) {
  vumovideo_userinfo u = vumo_lib_userinfo();
  c2sGetServ_RpcResponse answer{};
  const uint32_t kinds[1] = {1};
  // The account's user id stands as the device id of an application.
  if (!vumogetsrv_once(srv_ip, srv_port, timeout_us, static_cast<uint32_t>(vumo_lib_encrypt_flag()), &answer,
                       static_cast<uint32_t>(u.auth_type), u.user_id, nullptr, u.user_name, u.user_pass, 1, kinds))
    return -1;
  for (uint32_t i = 0; i < answer.srvs_count && i < 6; ++i) {
    if (answer.srvs[i].srv_type != 1) continue;
    if (nat_ip != nullptr) *nat_ip = vumo_ntohl(vumo_inet_addr(answer.srvs[i].srv_ip));
    if (nat_port != nullptr) *nat_port = static_cast<uint16_t>(answer.srvs[i].srv_port);
  }
  return 0;
}

int vumovideo_natcheck(uint32_t nat_ip, uint16_t nat_port, vumovideo_natinfo* info, uint32_t timeout_us) {
  if (info == nullptr) return -1;
  const uint32_t trans_id = vumo_transid_next();
  uint32_t local_ip = 0;
  uint16_t local_port = 0;
  // Finds the local address used towards the NAT server, so that the socket is bound to it and
  // info can report it.
  if (!vumogetlocaladdr(&local_ip, &local_port, nat_ip, nat_port)) return -1;
  int fd = vumocreateudpsock(local_ip, local_port);
  if (fd < 0) return -1;
  *info = vumovideo_natinfo{};
  info->local_ip = local_ip;
  info->local_port = local_port;
  vumovideo_userinfo u = vumo_lib_userinfo();
  bool ok = vumonatcheck(fd, trans_id, timeout_us, static_cast<uint32_t>(vumo_lib_encrypt_flag()), info, nat_ip,
                         nat_port, static_cast<uint32_t>(u.auth_type), u.user_id, nullptr, u.user_name,
                         u.user_pass);
  // Closed before the result is looked at, so success and failure both release the socket.
  vumoclosesock(fd);
  if (!ok) return -1;
  switch (info->nat_type) {
    case OPEN_IP: case FULL_CONE: case RESTRICTED_CONE: case RESTRICTED_PORT_CONE: case SYMMETRIC_NAT:
    case DYNAMIC_IP:
      return 0;
    // The check itself ran, but these results count as failure, which keeps NatCheckThread from
    // storing them.
    case NETWORK_NOT_AVAILABLE: case UDP_BLOCKED:
      return -1;
    default:
      dbg("UnKnown_NAT_TYPE   NatCheck failed\n");
      return -1;
  }
}

int vumovideo_setwifibssid(const uint8_t* bssid) {
  if (bssid == nullptr) {
    dbg("vumovideo_setwifibssid bssid invalid\n");
    return -1;
  }
  uint8_t cur[6];
  Bssid(cur);
  static const uint8_t kZero[6] = {0};
  // An unchanged BSSID needs no work, but an all-zero one always goes on to the reset below.
  if (memcmp(cur, bssid, 6) == 0 && memcmp(bssid, kZero, 6) != 0) return 0;
  SetBssid(bssid);
  g_nat_known.store(false);
  if (g_started.load()) {
    // The listed devices were found on the former network, so they are dropped and a fast search
    // begins.
    ClearLan();
    vumooqtlocalsearchadv_setfast();
  }
  return 0;
}

void vumovideolocalsearchadvsetcallback(vumovideo_localsearch_cb callback) { g_app_cb.store(callback); }

int vumovideolocalsearchadvstart(void) {
  if (!g_started.load()) {
    dbg("vumovideolocalsearchadvstart infopool not started\n");
    return -1;
  }
  // Clearing first means the application is told only of devices found from now on.
  ClearLan();
  g_wanted.store(true);
  vumooqtlocalsearchadv_setfast();
  pthread_t t;
  if (pthread_create(&t, nullptr, DeliverThread, nullptr) != 0) {
    g_wanted.store(false);
    return -1;
  }
  // Detached, so nothing joins this thread and vumovideo_infopool_stop does not wait for it.
  pthread_detach(t);
  return 0;
}

// Ends delivery and the fast search only; the pool's own search goes on and the callback stays set
// for a later start.
int vumovideolocalsearchadvstop(void) {
  g_wanted.store(false);
  vumooqtlocalsearchadv_clearfast();
  return 0;
}

}  // extern "C"
