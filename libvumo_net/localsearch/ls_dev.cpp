// The device side: a responder answering SearchDevice and SearchNVR with the
// device's facts, announcement bursts and the online broadcast.
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ls_internal.h"
#include "vumo_os.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

using namespace vumo_lan;

namespace {

// Answers search requests with this device's facts and announces the same facts unasked. Start and
// set-devinfo check their arguments and store a Facts value under g_lock; the responder thread and
// the bursts copy it under that lock and encode from the copy. ListenWhile gives each datagram to
// Answer, which filters it through Wanted and replies to the sender. Start and stop are serialized
// by g_state_lock, and the responder takes only g_lock, so stop can join it while holding the
// other. The online broadcast has its own detached thread and does not depend on the responder
// running.
struct Facts {
  char device_id[49];
  uint32_t device_type;
  char sn[129];
  char version_api[129];
  bool has_value;
  uint32_t value;
  char ip[16];
  char netmask[16];
  uint32_t p2pport;
  uint32_t encrypt_flag;
};

std::mutex g_state_lock;            // start and stop
std::mutex g_lock;                  // the facts
Facts g_facts{};                    // guarded by g_lock
vumo_thread_t* g_thread = nullptr;  // guarded by g_state_lock
std::atomic<bool> g_running{false};
std::atomic<bool> g_keep{false};

// The loop condition of the announcing thread. Once that thread exists nothing here clears it; it
// goes back to false only when creation fails.
std::atomic<bool> g_online_run{false};
// Remembers that the thread was created, so that later calls do not add a second one.
std::atomic<bool> g_online_started{false};
std::mutex g_online_lock;

unsigned long Tid() { return static_cast<unsigned long>(pthread_self()); }

// The argument checks of start and set-devinfo, in order, each with its line.
bool CheckFacts(const char* fn, const char* device_id, const char* sn, const char* version_api, const char* ip,
                const char* netmask, uint32_t p2pport) {
  struct Check {
    const char* text;
    size_t limit;
    const char* name;
  };
  const Check checks[] = {{device_id, 48, "device_id"}, {sn, 128, "sn"}, {version_api, 128, "version_api"},
                          {ip, 15, "ip"},               {netmask, 15, "netmask"}};
  for (const Check& c : checks) {
    // Null is ruled out before strlen reads the text.
    if (c.text == nullptr) {
      dbg("%s %s invalid\n", fn, c.name);
      return false;
    }
    if (strlen(c.text) > c.limit) {
      dbg("%s %s overflow\n", fn, c.name);
      return false;
    }
  }
  // The highest accepted port is 65535; 0 is accepted too.
  if (p2pport >= 65536) {
    dbg("%s p2pport invalid\n", fn);
    return false;
  }
  return true;
}

// Expects arguments that passed CheckFacts, since a null text would break the formatting and a
// longer one would be cut. The texts are copied, so the caller may release its own after the call.
Facts MakeFacts(const char* device_id, uint32_t device_type, const char* sn, const char* version_api,
                const uint32_t* value, const char* ip, const char* netmask, uint32_t p2pport, uint32_t encrypt_flag) {
  Facts f{};
  snprintf(f.device_id, sizeof f.device_id, "%s", device_id);
  f.device_type = device_type;
  snprintf(f.sn, sizeof f.sn, "%s", sn);
  snprintf(f.version_api, sizeof f.version_api, "%s", version_api);
  // A call without the value removes it from the answers.
  f.has_value = value != nullptr;
  f.value = value != nullptr ? *value : 0;
  snprintf(f.ip, sizeof f.ip, "%s", ip);
  snprintf(f.netmask, sizeof f.netmask, "%s", netmask);
  f.p2pport = p2pport;
  f.encrypt_flag = encrypt_flag;
  return f;
}

// An answer frame (rpc_type 2) of the current facts with a new transaction id.
bool EncodeAnswer(const char* method, RpcFrame* frame, const char* encode_failed, const char* frame_failed) {
  Facts f;
  {
    // The lock is held just for the copy. Encoding then works on one consistent set of facts
    // without holding up a set-devinfo call.
    std::lock_guard<std::mutex> lock(g_lock);
    f = g_facts;
  }
  RpcBody body{};
  bool nvr = strcmp(method, "SearchNVR") == 0;
  bool ok = nvr ? SearchNVR_RpcResponse_encode(&body, f.sn, f.ip, f.netmask, f.p2pport, f.device_id, f.version_api,
                                               f.device_type, f.value)
                : SearchDevice_RpcResponse_encode(&body, f.sn, f.ip, f.netmask, f.p2pport, f.device_id,
                                                  f.version_api, f.device_type, f.value);
  if (!ok) {
    dbg("%s\n", encode_failed);
    return false;
  }
  *frame = RpcFrame{};
  // The encryption flag comes from the stored facts, not from the request being answered.
  if (!vumo_rpc_RpcHeader_encode(frame, kRpcVersion, method, 2, 0, "", &body, vumo_transid_next(), f.encrypt_flag)) {
    dbg("%s\n", frame_failed);
    return false;
  }
  return true;
}

// Whether the request is meant for this device.
bool Wanted(bool nvr, const RpcBody& body) {
  Facts f;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    f = g_facts;
  }
  if (nvr) {
    SearchNVR_RpcRequest req{};
    if (!SearchNVR_RpcRequest_decode(&req, &body)) {
      dbg("th_vumoipclocalsearch:[%lu] SearchNVR_RpcRequest_decode failed\n", Tid());
      return false;
    }
    // A request without a device id is meant for all devices; one with an id must match exactly.
    if (req.has_device_id && strcmp(req.device_id, f.device_id) != 0) return false;
    // Only a device of type 100 answers SearchNVR. Another type stays silent even when the request
    // names its id.
    return f.device_type == kNvrType;
  }
  SearchDevice_RpcRequest req{};
  if (!SearchDevice_RpcRequest_decode(&req, &body)) {
    dbg("th_vumoipclocalsearch:[%lu] SearchDevice_RpcRequest_decode failed\n", Tid());
    return false;
  }
  if (req.has_device_id && strcmp(req.device_id, f.device_id) != 0) return false;
  // An absent type or type 0 asks for all types. A request for type 100 is ignored by a device of
  // type 5 and answered by one of type 100, which thus replies to both methods.
  return !req.has_device_type || req.device_type == 0 || req.device_type == f.device_type;
}

// One request; false when the socket is to be made again (a failed send).
bool Answer(int fd, const uint8_t* data, int n, uint32_t ip, uint16_t port) {
  static thread_local vumo_rpc_Header header;
  static thread_local RpcBody body;
  // A datagram that cannot be used returns true here and below. The socket is still good, and
  // reopening it for each stray packet could lose requests.
  if (!DecodeRequestHeader(data, n, &header)) {
    dbg("th_vumoipclocalsearch:[%lu] decode vumorpcHeader failed\n", Tid());
    return true;
  }
  char from[16];
  // Logged before the filters, so refusals and foreign methods show up too, as long as their
  // header decodes.
  dbg("th_vumoipclocalsearch:[%lu] recv---->%s:%u method: %s rpc_type: %u code: %u\n", Tid(),
      vumo_inet_ntoa(ip, from, sizeof from), port, header.method, header.rpc_type,
      header.has_code ? header.code : 0);
  if (header.has_code && header.code != 0) return true;
  body = RpcBody{};
  if (!vumo_rpcBody_v1_decrypt(&header, &body)) {
    dbg("th_vumoipclocalsearch:[%lu] vumo_rpcBody_v1_decrypt failed\n", Tid());
    return true;
  }
  // Only requests are answered. Answers and announcements have type 2, so devices hearing one
  // another do not reply to each other's replies.
  if (header.rpc_type != 1) return true;
  bool nvr = strcmp(header.method, "SearchNVR") == 0;
  if (!nvr && strcmp(header.method, "SearchDevice") != 0) return true;
  if (!Wanted(nvr, body)) return true;
  // EncodeAnswer takes finished log lines because the bursts use it with a different prefix. The
  // thread id therefore has to be formatted in here.
  char encode_failed[96], frame_failed[96];
  snprintf(encode_failed, sizeof encode_failed, "th_vumoipclocalsearch:[%lu] SearchDevice_RpcResponse_encode failed",
           Tid());
  snprintf(frame_failed, sizeof frame_failed, "th_vumoipclocalsearch:[%lu] vumo_rpc_RpcHeader_encode failed", Tid());
  static thread_local RpcFrame out;
  if (!EncodeAnswer(nvr ? "SearchNVR" : "SearchDevice", &out, encode_failed, frame_failed)) return true;
  // To the request's source, not to the broadcast address.
  if (vumosendudpmsg(fd, out.data, out.length, ip, port) < 0) {
    dbg("th_vumoipclocalsearch:[%lu] vumosendudpmsg failed\n", Tid());
    return false;
  }
  return true;
}

void* ResponderThread(void*) {
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  // The any address: a socket bound to one address gets no broadcasts.
  ListenWhile("th_vumoipclocalsearch", ep, ep.device_port, g_keep, Answer);
  dbg("th_vumoipclocalsearch [%lu] thread exit...\n", Tid());
  return nullptr;
}

// Encodes once and sends the same frame, with the same transaction id, ten times to the
// application port. The caller is blocked for ten gaps: with a gap of 100 ms, about one second.
// True means that the frame was encoded and a socket opened, not that a send succeeded.
bool Burst(const vumo_lan_endpoints& ep, uint32_t gap_ms) {
  static thread_local RpcFrame frame;
  if (!EncodeAnswer("SearchDevice", &frame, "vumoipclocalsearchapp SearchDevice_RpcResponse_encode failed",
                    "vumoipclocalsearchapp vumo_rpc_RpcHeader_encode failed"))
    return false;
  int fd = vumocreateudpsock_nobind();
  if (fd < 0) {
    dbg("vumoipclocalsearchapp vumocreateudpsock_nobind failed\n");
    return false;
  }
  int on = 1;
  // Without this option the system refuses sends to a broadcast address.
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  for (int i = 0; i < 10; ++i) {
    vumosendudpmsg(fd, frame.data, frame.length, ep.broadcast_ip, ep.app_port);  // results not looked at
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  vumoclosesock(fd);
  return true;
}

void* OnlineThread(void*) {
  // Read once: the thread outlives every caller.
  const vumo_lan_endpoints ep = vumo_lan_endpoints_read();
  const vumo_lan_tuning t = *vumo_lan_tuning_get();
  while (g_online_run.load()) {
    // Each burst encodes the facts again, so a set-devinfo call shows up in the next one. With
    // gaps of 100 ms and a pause of 5000 ms, bursts would start about every six seconds. A failed
    // burst is simply followed by the next after the pause.
    Burst(ep, t.burst_gap_ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(t.online_pause_ms));
  }
  return nullptr;
}

}  // namespace

extern "C" {

int vumoipclocalsearchstart(const char* device_id, uint32_t device_type, const char* sn, const char* version_api,
                            const uint32_t* value, const char* ip, const char* netmask, uint32_t p2pport,
                            uint32_t encrypt_flag) {
  const char* fn = "vumoipclocalsearchstart";
  // Comes before the argument checks, so a start while running answers 1 even for bad arguments
  // and leaves the stored facts alone. Set-devinfo is the way to change them.
  if (g_running.load()) {
    dbg("%s is already running\n", fn);
    return 1;
  }
  if (!CheckFacts(fn, device_id, sn, version_api, ip, netmask, p2pport)) return 0;
  std::lock_guard<std::mutex> state(g_state_lock);
  // A second start may have waited at the lock while the first finished; without this test it
  // would create another thread and lose the first handle.
  if (g_running.load()) {
    dbg("%s is already running\n", fn);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Stored before the thread is created, so the first answer already has the full facts.
    g_facts = MakeFacts(device_id, device_type, sn, version_api, value, ip, netmask, p2pport, encrypt_flag);
  }
  // Set before creation, because the new thread tests it at once and would otherwise end.
  g_keep.store(true);
  g_thread = vumo_thread_create(nullptr, nullptr, ResponderThread, nullptr);
  if (g_thread == nullptr) {
    ErrnoText err;
    dbg("%s pthread_create  th_vumoipclocalsearch failed: %s\n", fn, err.text);
    g_keep.store(false);
    return 0;
  }
  g_running.store(true);
  dbg("%s start success\n", fn);
  return 1;
}

bool vumoipclocalsearchsetdevinfo(const char* device_id, uint32_t device_type, const char* sn, const char* version_api,
                                  const uint32_t* value, const char* ip, const char* netmask, uint32_t p2pport,
                                  uint32_t encrypt_flag) {
  const char* fn = "vumoipclocalsearchsetdevinfo";
  // True here does not mean the facts were kept: they are discarded, and a later start must bring
  // its own.
  if (!g_running.load()) {
    dbg("%s not started\n", fn);
    return true;
  }
  if (!CheckFacts(fn, device_id, sn, version_api, ip, netmask, p2pport)) return false;
  // Built before taking the lock, so answers wait only for one structure assignment.
  Facts f = MakeFacts(device_id, device_type, sn, version_api, value, ip, netmask, p2pport, encrypt_flag);
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_facts = f;  // all at once: an answer never mixes old and new facts
  }
  dbg("%s success\n", fn);
  return true;
}

void vumoipclocalsearchstop(void) {
  if (!g_running.load()) return;
  std::lock_guard<std::mutex> state(g_state_lock);
  if (!g_running.load()) return;
  // The responder sees this after its current wait, so the join below may last that long.
  // g_running stays true until the thread is gone.
  g_keep.store(false);
  vumo_thread_t* thread = g_thread;
  g_thread = nullptr;
  if (thread != nullptr) {
    if (vumo_thread_join(thread) != 0)
      dbg("vumoipclocalsearchstop th_vumoipclocalsearch pthread_join failed\n");
    else
      dbg("vumoipclocalsearchstop th_vumoipclocalsearch thread resource finish\n");
  }
  g_running.store(false);
}

// Works without the responder and announces whatever facts were stored last, which also remain
// after a stop. The caller waits until the burst is over.
bool vumoipclocalsearchapp(void) { return Burst(vumo_lan_endpoints_read(), vumo_lan_tuning_get()->burst_gap_ms); }

bool vumoipconline_broadcast_service(void) {
  dbg("vumoipconline_broadcast_service start success 1\n");
  // Held across the test and the creation, so two callers at once cannot both create the thread.
  std::lock_guard<std::mutex> lock(g_online_lock);
  if (g_online_started.load()) {
    dbg("vumoipconline_broadcast_service already started\n");
    return true;
  }
  g_online_run.store(true);
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, OnlineThread, nullptr);
  // pthread_create returns its error number instead of setting errno, so the text comes from rc
  // and not from ErrnoText.
  if (rc != 0) {
    dbg("vumoipconline_broadcast_service pthread_create th_vumoipconlie_brd failed: %s\n", strerror(rc));
    g_online_run.store(false);
    return false;
  }
  pthread_detach(thread);  // it announces for the life of the process
  // Set only after success, so a failed call can be repeated.
  g_online_started.store(true);
  dbg("vumoipconline_broadcast_service start success 2\n");
  return true;
}

}  // extern "C"
