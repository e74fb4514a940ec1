// The remote log tail: LogCollect discovery over UDP and the tail thread that
// answers a device's challenge and hands its log messages on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/profile.h"
#include "vumo_digest.h"
#include "vumo_logtail.h"
#include "vumo_os.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"

namespace {

// Finds a device's log port over UDP and streams its log over TCP on one thread per handle. Both
// searches send a request through SendRequest, then read datagrams and parse them until a match, a
// time-out or an error. The caller links the two halves by passing a port it found to
// vumologtail_create and then starting the handle. The tail thread connects, answers the
// challenge, passes messages to the callback and reconnects after a failure. Stopping works
// through the running flag, which the thread checks between its waits and pauses.
constexpr char kSection[] = "vumooqtvideo";
// Shared with the devices' log servers; a setting may replace it.
constexpr char kDefaultSecret[] = "vumologtail13";
// 13 characters and the terminating zero; the length check in vumo_logtail_answer is derived from
// this size.
static_assert(sizeof kDefaultSecret == 14);
constexpr int kMaxMessage = 1023;  // whole framed message, length word included
constexpr int kAnswerSize = 36;

const vumo_logtail_tuning kDefaultTuning = {3000, 1000, 500000};
vumo_logtail_tuning g_tuning = kDefaultTuning;

}  // namespace

// The address, port, callback and user data are set in vumologtail_create before a thread exists,
// so the thread reads them without the lock. The running flag tells the thread to go on, while
// started records that a thread was created and not yet joined; it stays true while the thread is
// merely reconnecting.
struct vumologtail_handle {
  std::atomic<bool> started{false};
  std::atomic<bool> running{false};
  vumo_thread_t* thread = nullptr;  // guarded by lock
  uint32_t ip = 0;
  uint16_t port = 0;
  vumologtail_cb cb = nullptr;
  char* user_data = nullptr;
  std::mutex lock;  // start and stop
};

namespace {

// Sleeps ms on the library clock; false when the tail is stopped meanwhile.
bool Pause(vumologtail_handle* h, uint32_t ms) {
  // Sleeps in slices of at most 10 ms, so a stop is noticed quickly even during a pause of 3000
  // ms.
  const uint64_t end = platform::NowMs() + ms;
  while (h->running.load()) {
    uint64_t now = platform::NowMs();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 10)));
  }
  return false;
}

// Waits for one framed message: 1 and its text, 0 nothing yet, -1 failure.
int WaitMessage(vumologtail_handle* h, int fd, char* buf, int* len, bool* select_failed) {
  // A copy, because vumoselect gets a pointer to the wait and must not change the shared tuning.
  uint32_t wait = g_tuning.wait_us;
  int r = vumoselect(fd, &wait);
  *select_failed = r < 0;
  if (r <= 0) return r;
  (void)h;
  int n = vumorecvtcpmsg(fd, buf, kMaxMessage);
  // The count includes the 4-byte length word, so anything shorter is a failure and exactly 4 is
  // an empty text. A full message of 1023 bytes gives 1019 characters, which leaves room for the
  // terminating zero.
  if (n < 4) return -1;
  *len = n - 4;
  // The regions overlap, hence memmove; the text then starts at buf, as the callers expect.
  memmove(buf, buf + 4, static_cast<size_t>(*len));
  buf[*len] = '\0';
  return 1;
}

// What TailThread does after a session: leave because of a stop, reconnect at once, or reconnect
// after retry_ms.
enum class Next { kStop, kRetryNow, kRetryLater };

// One connection: challenge, answer, then the log until something fails.
Next Session(vumologtail_handle* h, int fd) {
  // Each tail thread has its own buffer. The next message overwrites it, so a callback that needs
  // the text later must copy it.
  static thread_local char buf[kMaxMessage + 1];
  int len = 0;
  bool select_failed = false;
  for (;;) {  // the challenge
    if (!h->running.load()) return Next::kStop;
    int r = WaitMessage(h, fd, buf, &len, &select_failed);
    // Nothing has arrived within wait_us; going round again rechecks the running flag, so a silent
    // device cannot hold up a stop for longer than one wait.
    if (r == 0) continue;
    // Only while waiting for the challenge does a failed select reconnect without a pause; a
    // failed receive waits first.
    if (r < 0) return select_failed ? Next::kRetryNow : Next::kRetryLater;
    break;
  }
  uint8_t answer[kAnswerSize];
  if (!vumo_logtail_answer(buf, answer) || vumosendtcpmsg(fd, answer, kAnswerSize) != 0) return Next::kRetryLater;
  for (;;) {  // the log
    if (!h->running.load()) return Next::kStop;
    int r = WaitMessage(h, fd, buf, &len, &select_failed);
    if (r == 0) continue;
    if (r < 0) return Next::kRetryLater;
    if (h->cb != nullptr) h->cb(0, h->user_data, buf, len);
  }
}

void* TailThread(void* arg) {
  auto* h = static_cast<vumologtail_handle*>(arg);
  while (h->running.load()) {
    int fd = vumocreatetcpsock(h->ip, h->port, nullptr, nullptr);
    if (fd < 0) {
      // The result can be ignored, since the loop condition looks at the running flag again.
      Pause(h, g_tuning.connect_retry_ms);
      continue;
    }
    Next next = Session(h, fd);
    vumoclosesock(fd);
    if (next == Next::kRetryLater) Pause(h, g_tuning.retry_ms);
  }
  return nullptr;
}

// Leaves *ip untouched on failure, which lets callers preload it with a default.
bool ParseIp(const char* text, uint32_t* ip) {
  in_addr addr{};
  if (text == nullptr || inet_pton(AF_INET, text, &addr) != 1) return false;
  *ip = ntohl(addr.s_addr);
  return true;
}

// Builds the request and sends it to the broadcast address and the group;
// the socket, or -1 when it cannot be made or both sends failed.
int SendRequest(const char* fn, const char* identity) {
  RpcBody body{};
  if (!LogCollect_RpcRequest_encode(&body, identity)) {
    dbg("%s LogCollect_RpcRequest_encode failed\n", fn);
    return -1;
  }
  static thread_local RpcFrame frame;
  frame = RpcFrame{};
  if (!vumo_rpc_RpcHeader_encode(&frame, "0.1.2", "LogCollect", 1, 0, "", &body, vumo_transid_next(), 1)) {
    dbg("%s vumo_rpc_RpcHeader_encode failed\n", fn);
    return -1;
  }
  int fd = vumocreateudpsock_nobind();
  if (fd < 0) {
    dbg("%s vumocreateudpsock_nobind failed\n", fn);
    return -1;
  }
  int on = 1;
  uint8_t loop = 0, ttl = 5;
  // Broadcasting needs SO_BROADCAST. Turning the multicast loop off keeps the group request from
  // coming back to this host, and a TTL of 5 lets it cross routers, which the default of 1 would
  // not.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0 ||
      setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
    dbg("%s setsockopt failed\n", fn);
    vumoclosesock(fd);
    return -1;
  }
  const vumo_logtail_endpoints ep = vumo_logtail_endpoints_read();
  // One failed send is tolerated, because the other destination may still reach the device; only
  // two failures end the search.
  int failed = 0;
  if (vumosendudpmsg(fd, frame.data, frame.length, ep.broadcast_ip, ep.port) < 0) ++failed;
  if (vumosendudpmsg(fd, frame.data, frame.length, ep.group_ip, ep.port) < 0) ++failed;
  if (failed == 2) {
    dbg("%s vumosendudpmsg failed\n", fn);
    vumoclosesock(fd);
    return -1;
  }
  // The answers are read from this same socket, and the caller must close it.
  return fd;
}

// Waits for the next datagram: 1 and its bytes, 0 time-out, -1 failure.
int NextDatagram(int fd, uint32_t* timeout_us, uint8_t* buf, int size, int* len, uint32_t* from) {
  int r = vumoselect(fd, timeout_us);
  if (r <= 0) return r;
  *len = vumorecvudpmsg(fd, buf, size, from, nullptr);
  return *len < 0 ? -1 : 1;
}

}  // namespace

extern "C" {

vumo_logtail_endpoints vumo_logtail_endpoints_read(void) {
  platform::Profile p = platform::AppProfile();
  vumo_logtail_endpoints ep{0xFFFFFFFFu, 0xEA050608u, 45102};
  std::string text;
  // ParseIp writes only on success, so a malformed address keeps the default set above.
  if (p.GetString(kSection, "LanBroadcastAddr", &text)) ParseIp(text.c_str(), &ep.broadcast_ip);
  if (p.GetString(kSection, "LogCollectGroup", &text)) ParseIp(text.c_str(), &ep.group_ip);
  ep.port = static_cast<uint16_t>(p.GetInt(kSection, "LogCollectPort", ep.port, 1, 65535));
  return ep;
}

vumo_logtail_tuning* vumo_logtail_tuning_get(void) { return &g_tuning; }
void vumo_logtail_tuning_reset(void) { g_tuning = kDefaultTuning; }

bool vumo_logtail_answer(const char* challenge, uint8_t out[36]) {
  if (challenge == nullptr) return false;
  std::string secret = platform::AppProfile().GetString(kSection, "LogTailSecret", kDefaultSecret);
  if (secret.size() != sizeof kDefaultSecret - 1) secret = kDefaultSecret;
  std::string proof = std::string(challenge) + secret;
  char hex[VUMO_MD5_HEX_SIZE];
  vumo_md5_hex(proof.data(), static_cast<int>(proof.size()), hex);
  // The length word is big-endian and counts itself: 4 + 32 = 36, sent as 0, 0, 0, 36. The digits
  // go out without their terminating zero.
  out[0] = out[1] = out[2] = 0;
  out[3] = kAnswerSize;
  memcpy(out + 4, hex, 32);
  return true;
}

bool vumo_logcollect_parse(const uint8_t* data, int len, vumo_logcollect_answer* answer) {
  // The upper bound keeps the memcpy below inside the frame buffer.
  if (data == nullptr || answer == nullptr || len < 4 || len > VUMO_RPC_FRAME_SIZE) return false;
  static thread_local RpcFrame frame;
  static thread_local vumo_rpc_Header header;
  static thread_local RpcBody body;
  frame.length = len;
  memcpy(frame.data, data, static_cast<size_t>(len));
  // The thread's previous datagram left its fields here, so the header, and later the body, is
  // cleared before decoding.
  header = vumo_rpc_Header{};
  if (!vumo_rpc_RpcHeader_decode(&header, &frame)) return false;
  // An answer without a code counts as success; only a code that is present and not 0 rejects it.
  if ((header.has_code && header.code != 0) || strcmp(header.method, "LogCollect") != 0 || header.rpc_type != 2)
    return false;
  body = RpcBody{};
  LogCollect_RpcResponse rsp{};
  if (!vumo_rpcBody_v1_decrypt(&header, &body) || !LogCollect_RpcResponse_decode(&rsp, &body)) {
    dbg("vumologtail LogCollect answer does not decode\n");
    return false;
  }
  *answer = vumo_logcollect_answer{};
  answer->port = static_cast<uint16_t>(rsp.listen_port & 0xFFFF);
  answer->has_identity = rsp.has_identity_msg;
  memcpy(answer->identity, rsp.identity_msg, sizeof answer->identity);
  // Forces an end on the copied text, which limits an identity to 127 characters and the address
  // below to 15, enough for 255.255.255.255.
  answer->identity[sizeof answer->identity - 1] = '\0';
  answer->has_listen_ip = rsp.has_listen_ip;
  memcpy(answer->listen_ip, rsp.listen_ip, sizeof answer->listen_ip);
  answer->listen_ip[sizeof answer->listen_ip - 1] = '\0';
  return true;
}

bool vumologtail_searchport(const char* ip, const char* identity, uint32_t* timeout_us, uint16_t* port) {
  const char* fn = "vumologtail_searchport";
  if (ip == nullptr || string_is_a_valid_ipv4_address(ip) != 1) {
    dbg("%s ip invalid\n", fn);
    return false;
  }
  if (identity == nullptr || port == nullptr || timeout_us == nullptr) {
    dbg("%s identity or port invalid\n", fn);
    return false;
  }
  int fd = SendRequest(fn, identity);
  if (fd < 0) return false;
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  // Datagrams that do not match are skipped. The same timeout_us goes into each wait, so it is the
  // budget of the whole search and not of one datagram.
  for (;;) {
    int len = 0;
    uint32_t from = 0;
    if (NextDatagram(fd, timeout_us, buf, sizeof buf, &len, &from) <= 0) {
      vumoclosesock(fd);
      return false;
    }
    vumo_logcollect_answer a;
    if (!vumo_logcollect_parse(buf, len, &a)) continue;
    // The address is compared as text and only when the answer carries one; the identity must be
    // present and equal in any case.
    if (a.has_listen_ip && strcmp(a.listen_ip, ip) != 0) continue;
    if (!a.has_identity || strcmp(a.identity, identity) != 0) continue;
    *port = a.port;
    vumoclosesock(fd);
    return true;
  }
}

bool vumologtail_searchports(void* context, uint32_t* timeout_us, vumologtail_report_cb report) {
  const char* fn = "vumologtail_searchports";
  if (report == nullptr || timeout_us == nullptr) {
    dbg("%s callback invalid\n", fn);
    return false;
  }
  int fd = SendRequest(fn, nullptr);
  if (fd < 0) return false;
  vumologtail_userinfo_list list;
  vumologtail_userinfo_list_init(&list);
  static thread_local uint8_t buf[VUMO_RPC_FRAME_SIZE];
  for (;;) {
    int len = 0;
    uint32_t from = 0;
    int r = NextDatagram(fd, timeout_us, buf, sizeof buf, &len, &from);
    if (r <= 0) {
      vumologtail_userinfo_list_clear(&list);
      vumoclosesock(fd);
      // A time-out is the normal end and gives true even when nothing was reported.
      return r == 0;
    }
    vumo_logcollect_answer a;
    if (!vumo_logcollect_parse(buf, len, &a)) continue;
    // The sender's address serves unless the answer names a listening address; one that does not
    // parse drops the answer.
    uint32_t ip = from;
    if (a.has_listen_ip && !ParseIp(a.listen_ip, &ip)) continue;
    const char* identity = a.has_identity ? a.identity : nullptr;
    // A device may get the request by broadcast and through the group and answer both, so repeats
    // are dropped here.
    if (vumologtail_query_userinfo_in_list(&list, ip, a.port, identity)) continue;
    char text[16];
    // Both strings live in this loop pass, so the callback must copy what it keeps.
    report(context, vumo_inet_ntoa(ip, text, sizeof text), identity, a.port);
  }
}

void vumologtail_userinfo_list_init(vumologtail_userinfo_list* list) {
  memset(list, 0, sizeof *list);
  // An empty list is a head linked to itself, which spares the loops and the append any null
  // checks. Since the links hold the head's own address, a list must not be copied by value.
  list->head.next = list->head.prev = &list->head;
}

void vumologtail_userinfo_list_clear(vumologtail_userinfo_list* list) {
  vumologtail_userinfo_node* n = list->head.next;
  while (n != &list->head) {
    vumologtail_userinfo_node* next = n->next;
    vumofree(n);
    n = next;
  }
  list->head.next = list->head.prev = &list->head;
}

bool vumologtail_query_userinfo_in_list(vumologtail_userinfo_list* list, uint32_t ip, uint16_t port,
                                        const char* identity) {
  // A missing identity is stored and compared as empty text, so the two count as the same.
  const char* id = identity != nullptr ? identity : "";
  for (vumologtail_userinfo_node* n = list->head.next; n != &list->head; n = n->next)
    if (n->ip == ip && n->port == port && strcmp(n->identity, id) == 0) return true;
  auto* node = static_cast<vumologtail_userinfo_node*>(vumocalloc(1, sizeof(vumologtail_userinfo_node)));
  // Without memory the answer counts as new: it is still reported, but a repeat of it would be
  // too.
  if (node == nullptr) return false;
  node->ip = ip;
  node->port = port;
  snprintf(node->identity, sizeof node->identity, "%s", id);
  node->prev = list->head.prev;
  node->next = &list->head;
  // The old last node must be linked before head.prev changes. In an empty list that node is the
  // head itself, so this also sets head.next.
  list->head.prev->next = node;
  list->head.prev = node;
  return false;
}

vumologtail_handle* vumologtail_create(const char* ip, uint16_t port, const char* user_data, vumologtail_cb cb) {
  uint32_t addr = 0;
  if (ip == nullptr || cb == nullptr || !ParseIp(ip, &addr)) {
    dbg("vumologtail_create ip or callback invalid\n");
    return nullptr;
  }
  auto* h = new (std::nothrow) vumologtail_handle;
  if (h == nullptr) return nullptr;
  h->ip = addr;
  h->port = port;
  h->cb = cb;
  // The handle keeps its own copy, so the caller may release the text after this call; null stays
  // null and reaches the callback as such.
  if (user_data != nullptr && (h->user_data = vumostrdup(user_data)) == nullptr) {
    delete h;
    return nullptr;
  }
  return h;
}

void vumologtail_destroy(vumologtail_handle* h) {
  if (h == nullptr) return;
  vumologtail_stop(h);  // a running thread would use the freed handle
  // Freed only after the stop, because the tail thread passes this text to the callback.
  vumofree(h->user_data);
  delete h;
}

bool vumologtail_start(vumologtail_handle* h) {
  if (h == nullptr) {
    dbg("vumologtail_start handle invalid\n");
    return false;
  }
  if (h->started.load()) return true;
  std::lock_guard<std::mutex> lock(h->lock);
  // Checked again under the lock, since another caller may have started the thread in the
  // meantime; a second thread would overwrite the pointer to the first.
  if (h->started.load()) return true;
  // Must be set before the thread is created, or TailThread could find it false and return at
  // once.
  h->running.store(true);
  h->thread = vumo_thread_create(nullptr, nullptr, TailThread, h);
  if (h->thread == nullptr) {
    dbg("vumologtail_start create th_logtail failed\n");
    h->running.store(false);
    return false;
  }
  h->started.store(true);
  return true;
}

void vumologtail_stop(vumologtail_handle* h) {
  if (h == nullptr || !h->started.load()) return;
  std::lock_guard<std::mutex> lock(h->lock);
  // Cleared before the join, which would otherwise wait for a loop that does not end. The join
  // also waits for a callback in progress.
  h->running.store(false);
  if (h->thread != nullptr && vumo_thread_join(h->thread) != 0) dbg("vumologtail_stop join th_logtail failed\n");
  h->thread = nullptr;
  h->started.store(false);
}

}  // extern "C"
