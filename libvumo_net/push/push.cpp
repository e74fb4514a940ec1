// The push-message client: one TCP connection to the push server in v2
// frames, four threads (parse, read, write, heartbeat) and one short-lived
// thread per delivered item. There is one client per process.
#include <arpa/inet.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "msg_queue.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "vumo_os.h"
#include "vumo_push.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_sock.h"
#include "vumo_srvdir.h"
#include "vumo_srvport.h"

// The public records mirror the generated ones byte for byte.
static_assert(sizeof(oqtpush_msgadv) == 1024);
static_assert(sizeof(oqtpush_message) == 1768);
static_assert(offsetof(oqtpush_msgadv, push_value7) == 360);
static_assert(offsetof(oqtpush_msgadv, record_flag) == 640);
static_assert(offsetof(oqtpush_msgadv, push_value13) == 648);
static_assert(offsetof(oqtpush_msgadv, save_path) == 664);
static_assert(offsetof(oqtpush_msgadv, push_id) == 921);
static_assert(offsetof(oqtpush_msgadv, alarm_rawdevice) == 970);
static_assert(offsetof(oqtpush_message, msg_type) == 156);
static_assert(offsetof(oqtpush_message, msg_adv) == 160);
static_assert(offsetof(oqtpush_message, msg_body_len) == 1184);
static_assert(offsetof(oqtpush_message, msg_id) == 1700);
static_assert(offsetof(oqtpush_message, qd_value20) == 1760);
// lib_oqtpushsubmsg casts an array of the public record to the generated one, and
// lib_oqtpushlistsub copies the whole list with memcpy. Both depend on equal sizes and offsets, so
// a change to either record has to stop the build here.
static_assert(sizeof(oqtpush_subscription) == sizeof(PushSubscription));
static_assert(offsetof(oqtpush_subscription, has_sub_text11) == offsetof(PushSubscription, has_sub_text11));
static_assert(offsetof(oqtpush_subscription, sub_text12) == offsetof(PushSubscription, sub_text12));
static_assert(offsetof(oqtpush_subscription, sub_option13) == offsetof(PushSubscription, sub_option13));
static_assert(offsetof(oqtpush_subscription, sub_value20) == offsetof(PushSubscription, sub_value20));
static_assert(offsetof(oqtpush_subscription, sub_option21) == offsetof(PushSubscription, sub_option21));
static_assert(sizeof(oqtpush_listsub) == sizeof(ConsumerListSub_RpcResponse));
static_assert(sizeof(oqtpush_listsub) == 868);
static_assert(offsetof(oqtpush_listsub, subs) == offsetof(ConsumerListSub_RpcResponse, subs));

namespace {

// Microseconds, so 5 seconds. It limits one wait on the socket, not a whole frame or sign-in.
constexpr uint32_t kTimeoutUs = 5000000;
constexpr uint32_t kVer = 10;
// Each queue has 32 slots. When the write queue is full WriteCmd fails at once; when the read
// queue is full the read thread waits and lets the data stay in the socket.
constexpr int kQueueDepth = 32;
constexpr int kPendingCount = 64;
constexpr uint32_t kKindPushServer = 16;
constexpr uint32_t kSignedInElsewhere = 1252;
// Half a second is the longest the read thread sits in one wait before it looks at g_run again.
constexpr uint32_t kReadWaitUs = 500000;
constexpr uint32_t kReadMax = 262159;  // longest frame the read thread skips without dropping the link

// The first argument of the application's callback. Only kMessage comes with a message; the other
// kinds, and kSignedInElsewhere, which is passed the same way, come with a null pointer and length
// 0.
enum Kind { kMessage = 0, kReadFailure = 2, kReconnected = 3 };

// A queued frame: command number (write queue), length, heap copy.
struct Slot {
  // The write thread uses it only to log the method name; the read thread stores 0.
  uint32_t cmd;
  int32_t length;
  // Owned by whoever holds the slot. The write thread, the parse thread or DrainQueue frees it
  // before giving the slot back.
  uint8_t* data;
};

// A request waiting for its answer. Request takes the entry, HandleFrame stores the answer frame
// and sets ready, and Request copies the frame out and clears the entry. A time-out or a stop
// clears it too.
struct Pending {
  bool in_use;
  // The sequence number the request went out with; the answer is matched by the same number in its
  // header.
  uint32_t trans_id;
  bool ready;
  RpcFrame frame;
};

constexpr vumo_push_tuning kDefaultTuning{3000000, 200000, 26};
vumo_push_tuning g_tuning = kDefaultTuning;

// g_init_mu and g_start_mu are not held together: deinit calls stop before it takes g_init_mu.
// Either may be held while one of the three mutexes below them is taken, and those three do not
// nest in each other. Keep it that way, or the threads can deadlock.
std::mutex g_init_mu;   // init, deinit
std::mutex g_start_mu;  // start, stop
std::mutex g_cfg_mu;    // the settings below
std::mutex g_pending_mu;
std::mutex g_sock_mu;   // g_sock: the read thread swaps it, the write thread sends on it

std::atomic<bool> g_inited{false};
// Set once all four threads exist and cleared when stop has joined them. It stays set when the
// threads leave by themselves after code 1252, so a new start needs a stop first.
std::atomic<bool> g_started{false};
// The common run flag of the threads and of waiting requests. Stop, a failed start and code 1252
// clear it.
std::atomic<bool> g_run{false};
// Only the read thread sets it, after a successful sign-in. The write and heartbeat threads clear
// it to ask the read thread for a new connection.
std::atomic<bool> g_connected{false};

// Settings (g_cfg_mu).
char g_user[60];
char g_pass[60];
int g_auth_type = 0;
bool g_has_app_type = false, g_has_app_code = false, g_has_app_device_id = false;
uint32_t g_app_type = 0, g_app_code = 0;
char g_app_device_id[33];
// Host byte order. This is the directory server that start asks, not the push server, whose
// address comes from the answer.
uint32_t g_srv_ip = 0;
// Whole seconds. At 0 a heartbeat falls due on every pass of the heartbeat loop.
std::atomic<uint32_t> g_hb_interval_s{0};
uint32_t g_timeout_us = kTimeoutUs;
uint32_t g_encrypt = 1;

// Run state: set by start before the threads exist, read by them.
char g_peer_ip[16];
// Written by start under g_start_mu before pthread_create, which makes the values visible to the
// new threads without a lock.
uint16_t g_peer_port = 0;
int g_mode = 0;
lib_oqtpush_callback g_callback = nullptr;
int g_sock = -1;  // g_sock_mu
msg_queue_t g_wq;
msg_queue_t g_rq;
// Heartbeats that fell due minus heartbeat answers decoded. A successful sign-in sets it back to
// 0.
std::atomic<int32_t> g_missed{0};
std::atomic<uint64_t> g_last_hb_ms{0};  // 0: due now
Pending g_pending[kPendingCount];        // g_pending_mu

// The index means the same thread here, in g_thread_live, in kFinishLines and in start's table of
// bodies: 0 parse, 1 read, 2 write, 3 heartbeat. Reorder them together.
pthread_t g_threads[4];
// True from a successful pthread_create until the join, so that a thread is joined once and a slot
// that was not filled is skipped.
bool g_thread_live[4];
const char* const kFinishLines[4] = {
    "lib_oqtpushstop parse thread resource finish\n", "lib_oqtpushstop read thread resource finish\n",
    "lib_oqtpushstop connect thread resource finish\n", "lib_oqtpushstop heartbeat thread resource finish\n"};

unsigned long Tid() { return static_cast<unsigned long>(pthread_self()); }

template <size_t N>
void CopyStr(char (&dst)[N], const char* src) {
  // At most N - 1 bytes are copied and the result is terminated, so a 60-byte field takes 59
  // characters and drops the rest. Bytes after the terminator keep their old content, and src must
  // not be null.
  size_t n = strnlen(src, N - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Sleeps in slices so that a stop is seen within 100 ms.
void SleepWhileRunning(uint32_t us) {
  while (us > 0 && g_run.load()) {
    // 250,000 µs becomes sleeps of 100,000, 100,000 and 50,000, with the run flag read before
    // each.
    uint32_t step = us < 100000 ? us : 100000;
    vumousleep(step);
    us -= step;
  }
}

// ---- directory ports: the setting PushDirPorts, else the video-policy list

std::vector<uint16_t> SettingPorts() {
  // A comma-separated list. Parts that atoi turns into something outside 1 to 65535 are dropped:
  // "7000,abc,70000,7001" gives 7000 and 7001.
  std::string text = platform::AppProfile().GetString("vumooqtvideo", "PushDirPorts", "");
  std::vector<uint16_t> ports;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    std::string one = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    int v = atoi(one.c_str());
    if (v > 0 && v < 65536) ports.push_back(static_cast<uint16_t>(v));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return ports;
}

// Hands out directory ports one after the other for start's retries. The setting is read when the
// object is built, so each start sees its current value.
class DirPorts {
 public:
  DirPorts() : list_(SettingPorts()) {}
  uint16_t Next() {
    if (list_.empty()) return vumosrvport_getvideopolicyport();
    // Wraps around: with two ports the calls return the first, the second, the first again and so
    // on.
    return list_[next_++ % list_.size()];
  }

 private:
  std::vector<uint16_t> list_;
  size_t next_ = 0;
};

// ---- frames

bool BuildFrame(RpcFrame* frame, const char* method, uint32_t rpc_type, RpcBody* body, uint32_t seq) {
  *frame = RpcFrame{};
  // The command number is looked up from the method name. rpc_type is 1 for a request and 2 for an
  // answer, and seq is the number by which an answer finds its request. A false return means there
  // is nothing to send.
  return vumo_rpc_RpcHeader_encode_v2(frame, kVer, vumorpcv2_method2cmd(method), rpc_type, 0, "", body, seq,
                                      g_encrypt);
}

// Queues a heap copy of the frame, so the caller's frame may live on the stack. True means only
// that the frame is queued; the write thread sends it later and reports a failed send to nobody
// but the log.
bool WriteCmd(const RpcFrame& frame, uint32_t cmd) {
  auto* slot = static_cast<Slot*>(msg_queue_try_alloc(&g_wq));
  if (slot == nullptr) {
    dbg("vumooqtpushwritecmd message_queue_message_alloc failed\n");
    return false;
  }
  auto* copy = static_cast<uint8_t*>(calloc(static_cast<size_t>(frame.length), 1));
  if (copy == nullptr) {
    dbg("vumooqtpushwritecmd calloc msg data failed mem size:%ld\n", static_cast<long>(frame.length));
    // The slot was already taken from the queue; without this each failed allocation would cost
    // one of the 32 slots.
    msg_queue_free(&g_wq, slot);
    return false;
  }
  memcpy(copy, frame.data, static_cast<size_t>(frame.length));
  slot->cmd = cmd;
  slot->length = frame.length;
  slot->data = copy;
  // From here on the slot and its data belong to the write thread, which may free them at once, so
  // neither may be touched after the post.
  msg_queue_post(&g_wq, slot);
  return true;
}

// The slot holds only a pointer to its frame, so the bytes are freed before the slot goes back.
void DrainQueue(msg_queue_t* q) {
  while (auto* slot = static_cast<Slot*>(msg_queue_try_recv(q))) {
    free(slot->data);
    msg_queue_free(q, slot);
  }
}

uint32_t Be32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, since a high byte of 128 or more would
  // otherwise reach the sign bit of an int. The bytes 0, 0, 1, 44 give 300.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Exactly n bytes, each wait up to the time-out.
bool RecvAll(int fd, uint8_t* p, int n) {
  while (n > 0) {
    // Set afresh on every turn because vumoselect takes it by pointer. The limit therefore applies
    // to each piece, and a frame that trickles in can take longer in total.
    uint32_t wait = g_timeout_us;
    if (vumoselect(fd, &wait) != 1) return false;
    int got = vumorecvtcpmsg_raw(fd, p, n);
    // A result of 0 has to count as a failure as well, because n would not shrink and the loop
    // would go on.
    if (got <= 0) return false;
    p += got;
    n -= got;
  }
  return true;
}

// One frame by its big-endian length word, whatever TCP did to its bytes.
// >0 its length; 0 a frame skipped (under 6 or over 1200 bytes); -1 the
// connection is unusable.
int ReadFrame(int fd, RpcFrame* frame) {
  // The length word counts itself: a frame of 300 bytes is this word and 296 more.
  uint8_t word[4];
  if (!RecvAll(fd, word, 4)) return -1;
  uint32_t total = Be32(word);
  // Below 4 the subtraction of the word's own size would wrap around. Above kReadMax the length is
  // not believed, and without a length the start of the next frame cannot be found, so the
  // connection has to go.
  if (total < 4 || total > kReadMax) {
    dbg("vumooqtpush frame length %u refused, dropping the connection\n", total);
    return -1;
  }
  // The connection survives such a frame, but its bytes must still be read or the next length word
  // would be taken from its middle. A length of 5000 leaves 4996 bytes: four reads of 1024 and one
  // of 900.
  if (total < 6 || total > VUMO_RPC_FRAME_SIZE) {
    dbg("vumooqtpush frame length %u refused\n", total);
    uint8_t sink[1024];
    uint32_t left = total - 4;
    while (left > 0) {
      int n = static_cast<int>(left < sizeof sink ? left : sizeof sink);
      if (!RecvAll(fd, sink, n)) return -1;
      left -= static_cast<uint32_t>(n);
    }
    return 0;
  }
  // The stored frame includes its length word, so frame->length equals total and the header
  // decoder gets the frame as it was sent.
  memcpy(frame->data, word, 4);
  if (!RecvAll(fd, frame->data + 4, static_cast<int>(total) - 4)) return -1;
  frame->length = static_cast<int32_t>(total);
  return frame->length;
}

// ---- callback threads

struct CallbackMsg {
  int kind;
  oqtpush_message* msg;
  int length;
  // Mode and callback are copied when the item is handed over, so a callback thread that outlives
  // a stop does not read what the next start writes.
  int mode;
  lib_oqtpush_callback callback;
};

// Callback threads that are about to start or still running. Stop does not wait for them.
std::atomic<int> g_callbacks_running{0};

void* PushCallback(void* arg) {
  // Nobody joins this thread, so it has to release its own resources when it ends.
  pthread_detach(pthread_self());
  auto* cm = static_cast<CallbackMsg*>(arg);
  if (cm->callback != nullptr) cm->callback(cm->kind, cm->mode, cm->msg, cm->length);
  // The message lives only until the callback returns; an application that needs it longer must
  // copy it. For items without a message this frees a null pointer, which does nothing.
  free(cm->msg);
  free(cm);
  g_callbacks_running.fetch_sub(1);
  return nullptr;
}

// Hands an item to a thread of its own; msg (heap) is owned from here on.
void Deliver(const char* who, int kind, oqtpush_message* msg, int length) {
  // As every item gets its own thread, a slow callback does not hold up the read or parse thread,
  // and a callback may call lib_oqtpushstop, which joins only the four worker threads. The price
  // is that items can reach the application in another order than they arrived.
  auto* cm = static_cast<CallbackMsg*>(calloc(1, sizeof(CallbackMsg)));
  if (cm == nullptr) {
    dbg("%s:[%lu] calloc callback_msg failed mem size:%ld\n", who, Tid(), static_cast<long>(sizeof(CallbackMsg)));
    free(msg);
    return;
  }
  *cm = CallbackMsg{kind, msg, length, g_mode, g_callback};
  pthread_t t;
  // Counted before the thread exists: a quick callback could otherwise subtract first and bring
  // the count below zero.
  g_callbacks_running.fetch_add(1);
  int rc = pthread_create(&t, nullptr, PushCallback, cm);
  // PushCallback will not run, so the count, the message and the record are undone here and the
  // item is lost.
  if (rc != 0) {
    g_callbacks_running.fetch_sub(1);
    dbg("%s:[%lu]  pthread_create push_callback pushmsg failed: %s\n", who, Tid(), strerror(rc));
    free(msg);
    free(cm);
  }
}

// ---- connection

void SetSock(int fd) {
  // The swap waits for a send in progress, as the write thread holds g_sock_mu while it sends.
  // After the swap no sender can pick up the old descriptor, so it is closed outside the lock.
  // Passing -1 just closes the connection.
  int old;
  {
    std::lock_guard<std::mutex> lock(g_sock_mu);
    old = g_sock;
    g_sock = fd;
  }
  if (old >= 0) vumoclosesock(old);
}

// The number is used after the lock is released. That works because only the read thread replaces
// the socket while the threads run; start and stop do so after joining them.
int CurrentSock() {
  std::lock_guard<std::mutex> lock(g_sock_mu);
  return g_sock;
}

// Connects, signs in and returns the descriptor, or -1 with the socket closed. The descriptor is
// not yet in g_sock, so the write thread cannot slip a queued frame in ahead of the sign-in; the
// caller installs it.
int CreateSockAndAuth() {
  in_addr a{};
  uint32_t ip = inet_pton(AF_INET, g_peer_ip, &a) == 1 ? ntohl(a.s_addr) : 0;
  uint32_t wait = g_timeout_us;
  int fd = vumocreatetcpsock_timeout(ip, g_peer_port, nullptr, nullptr, &wait);
  if (fd < 0) {
    dbg("vumooqtpushcreatesockandauth connect %s:%u failed: %s\n", g_peer_ip, g_peer_port, strerror(errno));
    return -1;
  }
  RpcBody body{};
  char user[60], pass[60], app_device_id[33];
  uint32_t app_type, app_code;
  bool has_type, has_code, has_id;
  {
    // The settings are copied so that the lock is not held during network traffic. As this happens
    // on every connect, a changed account or application record takes effect at the next
    // reconnect.
    std::lock_guard<std::mutex> lock(g_cfg_mu);
    memcpy(user, g_user, sizeof user);
    memcpy(pass, g_pass, sizeof pass);
    memcpy(app_device_id, g_app_device_id, sizeof app_device_id);
    app_type = g_app_type;
    app_code = g_app_code;
    has_type = g_has_app_type;
    has_code = g_has_app_code;
    has_id = g_has_app_device_id;
  }
  RpcFrame frame;
  bool ok = OqtAuth_RpcRequest_encode_v2(&body, user, pass, has_type ? &app_type : nullptr,
                                         has_code ? &app_code : nullptr, has_id ? app_device_id : nullptr) &&
            BuildFrame(&frame, "OqtAuth", 1, &body, vumo_transid_next());
  // Placed before the check so that the local copy is cleared whether or not the encoding worked.
  memset(pass, 0, sizeof pass);
  if (!ok) {
    dbg("vumooqtpushcreatesockandauth OqtAuth encode failed\n");
    vumoclosesock(fd);
    return -1;
  }
  if (vumosendtcpmsg(fd, frame.data, frame.length) < 0) {
    dbg("vumooqtpushcreatesockandauth vumosendtcpmsg failed\n");
    vumoclosesock(fd);
    return -1;
  }
  // The answer within the time-out, looking at the run flag twice a second.
  uint64_t deadline = platform::NowMs() + g_timeout_us / 1000;
  int ready = 0;
  // A slice that runs out leaves ready at 0 and the loop goes on. A readable socket, an error, the
  // deadline or a stop ends it.
  while (ready == 0 && g_run.load() && platform::NowMs() < deadline) {
    uint32_t slice = kReadWaitUs;
    ready = vumoselect(fd, &slice);
  }
  if (ready != 1) {
    dbg("vumooqtpushcreatesockandauth vumoselect %s\n", ready == 0 ? "timeout" : "failed");
    vumoclosesock(fd);
    return -1;
  }
  RpcFrame in{};
  // A frame that was skipped for its size returns 0 and fails the sign-in too.
  if (ReadFrame(fd, &in) <= 0) {
    dbg("vumooqtpushcreatesockandauth vumorecvtcpmsg failed\n");
    vumoclosesock(fd);
    return -1;
  }
  rpcv2Header h{};
  if (!vumo_rpc_RpcHeader_decode_v2(&h, &in)) {
    dbg("vumooqtpushcreatesockandauth vumo_rpc_RpcHeader_decode_v2 failed\n");
    vumoclosesock(fd);
    return -1;
  }
  const char* method = vumorpcv2_cmd2method(h.cmd);
  dbg("vumooqtpushcreatesockandauth cmd:%s rpc_type:%u ver:%u code:%u\n", method ? method : "(unknown)", h.rpc_type,
      h.ver, h.code);
  if (h.has_code && h.code != 0) {
    if (h.code == kSignedInElsewhere) {
      dbg("\33[31mvumooqtpushcreatesockandauth WARNING user %s (app device %s, app type %u, app code %u) "
          "login in other location\33[0m\n",
          user, app_device_id, app_type, app_code);
      // Stops all four threads, so the client does not sign in again by itself. With any other
      // code the caller waits and retries.
      g_run = false;
      Deliver("vumooqtpushcreatesockandauth", kSignedInElsewhere, nullptr, 0);
    }
    vumoclosesock(fd);
    return -1;
  }
  dbg("vumooqtpushcreatesockandauth auth succeeded\n");
  // A new connection must not inherit the unanswered heartbeats of the old one, or it could be
  // dropped right away. The 0 below makes its first heartbeat due at once.
  g_missed = 0;
  g_last_hb_ms = 0;
  return fd;
}

// ---- threads

void* ThPushRead(void*) {
  dbg("\33[35mth_push_read:[%lu]----------->start..............\33[0m\n", Tid());
  int fd = CreateSockAndAuth();
  // A first sign-in that works is not reported to the callback. If it fails, the loop takes over,
  // and its later success is reported as kReconnected.
  if (fd >= 0) {
    SetSock(fd);
    g_connected = true;
  }
  RpcFrame frame;
  while (g_run.load()) {
    if (!g_connected.load()) {
      SetSock(-1);
      dbg("\33[31m th_push_read:[%lu] WARNING conn is unavalible access reconnect mode\33[0m\n", Tid());
      fd = CreateSockAndAuth();
      if (fd < 0) {
        SleepWhileRunning(g_tuning.reconnect_wait_us);
        continue;
      }
      // The socket goes in before the flag is set. In the other order the write thread could see a
      // connection, find -1 in g_sock, count that as a failed send and clear the flag again.
      SetSock(fd);
      g_connected = true;
      Deliver("th_push_read", kReconnected, nullptr, 0);
      continue;
    }
    fd = CurrentSock();
    uint32_t wait = kReadWaitUs;
    int ready = vumoselect(fd, &wait);
    if (ready < 0) {
      dbg("th_push_read:[%lu] vumoselect failed:%s\n", Tid(), strerror(errno));
      g_connected = false;
      continue;
    }
    if (ready == 0) continue;
    int n = ReadFrame(fd, &frame);
    if (n < 0) {
      dbg("th_push_read:[%lu] vumorecvtcpmsg failed:%s\n", Tid(), strerror(errno));
      g_connected = false;
      continue;
    }
    // ReadFrame accepts no frame under 6 bytes, so byte 4, the first after the length word, is
    // present. Frames with a value other than 0 or 3 there are dropped unparsed.
    if (n == 0 || (frame.data[4] != 0 && frame.data[4] != 3)) continue;
    Slot* slot;
    // With all slots taken the frame is held and the allocation retried every 200 ms, so nothing
    // is lost; further data waits in the socket.
    while ((slot = static_cast<Slot*>(msg_queue_try_alloc(&g_rq))) == nullptr) {
      dbg("th_push_read:[%lu] message_queue_message_alloc failed\n", Tid());
      // The parse thread also leaves once the run flag is clear and then frees no more slots.
      // Without this test the loop would not end and stop would hang in its join.
      if (!g_run.load()) {
        dbg("th_push_read:[%lu] WARNING push_lib already stop will exit\n", Tid());
        SetSock(-1);
        return nullptr;
      }
      vumousleep(200000);
    }
    auto* copy = static_cast<uint8_t*>(calloc(static_cast<size_t>(n), 1));
    if (copy == nullptr) {
      dbg("th_push_read:[%lu] calloc msg data failed mem size:%ld\n", Tid(), static_cast<long>(n));
      msg_queue_free(&g_rq, slot);
      // This ends the read thread while the others run on. Nothing else can set g_connected again,
      // so the client stays offline until a stop and a new start; the callback learns of it
      // through kReadFailure.
      Deliver("th_push_read", kReadFailure, nullptr, 0);
      g_connected = false;
      SetSock(-1);
      return nullptr;
    }
    memcpy(copy, frame.data, static_cast<size_t>(n));
    slot->cmd = 0;
    slot->length = n;
    slot->data = copy;
    msg_queue_post(&g_rq, slot);
  }
  g_connected = false;
  SetSock(-1);
  dbg("th_push_read:[%lu] thread exit...\n", Tid());
  return nullptr;
}

void* ThPushWrite(void*) {
  dbg("\33[35mth_push_write:[%lu]----------->start..............\33[0m\n", Tid());
  while (g_run.load()) {
    // While the connection is down queued frames stay where they are and go out after the next
    // sign-in.
    if (!g_connected.load()) {
      vumousleep(200000);
      continue;
    }
    auto* slot = static_cast<Slot*>(msg_queue_try_recv(&g_wq));
    if (slot == nullptr) {
      vumousleep(100000);
      continue;
    }
    int rc;
    {
      // Held through the whole send, so that SetSock cannot close the descriptor, and the system
      // cannot reuse its number, in the middle of it.
      std::lock_guard<std::mutex> lock(g_sock_mu);
      rc = g_sock >= 0 ? vumosendtcpmsg(g_sock, slot->data, slot->length) : -1;
    }
    const char* method = vumorpcv2_cmd2method(slot->cmd);
    if (rc < 0) {
      dbg("th_push_write:[%lu] vumosendtcpmsg failed:%s\n", Tid(), strerror(errno));
      g_connected = false;
    } else {
      dbg("th_push_write:[%lu] vumosendtcpmsg %s\n", Tid(), method ? method : "(unknown)");
    }
    // The frame is freed even when the send failed and is not sent again; a request that was in it
    // runs into its time-out.
    free(slot->data);
    msg_queue_free(&g_wq, slot);
  }
  dbg("th_push_write:[%lu] thread exit...\n", Tid());
  return nullptr;
}

void* ThPushHeartbeat(void*) {
  dbg("\33[35mth_push_heartbeat:[%lu]----------->start..............\33[0m\n", Tid());
  while (g_run.load()) {
    if (!g_connected.load()) {
      vumousleep(200000);
      continue;
    }
    uint64_t now = platform::NowMs();
    uint64_t last = g_last_hb_ms.load();
    // With an interval of 30 and a last heartbeat at 100,000 ms the next is due from 130,000 ms.
    // The product is widened to 64 bits so that a large interval does not overflow.
    if (last == 0 || now - last >= uint64_t{g_hb_interval_s.load()} * 1000) {
      // fetch_add returns the old value. Without answers it yields 0, 1, 2 and 3, so four
      // heartbeats go out, and the fifth due time finds 4 and drops the connection.
      if (g_missed.fetch_add(1) > 3) {
        dbg("\33[31mth_push_heartbeat:[%lu] 3 times can`t rcv heartbeat....\33[0m\n", Tid());
        g_connected = false;
        continue;
      }
      RpcBody body{};
      if (!ConnHb_RpcRequest_encode_v2(&body, vumo_time(), nullptr)) {
        dbg("th_push_heartbeat:[%lu] ConnHb_RpcRequest_encode_v2 failed\n", Tid());
        break;
      }
      RpcFrame frame;
      if (!BuildFrame(&frame, "ConnHb", 1, &body, vumo_transid_next())) {
        dbg("th_push_heartbeat:[%lu] vumo_rpc_RpcHeader_encode_v2 failed\n", Tid());
        break;
      }
      // If the write queue is full this heartbeat is lost, but it has been counted, so a
      // connection that no longer drains its queue is given up as well.
      WriteCmd(frame, vumorpcv2_method2cmd("ConnHb"));
      // 0 is reserved for "due now", so a clock reading of 0 is stored as 1.
      g_last_hb_ms = now == 0 ? 1 : now;
    }
    vumousleep(100000);
  }
  dbg("th_push_heartbeat:[%lu] thread exit...\n", Tid());
  return nullptr;
}

// Turns the decoded request into the flat public record. Optional fields that did not arrive stay
// zero from the memset, and longer texts are cut to the size of the public field.
void Flatten(const PushMsgAdv_RpcRequest& r, oqtpush_msgadv* out) {
  memset(out, 0, sizeof *out);
  const PushMsgAdvInfo& i = r.msg_info;
  CopyStr(out->device_id, r.device_id);
  out->push_value1 = i.push_value1;
  if (i.has_push_value2) out->push_value2 = i.push_value2;
  CopyStr(out->msg_title, i.msg_title);
  out->push_value4 = i.push_value4;
  CopyStr(out->msg_body, i.msg_body);
  out->push_value7 = i.push_value7;
  out->att_flag = i.att_flag;
  if (i.has_att_path) CopyStr(out->att_path, i.att_path);
  if (i.has_att_type) CopyStr(out->att_type, i.att_type);
  out->record_flag = i.record_flag;
  if (i.has_push_value13) out->push_value13 = i.push_value13;
  if (i.has_push_value14) out->push_value14 = i.push_value14;
  if (i.has_push_value15) out->push_value15 = i.push_value15;
  if (i.has_save_path) CopyStr(out->save_path, i.save_path);
  CopyStr(out->push_id, i.push_id);
  if (i.has_alarm_rawdevice) CopyStr(out->alarm_rawdevice, i.alarm_rawdevice);
}

// Zeroed, so fields a message kind does not fill read as 0 or empty. The caller owns it until
// Deliver takes it over.
oqtpush_message* NewMessage() {
  auto* m = static_cast<oqtpush_message*>(calloc(1, sizeof(oqtpush_message)));
  if (m == nullptr)
    dbg("th_push_parse:[%lu] calloc callback_msg->msg failed mem size:%ld\n", Tid(),
        static_cast<long>(sizeof(oqtpush_message)));
  return m;
}

// Queues an answer, type 2, with a sequence number of its own; the id in the body names the item.
// A failure is only logged and does not keep the item from the application.
void Answer(const char* method, RpcBody* body) {
  RpcFrame frame;
  if (!BuildFrame(&frame, method, 2, body, vumo_transid_next())) {
    dbg("th_push_parse:[%lu] vumo_rpc_RpcHeader_encode_v2 %s failed\n", Tid(), method);
    return;
  }
  WriteCmd(frame, vumorpcv2_method2cmd(method));
}

void OnPushMsgAdv(const RpcBody& body) {
  static thread_local PushMsgAdv_RpcRequest req;
  // The record outlives the call, so it must be reset or fields of the previous message would show
  // through.
  req = PushMsgAdv_RpcRequest{};
  if (!PushMsgAdv_RpcRequest_decode_v2(&req, &body)) {
    dbg("th_push_parse:[%lu] PushMsgAdv_RpcRequest_decode_v2 failed\n", Tid());
    return;
  }
  RpcBody answer{};
  // The answer is queued before the item is handed over. It confirms that the client received the
  // item, not that the application processed it, and it goes out even if the allocation below
  // fails.
  if (PushMsgAdv_RpcResponse_encode_v2(&answer, req.msg_info.push_id))
    Answer("PushMsgAdv", &answer);
  else
    dbg("th_push_parse:[%lu] PushMsgAdv_RpcResponse_encode_v2 failed\n", Tid());
  oqtpush_message* m = NewMessage();
  if (m == nullptr) return;
  // The same number that OnMsgqdPush accepts for a wrapped alarm, so the callback finds msg_adv
  // filled for 3003 by either path.
  m->msg_type = 3003;
  Flatten(req, &m->msg_adv);
  // The length given is that of the inner record, 1024, though the pointer is to the whole
  // message. OnMsgqdPush passes the full 1768.
  Deliver("th_push_parse", kMessage, m, static_cast<int>(sizeof(oqtpush_msgadv)));
}

void OnMsgqdPush(const RpcBody& body) {
  static thread_local MsgqdPush_RpcRequest req;
  req = MsgqdPush_RpcRequest{};
  if (!MsgqdPush_RpcRequest_decode_v2(&req, &body)) {
    dbg("th_push_parse:[%lu] MsgqdPush_RpcRequest_decode_v2 failed\n", Tid());
    return;
  }
  const MsgqdPushInfo& q = req.qd_msg;
  RpcBody answer{};
  if (MsgqdPush_RpcResponse_encode_v2(&answer, q.msg_id))
    Answer("MsgqdPush", &answer);
  else
    dbg("th_push_parse:[%lu] MsgqdPush_RpcResponse_encode_v2 failed\n", Tid());
  oqtpush_message* m = NewMessage();
  if (m == nullptr) return;
  m->qd_value1 = q.qd_value1;
  CopyStr(m->qd_text10, q.qd_text10);
  CopyStr(m->qd_text11, q.qd_text11);
  CopyStr(m->qd_text12, q.qd_text12);
  m->msg_type = q.msg_type;
  // A body larger than the public field is cut to fit. The bytes need not end in a terminator, so
  // readers must go by msg_body_len.
  uint32_t len = q.msg_body.size <= sizeof m->msg_body ? q.msg_body.size : sizeof m->msg_body;
  m->msg_body_len = static_cast<int32_t>(len);
  memcpy(m->msg_body, q.msg_body.bytes, len);
  CopyStr(m->msg_id, q.msg_id);
  m->qd_value20 = q.qd_value20;
  if (q.msg_type == 2 || q.msg_type == 3) {
    dbg("th_push_parse:[%lu] MsgqdPush  msg_type JSON or XML\n", Tid());
  } else if (q.msg_type == 3003) {
    dbg("th_push_parse:[%lu] MsgqdPush  msg_type PushMsgAdv \n", Tid());
    // Here the body is itself an encoded PushMsgAdv request. It is wrapped in a body record,
    // decoded a second time and flattened into msg_adv; the raw bytes stay in msg_body as well.
    static thread_local PushMsgAdv_RpcRequest adv;
    adv = PushMsgAdv_RpcRequest{};
    static thread_local RpcBody inner;
    inner = RpcBody{};
    inner.length = static_cast<int32_t>(len);
    memcpy(inner.bytes, q.msg_body.bytes, len);
    if (!PushMsgAdv_RpcRequest_decode_v2(&adv, &inner)) {
      dbg("th_push_parse:[%lu] MsgqdPush PushMsgAdv_RpcRequest_decode_v2 failed\n", Tid());
      free(m);
      return;
    }
    Flatten(adv, &m->msg_adv);
  } else {
    dbg("th_push_parse:[%lu] MsgqdPush msg_type: %u not support\n", Tid(), static_cast<uint32_t>(q.msg_type));
    // The server has already been sent its answer for this item; only the delivery to the
    // application is skipped.
    free(m);
    return;
  }
  Deliver("th_push_parse", kMessage, m, static_cast<int>(sizeof(oqtpush_message)));
}

// The parse thread's work on one received frame.
void HandleFrame(const RpcFrame& frame) {
  // Kept per thread because vumo_push_handle_frame runs this function on its caller's thread while
  // the parse thread may be in it too. Each is reset before use.
  static thread_local rpcv2Header h;
  static thread_local RpcBodyV2 plain;
  static thread_local RpcBody body;
  h = rpcv2Header{};
  if (!vumo_rpc_RpcHeader_decode_v2(&h, &frame)) {
    dbg("th_push_parse:[%lu] vumo_rpc_RpcHeader_decode_v2 failed\n", Tid());
    return;
  }
  const char* method = vumorpcv2_cmd2method(h.cmd);
  if (method == nullptr) method = "";
  dbg("th_push_parse:[%lu] rpcHeader.cmd:%s rpc_type:%u ver:%u seq:%u code: %u\n", Tid(), method, h.rpc_type, h.ver,
      h.seq, h.code);
  // These answers go to the waiting request as raw frames, ahead of the code check and the
  // decryption below, because Request decodes the header itself and returns the code to its
  // caller.
  if (h.rpc_type == 2 && (strcmp(method, "ConsumerSub") == 0 || strcmp(method, "ConsumerLogout") == 0 ||
                          strcmp(method, "ConsumerListSub") == 0)) {
    std::lock_guard<std::mutex> lock(g_pending_mu);
    for (Pending& p : g_pending) {
      // The first answer wins and a duplicate is ignored. An answer that comes after its request
      // timed out finds no entry and is dropped.
      if (p.in_use && !p.ready && p.trans_id == h.seq) {
        p.ready = true;
        p.frame = frame;
        break;
      }
    }
    return;
  }
  if (h.has_code && h.code != 0) {
    if (h.code == kSignedInElsewhere) {
      dbg("th_push_parse:[%lu] WARNING user login in other location\n", Tid());
      g_run = false;
      Deliver("th_push_parse", kSignedInElsewhere, nullptr, 0);
    }
    return;
  }
  plain = RpcBodyV2{};
  // The length is checked against the body size before it is used for the copy below.
  if (!vumo_rpcBody_v2_decrypt(&h, &plain) || plain.length < 0 || plain.length > VUMO_RPC_BODY_SIZE) {
    dbg("th_push_parse:[%lu] vumo_rpcBody_v2_decrypt\n", Tid());
    return;
  }
  body = RpcBody{};
  body.length = plain.length;
  memcpy(body.bytes, plain.bytes, static_cast<size_t>(plain.length));
  if (strcmp(method, "ConnHb") == 0 && h.rpc_type == 2) {
    ConnHb_RpcResponse r{};
    // Takes one off the count, while a sign-in sets it to 0. Answers that keep pace with the
    // heartbeats hold it near 0.
    if (ConnHb_RpcResponse_decode_v2(&r, &body))
      g_missed.fetch_sub(1);
    else
      dbg("th_push_parse:[%lu] ConnHb_RpcResponse_decode_v2 failed\n", Tid());
  } else if (strcmp(method, "ConsumerHb") == 0 && h.rpc_type == 2) {
    ConsumerHb_RpcResponse r{};
    if (ConsumerHb_RpcResponse_decode_v2(&r, &body))
      g_missed.fetch_sub(1);
    else
      dbg("th_push_parse:[%lu] ConsumerHb_RpcResponse_decode_v2 failed\n", Tid());
  } else if (strcmp(method, "PushMsgAdv") == 0 && h.rpc_type == 1) {
    OnPushMsgAdv(body);
  } else if (strcmp(method, "MsgqdPush") == 0 && h.rpc_type == 1) {
    OnMsgqdPush(body);
  }
}

void* ThPushParse(void*) {
  dbg("\33[35mth_push_parse:[%lu]----------->start..............\33[0m\n", Tid());
  RpcFrame frame;
  while (g_run.load()) {
    auto* slot = static_cast<Slot*>(msg_queue_try_recv(&g_rq));
    if (slot == nullptr) {
      vumousleep(100000);
      continue;
    }
    frame = RpcFrame{};
    // An over-long slot becomes an empty frame instead of overrunning the buffer. ReadFrame
    // already keeps queued frames within the limit.
    frame.length = slot->length <= VUMO_RPC_FRAME_SIZE ? slot->length : 0;
    memcpy(frame.data, slot->data, static_cast<size_t>(frame.length));
    // The frame has been copied, so the slot is returned before the parsing and the read thread
    // can reuse it meanwhile.
    free(slot->data);
    msg_queue_free(&g_rq, slot);
    HandleFrame(frame);
  }
  dbg("th_push_parse:[%lu] thread exit...\n", Tid());
  return nullptr;
}

// ---- requests

void Release(int idx) {
  // Request passes -1 when it found no free entry.
  if (idx < 0) return;
  std::lock_guard<std::mutex> lock(g_pending_mu);
  g_pending[idx] = Pending{};
}

// Sends the request and waits for its answer frame: 0 with *answer and
// *header filled, a header code, 3001 or -1.
int Request(const char* fn, const char* method, RpcBody* body, rpcv2Header* header) {
  // The call blocks its caller and must not be made on the parse thread, since that thread has to
  // mark the entry ready.
  if (!g_inited.load()) {
    dbg("%s push lib not inited\n", fn);
    return -1;
  }
  // Without running threads nothing would send the request or take its answer.
  if (!g_run.load()) {
    dbg("%s push lib not running\n", fn);
    return -1;
  }
  const uint32_t seq = vumo_transid_next();
  RpcFrame frame;
  if (!BuildFrame(&frame, method, 1, body, seq)) {
    dbg("%s vumo_rpc_RpcHeader_encode_v2 failed\n", fn);
    return -1;
  }
  // The entry is taken before the request leaves, so no answer can beat it.
  int idx = -1;
  {
    std::lock_guard<std::mutex> lock(g_pending_mu);
    for (int i = 0; i < kPendingCount && idx < 0; ++i) {
      if (!g_pending[i].in_use) {
        idx = i;
        g_pending[i].in_use = true;
        g_pending[i].trans_id = seq;
        g_pending[i].ready = false;
      }
    }
  }
  if (!WriteCmd(frame, vumorpcv2_method2cmd(method))) {
    dbg("%s vumooqtpushwritecmd failed\n", fn);
    Release(idx);
    return -1;
  }
  // With a setting of 3 the loop looks three times and sleeps after each look; the fourth pass
  // returns 3001.
  int polls = g_tuning.request_polls;
  bool found = false;
  while (g_run.load()) {
    if (polls-- <= 0) {
      dbg("%s timeout\n", fn);
      Release(idx);
      return 3001;
    }
    if (idx >= 0) {
      std::lock_guard<std::mutex> lock(g_pending_mu);
      if (g_pending[idx].ready) {
        // The request bytes are overwritten by the answer. The entry is cleared under the same
        // lock, so it can be taken again at once.
        frame = g_pending[idx].frame;
        g_pending[idx] = Pending{};
        found = true;
      }
    }
    if (found) break;
    vumousleep(g_tuning.request_poll_us);
  }
  // The loop ended because the client stopped, through lib_oqtpushstop or a sign-in elsewhere.
  if (!found) {
    Release(idx);
    dbg("%s push lib not running\n", fn);
    return -1;
  }
  *header = rpcv2Header{};
  if (!vumo_rpc_RpcHeader_decode_v2(header, &frame)) {
    dbg("%s vumo_rpc_RpcHeader_decode_v2 failed\n", fn);
    return -1;
  }
  // On success the header still carries the body as received; a caller that wants the content,
  // such as lib_oqtpushlistsub, decrypts it itself.
  if (header->has_code && header->code != 0) return static_cast<int>(header->code);
  return 0;
}

// Start's clean-up when a thread could not be started.
void JoinStarted() {
  for (int i = 0; i < 4; ++i) {
    if (g_thread_live[i]) pthread_join(g_threads[i], nullptr);
    g_thread_live[i] = false;
  }
}

}  // namespace

extern "C" {

// Points at the live values, which the read thread and Request read without a lock; change them
// while nothing runs.
vumo_push_tuning* vumo_push_tuning_get(void) { return &g_tuning; }
void vumo_push_tuning_reset(void) { g_tuning = kDefaultTuning; }

void vumo_push_handle_frame(const uint8_t* bytes, int length) {
  // Needs an initialised client, because handling a frame can put an answer in the write queue.
  if (bytes == nullptr || length < 0 || length > VUMO_RPC_FRAME_SIZE || !g_inited.load()) return;
  static thread_local RpcFrame frame;
  frame = RpcFrame{};
  frame.length = length;
  memcpy(frame.data, bytes, static_cast<size_t>(length));
  HandleFrame(frame);
  // What the frame queued for the server goes nowhere here.
  if (!g_started.load()) DrainQueue(&g_wq);
}

int vumo_push_callbacks_running(void) { return g_callbacks_running.load(); }

int vumo_push_pending_in_use(void) {
  std::lock_guard<std::mutex> lock(g_pending_mu);
  int n = 0;
  for (const Pending& p : g_pending) n += p.in_use ? 1 : 0;
  return n;
}

int lib_oqtpushinit(void) {
  if (g_inited.load()) {
    dbg("lib_oqtpushinit already init1\n");
    return 0;
  }
  std::lock_guard<std::mutex> lock(g_init_mu);
  // Checked again under the lock: two callers can both pass the first test, and the second would
  // initialise queues already in use.
  if (g_inited.load()) {
    dbg("lib_oqtpushinit already init2\n");
    return 0;
  }
  g_timeout_us = kTimeoutUs;
  g_encrypt = 1;
  if (msg_queue_init(&g_wq, sizeof(Slot), kQueueDepth) != 0) {
    dbg("lib_oqtpushinit msg_queue_init write queue failed\n");
    return -1;
  }
  if (msg_queue_init(&g_rq, sizeof(Slot), kQueueDepth) != 0) {
    dbg("lib_oqtpushinit msg_queue_init read queue failed\n");
    // Undone so that a failed init leaves nothing behind and can be repeated.
    msg_queue_destroy(&g_wq);
    return -1;
  }
  // Set last, because the other functions take it as the sign that both queues exist.
  g_inited = true;
  return 0;
}

int lib_oqtpushdeinit(void) {
  if (!g_inited.load()) return 0;
  // The queues go away below: no thread may still use them.
  lib_oqtpushstop();
  std::lock_guard<std::mutex> lock(g_init_mu);
  if (!g_inited.load()) return 0;
  // Frames must be freed before the queues that lead to them are destroyed.
  DrainQueue(&g_wq);
  DrainQueue(&g_rq);
  msg_queue_destroy(&g_wq);
  msg_queue_destroy(&g_rq);
  {
    // Only the application record is forgotten. Account, directory address and heartbeat interval
    // survive and apply after the next init.
    std::lock_guard<std::mutex> cfg(g_cfg_mu);
    g_has_app_type = g_has_app_code = g_has_app_device_id = false;
    g_app_type = g_app_code = 0;
    memset(g_app_device_id, 0, sizeof g_app_device_id);
  }
  g_inited = false;
  return 0;
}

int lib_oqtpushsetaccount(const char* user_id, const char* user_pass, int auth_type) {
  if (user_id == nullptr) {
    dbg("lib_oqtpushsetaccount user_id invalid\n");
    return -1;
  }
  if (user_pass == nullptr) {
    dbg("lib_oqtpushsetaccount user_pass invalid\n");
    return -1;
  }
  // The fields hold 60 bytes with the terminator. Longer input is refused here, since CopyStr
  // would cut it silently and the sign-in would use the wrong text.
  if (strlen(user_id) > 59 || strlen(user_pass) > 59) {
    dbg("lib_oqtpushsetaccount user_id or user_pass too long\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_cfg_mu);
  CopyStr(g_user, user_id);
  CopyStr(g_pass, user_pass);
  // Read only by start for the directory query, unlike user and password, which every reconnect
  // reads again.
  g_auth_type = auth_type;
  return 0;
}

int lib_oqtpushsetsrvip(const char* ip) {
  if (ip == nullptr || string_is_a_valid_ipv4_address(ip) != 1) {
    dbg("lib_oqtpushsetsrvip srv_ip invalid\n");
    return -1;
  }
  in_addr a{};
  inet_pton(AF_INET, ip, &a);
  std::lock_guard<std::mutex> lock(g_cfg_mu);
  g_srv_ip = ntohl(a.s_addr);
  return 0;
}

int lib_oqtpushsetappinfo(uint32_t app_type, uint32_t app_code, const char* app_device_id) {
  if (app_device_id == nullptr || strlen(app_device_id) > 32) {
    dbg("lib_oqtpushsetappinfo app_device_id invalid\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_cfg_mu);
  g_app_type = app_type;
  g_app_code = app_code;
  CopyStr(g_app_device_id, app_device_id);
  // Until this is set the sign-in request leaves the three fields out; afterwards it sends them
  // even when they are 0.
  g_has_app_type = g_has_app_code = g_has_app_device_id = true;
  return 0;
}

int lib_oqtpushsethbinterval(uint32_t interval_us) {
  // The division drops fractions: 2,500,000 µs becomes 2 s, and anything below one second becomes
  // 0.
  g_hb_interval_s = interval_us / 1000000;
  return 0;
}

int lib_oqtpushstart(int mode, lib_oqtpush_callback callback) {
  if (!g_inited.load()) return -1;
  if (g_started.load()) {
    dbg("lib_oqtpushstart already start\n");
    return 0;
  }
  if (callback == nullptr) {
    dbg("lib_oqtpushstart callback_pushmsg invalid\n");
    return -1;
  }
  std::lock_guard<std::mutex> lock(g_start_mu);
  if (g_started.load()) {
    dbg("lib_oqtpushstart already start\n");
    return 0;
  }
  g_mode = mode;
  g_callback = callback;
  // Must be true before the threads exist, or they would leave their loops at once. Each failure
  // exit below clears it again.
  g_run = true;
  char user[60], pass[60];
  uint32_t srv_ip;
  int auth_type;
  {
    std::lock_guard<std::mutex> cfg(g_cfg_mu);
    memcpy(user, g_user, sizeof user);
    memcpy(pass, g_pass, sizeof pass);
    srv_ip = g_srv_ip;
    auth_type = g_auth_type;
  }
  DirPorts ports;
  uint16_t port = ports.Next();
  const uint32_t kinds[1] = {kKindPushServer};
  static c2sGetServ_RpcResponse answer;  // g_start_mu
  bool found = false;
  // Up to four attempts, each on the next port; with two ports in the setting they are tried twice
  // each. The lock is held throughout, so a second start waits for the outcome.
  for (int i = 0; i < 4 && !found; ++i) {
    answer = c2sGetServ_RpcResponse{};
    found = vumogetsrv_once(srv_ip, port, g_timeout_us, g_encrypt, &answer, static_cast<uint32_t>(auth_type), "",
                            "", user, pass, 1, kinds);
    if (!found) {
      uint16_t next = ports.Next();
      dbg("lib_oqtpushstart vumogetsrv [%u] port failed try next port[%u]\n", port, next);
      port = next;
    }
  }
  memset(pass, 0, sizeof pass);
  if (!found) {
    dbg("lib_oqtpushstart vumogetsrv failed\n");
    g_run = false;
    return -1;
  }
  bool have = false;
  // The count from the answer is capped at 6 entries. If several have the wanted kind, the last
  // one is used.
  for (uint32_t i = 0; i < answer.srvs_count && i < 6; ++i) {
    if (answer.srvs[i].srv_type != kKindPushServer) continue;
    CopyStr(g_peer_ip, answer.srvs[i].srv_ip);
    g_peer_port = static_cast<uint16_t>(answer.srvs[i].srv_port);
    have = true;
  }
  if (!have) {
    dbg("lib_oqtpushstart no push server in the answer\n");
    g_run = false;
    return -1;
  }
  dbg("lib_oqtpushstart peer_ip: %s\n", g_peer_ip);
  dbg("lib_oqtpushstart peer_port: %u\n", g_peer_port);
  void* (*const bodies[4])(void*) = {ThPushParse, ThPushRead, ThPushWrite, ThPushHeartbeat};
  for (int i = 0; i < 4; ++i) {
    int rc = pthread_create(&g_threads[i], nullptr, bodies[i], nullptr);
    if (rc != 0) {
      dbg("lib_oqtpushstart pthread_create connect failed: %s\n", strerror(rc));
      // If the third thread fails to start, the first two are already running: the flag makes them
      // leave and JoinStarted waits for them, so a later start begins with no thread left over.
      g_run = false;
      JoinStarted();
      SetSock(-1);
      g_connected = false;
      return -1;
    }
    g_thread_live[i] = true;
  }
  // Set only when all four threads run. Until then stop returns at once without doing anything.
  g_started = true;
  return 0;
}

int lib_oqtpushstop(void) {
  if (!g_started.load()) return 0;
  std::lock_guard<std::mutex> lock(g_start_mu);
  if (!g_inited.load() || !g_started.load()) return 0;
  g_run = false;
  for (int i = 0; i < 4; ++i) {
    // Waits for whatever the thread is doing, which for the read thread can be a connect or a
    // frame limited by the time-out. None of the four threads may therefore call stop.
    if (g_thread_live[i]) pthread_join(g_threads[i], nullptr);
    g_thread_live[i] = false;
    dbg("%s", kFinishLines[i]);
  }
  // After the joins, when neither producer nor consumer thread is left. Frames not yet sent or
  // parsed are discarded.
  DrainQueue(&g_wq);
  DrainQueue(&g_rq);
  SetSock(-1);
  {
    std::lock_guard<std::mutex> pending(g_pending_mu);
    for (Pending& p : g_pending) p = Pending{};
  }
  g_connected = false;
  g_started = false;
  return 0;
}

// 0 means connected and signed in; a started client that is reconnecting gives -1.
int lib_oqtpushstatus(void) { return g_connected.load() ? 0 : -1; }

int lib_oqtpushsubmsg(int count, const oqtpush_subscription* subs) {
  RpcBody body{};
  // A negative count would turn into a huge size_t in the cast below, so it is refused first.
  if (count < 0 ||
      !ConsumerSub_RpcRequest_encode_v2(&body, static_cast<size_t>(count),
                                        reinterpret_cast<const PushSubscription*>(subs))) {
    dbg("lib_oqtpushsubmsg ConsumerSub_RpcRequest_encode_v2 failed\n");
    return -1;
  }
  rpcv2Header h;
  return Request("lib_oqtpushsubmsg", "ConsumerSub", &body, &h);
}

int lib_oqtpushlistsub(uint32_t page_no, uint32_t page_size, oqtpush_listsub* out) {
  if (page_size > 5) {
    dbg("lib_oqtpushlistsub page_size invalid\n");
    return 3000;
  }
  if (out == nullptr) {
    dbg("lib_oqtpushlistsub listsub invalid\n");
    return 3000;
  }
  // Cleared before the request, so every failure from here on leaves an empty list. The two
  // argument errors above leave the caller's record untouched.
  memset(out, 0, sizeof *out);
  RpcBody body{};
  if (!ConsumerListSub_RpcRequest_encode_v2(&body, page_no, page_size)) {
    dbg("lib_oqtpushlistsub ConsumerListSub_RpcRequest_encode_v2 failed\n");
    return -1;
  }
  static thread_local rpcv2Header h;
  int rc = Request("lib_oqtpushlistsub", "ConsumerListSub", &body, &h);
  if (rc != 0) return rc;
  static thread_local RpcBodyV2 plain;
  plain = RpcBodyV2{};
  if (!vumo_rpcBody_v2_decrypt(&h, &plain) || plain.length < 0 || plain.length > VUMO_RPC_BODY_SIZE) {
    dbg("lib_oqtpushlistsub vumo_rpcBody_v2_decrypt\n");
    return -1;
  }
  static thread_local RpcBody answer;
  answer = RpcBody{};
  answer.length = plain.length;
  memcpy(answer.bytes, plain.bytes, static_cast<size_t>(plain.length));
  // Decoded into a local record first, so that a decode that fails halfway does not reach the
  // caller.
  ConsumerListSub_RpcResponse rec{};
  if (!ConsumerListSub_RpcResponse_decode_v2(&rec, &answer)) {
    dbg("lib_oqtpushlistsub ConsumerListSub_RpcResponse_decode_v2 failed\n");
    return -1;
  }
  memcpy(out, &rec, sizeof *out);
  return 0;
}

int lib_oqtpushlogout(void) {
  RpcBody body{};
  if (!ConsumerLogout_RpcRequest_encode_v2(&body)) {
    dbg("lib_oqtpushlogout ConsumerLogout_RpcRequest_encode_v2 failed\n");
    return -1;
  }
  static thread_local rpcv2Header h;
  // Only tells the server and returns its code. The threads and the connection stay up until
  // lib_oqtpushstop.
  return Request("lib_oqtpushlogout", "ConsumerLogout", &body, &h);
}

}  // extern "C"
