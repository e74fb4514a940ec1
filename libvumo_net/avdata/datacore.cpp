// The device data channels: open on first send, send units, receive and
// reassemble frames, keep command responses, follow aborts.
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "vumo_avdata.h"
#include "vumo_os.h"
#include "vumo_settings.h"

// Records from the application are reinterpreted as these structures, so their layout is part of
// the interface and a shifted field must stop the build.
static_assert(offsetof(vumo_av_frame, value32) == 4 && offsetof(vumo_av_frame, fragment_count) == 8 &&
                  offsetof(vumo_av_frame, fragment_index) == 10 && offsetof(vumo_av_frame, length) == 12 &&
                  offsetof(vumo_av_frame, data) == 16,
              "frame record");
static_assert(offsetof(vumo_data_block, data) == 8, "data block");
static_assert(offsetof(vumo_extend_data, data) == 8 && offsetof(vumo_extend_data, length) == 16, "extend data");
static_assert(offsetof(vumo_extend_frame, length) == 8, "extend frame");
static_assert(sizeof(vumovideo_devkey) == 65, "device key");

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kResponsesMax = 64;
// Bounds how long an answer nobody fetched is kept; it is applied when the next response arrives.
constexpr auto kResponseAge = std::chrono::seconds(5);
constexpr auto kFragmentRetryLimit = std::chrono::seconds(5);
// Length of one wait in vumovideodata_rcvcmdrsp, and so the granularity of its time-out.
constexpr int64_t kPollUs = 200000;

// A received command response: the whole unit, plus the id it is looked up by and its arrival
// time.
struct Response {
  uint32_t trans_id;
  Clock::time_point at;
  std::vector<uint8_t> unit;
};

// Reassembly state of one unit type. expected is the index of the last fragment accepted, so the
// next must be expected + 1; total is the sum of the bytes in parts.
struct Slot {
  bool fragmented = false;
  uint16_t expected = 0;
  uint32_t total = 0;
  std::vector<std::vector<uint8_t>> parts;
  vumo_av_frame last{};
  void Reset() {
    expected = 0;
    total = 0;
    parts.clear();
  }
};

// One device connection with its receive thread. Senders hold lock for reading; closing and
// reconnecting take it for writing, since they replace the node and free the keys. References are
// held by the list, the receive thread, a pending th_close and each caller of Acquire or
// AcquirePointer.
struct Channel {
  vumovideo_devkey key;  // first: callbacks read the device id here
  uint8_t device_record[VUMO_POOL_RECORD_SIZE];
  vumo_pool_node* node = nullptr;
  // 1 after an abort that the status callback answered with 0: the receive thread should
  // reconnect. 0 otherwise.
  std::atomic<int> state{0};
  pthread_t thread{};
  // Stays true after the thread has ended by itself, until someone joins it.
  bool has_thread = false;
  // Cleared to make the receive thread leave its loop; also tells Open whether the channel needs
  // setting up.
  std::atomic<bool> active{false};
  std::mutex resp_lock;
  std::condition_variable resp_cv;
  std::deque<Response> responses;
  pthread_rwlock_t lock;
  std::mutex open_lock;    // one opener at a time under the read lock
  std::mutex extend_lock;  // one extend exchange at a time
  Slot slots[4];
  vumo_unit_keys keys{};
  // Set when a video frame could not be sent: frames that are not key frames are refused until a
  // video unit gets through again.
  std::atomic<bool> drop_video{false};
  std::atomic<int> refs{1};  // the list's reference
  bool listed = true;
};

// Process-wide state. lock guards list; the flags and callbacks are atomics and are read without
// it.
struct Core {
  std::mutex lock;
  std::vector<Channel*> list;
  std::atomic<bool> inited{false};
  std::atomic<bool> running{false};
  std::atomic<vumovideo_avdata_callback> av_cb{nullptr};
  std::atomic<vumovideo_connstatus_callback> status_cb{nullptr};
};
Core g_core;

const vumo_avdata_pool_ops kRealPool = {vumovideoconn_pool_conn,    vumovideoconn_pool_find_conn,
                                        vumovideoconn_pool_query_conn, vumovideoconn_pool_send,
                                        vumovideoconn_pool_recv,    vumovideoconn_pool_getqueuecount,
                                        vumovideoconn_pool_close,   vumovideoconn_pool_replace,
                                        vumovideoconn_pool_setuserdata};
std::atomic<const vumo_avdata_pool_ops*> g_ops{&kRealPool};
const vumo_avdata_pool_ops& Ops() { return *g_ops.load(); }

// Key source for the channels' units. It goes through Ops(), so a replaced pool table supplies the
// keys as well.
int QueryConn(const void* device_record, vumo_oqtconn_pub_t* out) {
  vumo_pool_pubrec pub;
  if (Ops().query_conn(device_record, &pub) != 0) return -1;
  memcpy(out, &pub.conn, sizeof *out);
  explicit_bzero(&pub, sizeof pub);
  return 0;
}

// At most max characters of text into dst (zeroed beforehand).
void CopyText(char* dst, const char* text, size_t max) { memcpy(dst, text, strnlen(text, max)); }

// The id takes bytes 0 to 47 and the suffix 49 to 63; bytes 48 and 64 stay zero as terminators.
void DeviceRecord(const vumovideo_devkey* key, uint8_t out[VUMO_POOL_RECORD_SIZE]) {
  memset(out, 0, VUMO_POOL_RECORD_SIZE);
  CopyText(reinterpret_cast<char*>(out), key->device_id, 48);
  CopyText(reinterpret_cast<char*>(out) + 49, key->device_suffix, 15);
}

bool SameKey(const vumovideo_devkey& a, const vumovideo_devkey* b) {
  // The limits equal those of CopyText, so an over-long key still matches the shortened copy in
  // the channel.
  return strncmp(a.device_id, b->device_id, 48) == 0 && strncmp(a.device_suffix, b->device_suffix, 15) == 0;
}

void Release(Channel* c) {
  // fetch_sub returns the count before the decrement, so 1 means that this was the last reference.
  if (c->refs.fetch_sub(1) == 1) {
    pthread_rwlock_destroy(&c->lock);
    delete c;
  }
}

// A referenced channel for the key (Release after use), created when asked.
Channel* Acquire(const vumovideo_devkey* key, bool create) {
  // Search and insertion share one lock hold; otherwise two first sends could list two channels
  // for the same key.
  std::lock_guard<std::mutex> g(g_core.lock);
  for (Channel* c : g_core.list)
    if (SameKey(c->key, key)) {
      // Taken while the list is locked: the list's own reference keeps the channel alive until
      // this one counts.
      c->refs.fetch_add(1);
      return c;
    }
  if (!create) return nullptr;
  Channel* c = new (std::nothrow) Channel;
  if (c == nullptr) return nullptr;
  memset(&c->key, 0, sizeof c->key);
  CopyText(c->key.device_id, key->device_id, 48);
  CopyText(c->key.device_suffix, key->device_suffix, 15);
  DeviceRecord(&c->key, c->device_record);
  // Points into the channel itself, so the keys must not outlive it or be copied to another one.
  c->keys.device_record = c->device_record;
  c->keys.query = QueryConn;
  // Writers first: steady senders must not keep a close out for ever.
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  int rc = pthread_rwlock_init(&c->lock, &attr);
  pthread_rwlockattr_destroy(&attr);
  if (rc != 0) {
    dbg("vumovideodata_allocdev pthread_rwlock_init failed\n");
    // Deleted directly, since Release would destroy a lock that was never initialised.
    delete c;
    return nullptr;
  }
  g_core.list.push_back(c);
  // refs starts at 1 for the list, so a new channel leaves here with 2.
  c->refs.fetch_add(1);
  return c;
}

// The same for a pointer the pool hands back: only while it is listed.
Channel* AcquirePointer(void* p) {
  // p is compared but not dereferenced until it matches, so a pointer to a channel already off the
  // list is simply refused.
  std::lock_guard<std::mutex> g(g_core.lock);
  for (Channel* c : g_core.list)
    if (c == p) {
      c->refs.fetch_add(1);
      return c;
    }
  return nullptr;
}

void FreeSlots(Channel* c) {
  for (Slot& s : c->slots) s.Reset();
}

void* th_handler(void* arg);

// Under the read lock (or the write lock).
int Open(Channel* c) {
  std::lock_guard<std::mutex> g(c->open_lock);
  int32_t code = 0;
  // The pool is asked on every send, even for an active channel, and a failure here fails the
  // send.
  vumo_pool_node* node = Ops().conn(c->device_record, &code);
  if (node == nullptr) {
    dbg("vumovideodata_conn vumovideoconn_pool_conn failed: %d\n", code);
    return code != 0 ? code : -1;
  }
  // Usual case: another send has set the channel up already.
  if (c->active.load()) return 0;
  if (c->has_thread) {
    // The thread that ended after a failed reconnect; it takes no lock now.
    pthread_join(c->thread, nullptr);
    c->has_thread = false;
    if (c->node != nullptr && c->node != node) Ops().close(c->node);
  }
  // Node, state and active are set before the thread starts, because th_handler reads them at
  // once.
  c->node = node;
  c->state.store(0);
  c->active.store(true);
  Ops().setuserdata(node, c);
  FreeSlots(c);
  vumovideomakekey(&c->keys);
  // Counted before the thread exists, as the thread releases it when it ends and could do so at
  // any moment.
  c->refs.fetch_add(1);  // the receive thread's
  if (pthread_create(&c->thread, nullptr, th_handler, c) != 0) {
    dbg("vumovidedata_conn pthread_create failed\n");
    c->active.store(false);
    vumovideo_releasekey(&c->keys);
    // The caller still holds its own reference, so this cannot be the last one and needs no
    // Release.
    c->refs.fetch_sub(1);
    return -1;
  }
  c->has_thread = true;
  return 0;
}

// Stops the receive thread, then releases keys, lists and the connection,
// all under the write lock so no send reopens the channel half way. The
// thread's reconnect step only tries that lock while the channel is active,
// so the join cannot wait on it.
int CloseChannel(Channel* c) {
  // Waits for sends in progress, which hold the lock for reading.
  pthread_rwlock_wrlock(&c->lock);
  // The receive thread gets here when a callback it runs closes its own channel; it would then
  // have to join itself.
  if (c->has_thread && pthread_equal(c->thread, pthread_self())) {
    pthread_rwlock_unlock(&c->lock);
    dbg("vumovideo_close refused on the channel's own receive thread\n");
    return -1;
  }
  // Must come before the join: the receive loop tests it between receives, and Reconnect gives up
  // waiting for the lock once it is false.
  c->active.store(false);
  if (c->has_thread) {
    pthread_join(c->thread, nullptr);
    c->has_thread = false;
    // Keys and slots are used by the receive thread without a lock, so they are released only
    // after the join.
    vumovideo_releasekey(&c->keys);
    FreeSlots(c);
    if (c->node != nullptr) Ops().close(c->node);
    c->node = nullptr;
  }
  // The channel stays as it is in the list, so a later send can open it again.
  pthread_rwlock_unlock(&c->lock);
  return 0;
}

void StoreResponse(Channel* c, const uint8_t* unit, uint32_t length) {
  // This limit also protects vumovideodata_rcvcmdrsp, which copies stored units into an RpcFrame
  // without checking again.
  if (length > VUMO_RPC_FRAME_SIZE) {
    dbg("th_handler device_id: %s response too long[%u]\n", c->key.device_id, length);
    return;
  }
  RpcFrame frame;
  frame.length = int32_t(length);
  memcpy(frame.data, unit, length);
  vumo_rpc_Header header;
  memset(&header, 0, sizeof header);
  if (!vumo_rpc_RpcHeader_decode(&header, &frame)) {
    dbg("th_handler device_id: %s vumo_rpc_RpcHeader_decode failed\n", c->key.device_id);
    return;
  }
  if (header.rpc_type != 2) return;
  std::lock_guard<std::mutex> g(c->resp_lock);
  auto now = Clock::now();
  // Responses are stored in order of arrival, so the oldest is in front. With 64 stored, one is
  // dropped and the new one makes 64 again.
  while (!c->responses.empty() &&
         (c->responses.size() >= kResponsesMax || now - c->responses.front().at > kResponseAge))
    c->responses.pop_front();
  c->responses.push_back(Response{header.trans_id, now, std::vector<uint8_t>(unit, unit + length)});
  // All waiters are woken, since each looks for its own trans_id and the new response may belong
  // to any of them.
  c->resp_cv.notify_all();
}

const char* kSlotNames[4] = {"audio", "video", "extenddata", "pic"};

// Hands a frame to the application on the receive thread. The data belongs to the caller and is
// released after the callback, so the application must copy what it wants to keep.
void Deliver(Channel* c, uint32_t type, vumo_av_frame* f) {
  vumovideo_avdata_callback cb = g_core.av_cb.load();
  if (cb == nullptr) return;
  if (type == 3) {
    vumo_extend_frame e{f->data, f->length};
    cb(&c->key, VUMO_MSG_EXTEND, &e);
  } else {
    // The type goes back to its place in a unit's first word: video, type 2, is passed as
    // 0x40000000.
    cb(&c->key, type << 29, f);
  }
}

// Delivers a single unit directly, or collects fragments numbered from 1 up to count and delivers
// the joined frame with the last. A count of 0 marks an unfragmented unit.
void HandleAv(Channel* c, uint32_t type, const uint8_t* unit, uint32_t length) {
  if (length < VUMO_UNIT_AV_HEADER) return;
  // One slot per type, so an audio unit between two video fragments does not disturb the video
  // frame.
  Slot& s = c->slots[type - 1];
  const char* name = kSlotNames[type - 1];
  uint16_t count = uint16_t(unit[12] | unit[13] << 8);
  uint16_t index = uint16_t(unit[14] | unit[15] << 8);
  // A new start discards whatever an unfinished frame has left in the slot.
  if (index == 0 || index == 1) s.Reset();
  s.fragmented = count != 0;
  vumo_av_frame f;
  if (!s.fragmented) {
    if (vumovideo_decrypt_av_data(&c->keys, unit, length, &f)) {
      Deliver(c, type, &f);
      vumofree(f.data);
    }
    return;
  }
  // After a gap the frame cannot be finished: with 1, 2, 4 arriving, 4 is refused because 3 is
  // needed, and so is 5. Collection resumes with the next index 1, unless the needed fragment
  // still turns up.
  if (index != uint16_t(s.expected + 1)) {
    dbg("th_handler WARNING recv %s seq: [%u] but need [%u]\n", name, unsigned(index), unsigned(s.expected + 1));
    return;
  }
  if (!vumovideo_decrypt_av_data(&c->keys, unit, length, &f)) {
    dbg("handle_vumovideorecv_data %s vumovideo_decrypt_av_data failed\n", name);
    return;
  }
  // Added in 64 bits, since the 32-bit sum could wrap round and pass the limit.
  if (uint64_t(s.total) + f.length > VUMO_VIDEO_FRAME_MAX) {
    // Past the largest frame: drop it and wait for the next start.
    dbg("th_handler %s frame too big, dropped\n", name);
    vumofree(f.data);
    s.Reset();
    return;
  }
  s.parts.emplace_back(f.data, f.data + f.length);
  s.total += f.length;
  s.expected = index;
  // Kept for its header fields only. Its data pointer is freed on the next line, so the data and
  // length must be replaced before the frame is used, as is done for whole.
  s.last = f;
  vumofree(f.data);
  if (index != count) return;
  std::vector<uint8_t> joined;
  joined.reserve(s.total);
  for (auto& p : s.parts) joined.insert(joined.end(), p.begin(), p.end());
  vumo_av_frame whole = s.last;
  whole.length = uint32_t(joined.size());
  // joined owns the bytes and lives until this function returns, which covers the callback.
  whole.data = joined.data();
  s.Reset();
  Deliver(c, type, &whole);
}

void HandleUnit(Channel* c, const uint8_t* unit, uint32_t length) {
  if (length < 4) return;
  // The length in the first word must match the size of the pool's message exactly, so the
  // handlers below can rely on length. Fewer than 4 bytes could not even hold that word.
  uint32_t word_len = vumo_unit_length(unit);
  if (word_len != length) {
    dbg("th_handler device_id: %s recv data not vumo protocol[%d]vs[%d]\n", c->key.device_id, int(word_len),
        int(length));
    return;
  }
  uint32_t type = vumo_unit_type(unit);
  if (type == 0) {
    StoreResponse(c, unit, length);
  } else if (type <= 4) {
    HandleAv(c, type, unit, length);
  } else if (type == 5) {
    vumo_data_block b;
    // Data blocks have no fragment fields and are delivered as they come.
    if (vumovideo_decrypt_vumo_data(&c->keys, unit, length, &b)) {
      vumovideo_avdata_callback cb = g_core.av_cb.load();
      if (cb != nullptr) cb(&c->key, VUMO_MSG_DATA, &b);
      vumofree(b.data);
    }
  } else {
    dbg("th_handler device_id: %s unkown type[%u]\n", c->key.device_id, type);
  }
}

// The reconnect step: true when the channel came back.
bool Reconnect(Channel* c) {
  // The receive thread calls this after each empty receive; without an accepted abort there is
  // nothing to reconnect.
  if (c->state.load() != 1) return false;
  // A close holds the write lock while it joins this thread: give up once
  // the channel goes inactive instead of waiting for the lock.
  while (pthread_rwlock_trywrlock(&c->lock) != 0) {
    if (!c->active.load()) return false;
    usleep(1000);
  }
  if (!c->active.load()) {
    pthread_rwlock_unlock(&c->lock);
    return false;
  }
  // Under the write lock no sender can be using these keys. New ones are made only once the pool
  // has a new connection.
  vumovideo_releasekey(&c->keys);
  FreeSlots(c);
  int32_t code = 0;
  vumo_pool_node* node = Ops().replace(c->node, &code);
  if (node != nullptr) {
    c->node = node;
    // The replacement may be a different node, and the abort callback finds the channel through
    // its user data.
    Ops().setuserdata(node, c);
    dbg("vumovideodata_connreplace vumovideoconn_pool_reconn reconn success\n");
    c->state.store(0);
    vumovideomakekey(&c->keys);
    // Unlocked before the callback, because a callback that sends on this channel needs the same
    // lock for reading.
    pthread_rwlock_unlock(&c->lock);
    vumovideo_connstatus_callback cb = g_core.status_cb.load();
    if (cb != nullptr) cb(&c->key, 3);
    return true;
  }
  dbg("vumovideodata_connreplace vumovideoconn_pool_reconn failed\n");
  // The thread ends; a close still joins it (it stays joinable) and closes
  // the pool node.
  c->active.store(false);
  pthread_rwlock_unlock(&c->lock);
  return false;
}

// Receive loop of one channel. It ends when the module stops, the library stops, or the channel
// goes inactive, and then gives back the reference that Open took for it.
void* th_handler(void* arg) {
  Channel* c = static_cast<Channel*>(arg);
  while (g_core.running.load() && vumo_lib_running() && c->active.load()) {
    int32_t code = 0;
    vumo_pool_msg* m = Ops().recv(c->node, &code);
    if (m == nullptr) {
      // The pause keeps a connection that returns nothing from spinning; after a successful
      // reconnect the next receive follows at once.
      if (!Reconnect(c)) usleep(100000);
      continue;
    }
    HandleUnit(c, m->data, m->length);
    // The message belongs to this loop. Responses and fragments were copied by the handlers, so
    // nothing points into it any more.
    vumofree(m->data);
    vumofree(m);
  }
  Release(c);
  return nullptr;
}

// Closes a channel on a thread of its own, so that the abort callback need not wait for the
// receive thread. It releases the reference taken for it.
void* th_close(void* arg) {
  Channel* c = static_cast<Channel*>(arg);
  dbg("th_close device_id: %s free vumoconn start\n", c->key.device_id);
  CloseChannel(c);
  dbg("th_close device_id: %s free vumoconn success\n", c->key.device_id);
  Release(c);
  return nullptr;
}

// Passes the unit on without freeing anything. After a result of 0 the callers free only the
// record and leave the unit to the pool; after a failure they free both.
int SendUnit(Channel* c, oqt_queue_data_t* q, uint32_t type) {
  vumo_pool_msg m{q->length, q->unit};
  return Ops().send(c->node, type, &m);
}

int SendVideo(Channel* c, const vumo_av_frame* f) {
  // Frames between key frames build on earlier ones, so after a lost frame they are of no use to
  // the receiver until a key frame arrives.
  if (c->drop_video.load() && f->key_frame == 0) {
    dbg("vumovideodata_handlevideodata send_video_drop_status drop p frame\n");
    return -1;
  }
  if (f->length > VUMO_VIDEO_FRAME_MAX) {
    dbg("vumovideodata_handlevideodata too big frame\n");
    return -1;
  }
  if (f->length <= VUMO_VIDEO_FRAGMENT) {
    oqt_queue_data_t* q = lib_vumovideo_packet_create(&c->keys, VUMO_MSG_VIDEO, f->attr1, f->attr2, f->key_frame,
                                                      f->value32, 0, 0, f->data, f->length);
    if (q == nullptr || SendUnit(c, q, VUMO_MSG_VIDEO) != 0) {
      c->drop_video.store(true);
      // q may be null here when building the unit failed; vumo_unit_free accepts that.
      vumo_unit_free(q);
      return -1;
    }
    vumofree(q);
    c->drop_video.store(false);
    return 0;
  }
  // Rounded up: a frame of two and a half fragments needs 3 units.
  uint32_t count = (f->length + VUMO_VIDEO_FRAGMENT - 1) / VUMO_VIDEO_FRAGMENT;
  int room = Ops().getqueuecount(c->node);
  // Checked for the whole frame before its first fragment is sent, so a queue that is too full
  // does not receive the start of a frame that cannot follow.
  if (int64_t(count) > room) {
    c->drop_video.store(true);
    dbg("vumovideodata_handlevideodata send_video_drop_status drop p frame2 [%d vs [%d]]\n", int(count), room);
    return -1;
  }
  for (uint32_t i = 1; i <= count; ++i) {
    uint32_t off = (i - 1) * VUMO_VIDEO_FRAGMENT;
    // Fragments are numbered from 1. All but the last have full size; the last takes what remains.
    uint32_t len = i < count ? VUMO_VIDEO_FRAGMENT : f->length - off;
    oqt_queue_data_t* q = lib_vumovideo_packet_create(&c->keys, VUMO_MSG_VIDEO, f->attr1, f->attr2, f->key_frame,
                                                      f->value32, uint16_t(count), uint16_t(i), f->data + off, len);
    if (q == nullptr) {
      dbg("vumovideodata_handlevideodata lib_vumovideo_packet_create failed\n");
      return -1;
    }
    auto start = Clock::now();
    for (;;) {
      // vumovideodata_deinit clears running without taking the channel lock, which lets a retrying
      // send leave and give up its read lock.
      if (!g_core.running.load()) {
        dbg("vumovideodatacore not running\n");
        vumo_unit_free(q);
        return -1;
      }
      if (c->node == nullptr || !c->active.load()) {
        dbg("vumovideodatacore conn not avaible\n");
        vumo_unit_free(q);
        return -1;
      }
      if (SendUnit(c, q, VUMO_MSG_VIDEO) == 0) break;
      // Bounded: a stuck queue must not hold the read lock for ever.
      if (Clock::now() - start > kFragmentRetryLimit) {
        c->drop_video.store(true);
        vumo_unit_free(q);
        return -1;
      }
      usleep(20000);
    }
    vumofree(q);
    c->drop_video.store(false);
  }
  return 0;
}

int SendBuilt(Channel* c, oqt_queue_data_t* q, uint32_t type) {
  if (q == nullptr) return -1;
  // A result of 0 means the pool keeps the unit, so just the record is freed; otherwise both are.
  int r = SendUnit(c, q, type);
  if (r != 0)
    vumo_unit_free(q);
  else
    vumofree(q);
  return r;
}

}  // namespace

extern "C" {

// Null restores the real pool. Switch before any channel is open, because nodes obtained from one
// table would otherwise be handed to the functions of another.
void vumovideodata_set_pool_ops(const vumo_avdata_pool_ops* ops) { g_ops.store(ops != nullptr ? ops : &kRealPool); }

void vumovideodata_on_abort(void* user_data, vumo_pool_node* node) {
  (void)node;
  // The pool hands back the pointer given to setuserdata; looking it up in the list rejects a
  // channel that close_all has already taken off.
  Channel* c = AcquirePointer(user_data);
  if (c == nullptr) return;
  dbg("vumovideoconn_abort device_id: %s\n", c->key.device_id);
  vumovideo_connstatus_callback cb = g_core.status_cb.load();
  if (cb != nullptr) {
    // The callback's answer decides: 0 lets the receive thread reconnect at its next empty
    // receive, anything else closes the channel. Without a callback neither happens.
    if (cb(&c->key, 2) == 0) {
      c->state.store(1);
    } else {
      pthread_t t;
      // Taken before the thread starts, which may finish and release it before pthread_create even
      // returns.
      c->refs.fetch_add(1);
      if (pthread_create(&t, nullptr, th_close, c) == 0) {
        pthread_detach(t);
      } else {
        dbg("vumovideoconn_abort pthread_create failed\n");
        // The reference from AcquirePointer is still held, so the count cannot reach zero here.
        c->refs.fetch_sub(1);
      }
    }
  }
  Release(c);
}

void vumovideodata_on_replace(void* user_data, vumo_pool_node* node) {
  (void)node;
  Channel* c = AcquirePointer(user_data);
  if (c == nullptr) return;
  dbg("vumovideoconn_replace device_id: %s\n", c->key.device_id);
  Release(c);
}

int vumovideodata_init(void) {
  // A second call changes nothing and still reports success.
  if (g_core.inited.load()) return 0;
  {
    std::lock_guard<std::mutex> g(g_core.lock);
    g_core.list.clear();
  }
  vumovideoconn_pool_setabort_callback(vumovideodata_on_abort);
  vumovideoconn_pool_setreplace_callback(vumovideodata_on_replace);
  g_core.running.store(true);
  g_core.inited.store(true);
  return 0;
}

int vumovideodata_deinit(void) {
  if (!g_core.inited.load()) return 0;
  // Cleared first: sends waiting in a retry loop then give up their read lock, which the closes
  // below need for writing, and receive threads leave their loops.
  g_core.running.store(false);
  vumovideo_close_all();
  g_core.inited.store(false);
  return 0;
}

int vumovideodata_initialised(void) { return g_core.inited.load() ? 1 : 0; }

// What rec->unit points to depends on the type. For type 0 and extend it is a finished unit, sent
// as it is with rec->length. For audio, video and data it is the caller's frame or block record,
// from which the units are built here, and rec->length is not used.
int vumovideodata_send(const vumovideo_devkey* key, uint32_t msg_type, oqt_queue_data_t* rec) {
  if (key == nullptr || rec == nullptr) return 3000;
  if (msg_type == VUMO_MSG_PICTURE) {
    dbg("vumovideodata_send pic_stream in development\n");
    return -1;
  }
  if (msg_type != 0 && msg_type != VUMO_MSG_AUDIO && msg_type != VUMO_MSG_VIDEO && msg_type != VUMO_MSG_EXTEND &&
      msg_type != VUMO_MSG_DATA) {
    dbg("vumovideodata_send undkown msg_type\n");
    return -1;
  }
  Channel* c = Acquire(key, true);
  if (c == nullptr) {
    dbg("vumovideodata_send vumovideodata_gethandle failed\n");
    return -1;
  }
  // Held until the send is done, so that neither a close nor a reconnect can free the keys or
  // change the node meanwhile. Several senders may hold it together.
  pthread_rwlock_rdlock(&c->lock);
  int r = -1;
  if (!g_core.running.load()) {
    dbg("vumovideodata_send vumovideodatacore seem not running\n");
  } else if ((r = Open(c)) != 0) {
    dbg("vumovideodata_send vumovideodata_conn failed: %d\n", r);
  } else if (msg_type == 0 || msg_type == VUMO_MSG_EXTEND) {
    // On success the pool keeps rec->unit and the caller frees only rec; on failure both stay with
    // the caller.
    vumo_pool_msg m{rec->length, rec->unit};
    r = Ops().send(c->node, msg_type, &m);
  } else if (msg_type == VUMO_MSG_VIDEO) {
    r = SendVideo(c, reinterpret_cast<const vumo_av_frame*>(rec->unit));
  } else if (msg_type == VUMO_MSG_AUDIO) {
    r = SendBuilt(c, vumo_unit_audio_create(&c->keys, reinterpret_cast<const vumo_av_frame*>(rec->unit)),
                  VUMO_MSG_AUDIO);
  } else {
    r = SendBuilt(c, vumo_unit_data_create(&c->keys, reinterpret_cast<const vumo_data_block*>(rec->unit)),
                  VUMO_MSG_DATA);
  }
  pthread_rwlock_unlock(&c->lock);
  Release(c);
  return r;
}

int vumovideodata_rcvcmdrsp(const vumovideo_devkey* key, uint32_t trans_id, RpcFrame* out, int64_t timeout_us) {
  if (key == nullptr || out == nullptr) return 3000;
  // A look-up must not create a channel: one that was never opened cannot have responses.
  Channel* c = Acquire(key, false);
  if (c == nullptr) {
    dbg("vumovideodata_rcvcmdrsp handle failed\n");
    return -1;
  }
  int r = 3001;
  std::unique_lock<std::mutex> g(c->resp_lock);
  // Each wake-up uses up one poll, whether by a new response or by time-out: 5000000 microseconds
  // give 25 polls. A time-out below 200000 gives none, and the call returns 3001 without
  // searching.
  for (int64_t polls = timeout_us / kPollUs; polls > 0 && g_core.running.load() && c->active.load(); --polls) {
    for (auto it = c->responses.begin(); it != c->responses.end(); ++it) {
      if (it->trans_id != trans_id) continue;
      out->length = int32_t(it->unit.size());
      memcpy(out->data, it->unit.data(), it->unit.size());
      // Removed once handed out, so a response reaches a single caller.
      c->responses.erase(it);
      r = 0;
      break;
    }
    if (r == 0) break;
    // Waiting releases resp_lock, which the receive thread needs to store the response.
    c->resp_cv.wait_for(g, std::chrono::microseconds(kPollUs));
  }
  g.unlock();
  Release(c);
  return r;
}

int vumovideodata_response_count(const vumovideo_devkey* key) {
  Channel* c = Acquire(key, false);
  if (c == nullptr) return -1;
  int n;
  {
    std::lock_guard<std::mutex> g(c->resp_lock);
    n = int(c->responses.size());
  }
  Release(c);
  return n;
}

int vumovideo_data_send(const vumovideo_devkey* key, uint32_t msg_type, const void* record) {
  if (key == nullptr) return 3000;
  if (record == nullptr) {
    dbg("vumovideo_data_send data invalid\n");
    return 3000;
  }
  // Wraps the caller's record for vumovideodata_send. The const is cast away only for the field's
  // type: audio, video and data records are merely read.
  oqt_queue_data_t rec{0, const_cast<uint8_t*>(static_cast<const uint8_t*>(record))};
  switch (msg_type) {
    case VUMO_MSG_AUDIO:
      dbg("vumovideo_data_auido suc\n");
      return vumovideodata_send(key, msg_type, &rec);
    case VUMO_MSG_VIDEO:
      dbg("vumovideo_data_video suc\n");
      return vumovideodata_send(key, msg_type, &rec);
    case VUMO_MSG_DATA:
      return vumovideodata_send(key, msg_type, &rec);
    case VUMO_MSG_PICTURE:
      dbg("vumovideodata_send pic_stream in development\n");
      return -1;
    case VUMO_MSG_EXTEND:
      // Extend leaves the switch because it is an exchange: the code below sends the request and
      // waits for the device's answer.
      break;
    default:
      dbg("vumovideodata_send undkown msg_type\n");
      return -1;
  }
  const auto* e = static_cast<const vumo_extend_data*>(record);
  Channel* c = Acquire(key, true);
  if (c == nullptr) return -1;
  int r;
  {
    // One exchange at a time, and no stale answer taken for this one.
    std::lock_guard<std::mutex> serial(c->extend_lock);
    {
      std::lock_guard<std::mutex> g(c->resp_lock);
      for (auto it = c->responses.begin(); it != c->responses.end();)
        it = it->trans_id == VUMO_EXTEND_TRANS_ID ? c->responses.erase(it) : it + 1;
    }
    oqt_queue_data_t* q = vumo_unit_extend_create(uint8_t(e->kind), e->data, e->length);
    if (q == nullptr) {
      r = -1;
    } else if ((r = vumovideodata_send(key, VUMO_MSG_EXTEND, q)) != 0) {
      // A refused unit was not taken by the pool, so record and unit are both released.
      vumo_unit_free(q);
    } else {
      vumofree(q);
      RpcFrame* frame = static_cast<RpcFrame*>(vumocalloc(1, sizeof(RpcFrame)));
      vumo_rpc_Header* header = static_cast<vumo_rpc_Header*>(vumocalloc(1, sizeof(vumo_rpc_Header)));
      if (frame == nullptr || header == nullptr) {
        // The result is -1 for a local failure, 3001 when no answer came in time, the device's own
        // code when that is not 0, and 0 otherwise.
        r = -1;
      } else if ((r = vumovideodata_rcvcmdrsp(key, VUMO_EXTEND_TRANS_ID, frame, 5000000)) == 0) {
        if (!vumo_rpc_RpcHeader_decode(header, frame)) {
          dbg("vumo_data_extend vumo_rpc_RpcHeader_decode failed\n");
          r = -1;
        } else if (header->code != 0) {
          dbg("vumovideo_data_extend code :%u\n", header->code);
          r = int(header->code);
        }
      }
      vumofree(frame);
      vumofree(header);
    }
  }
  Release(c);
  return r;
}

int vumovideo_close(const vumovideo_devkey* key) {
  if (key == nullptr) return 3000;
  // The channel remains listed after the close; the Release below drops just the reference taken
  // here.
  Channel* c = Acquire(key, true);
  if (c == nullptr) {
    dbg("vumovideo_close vumovideodata_gethandle failed\n");
    return -1;
  }
  int r = CloseChannel(c);
  Release(c);
  return r;
}

int vumovideo_close_all(void) {
  std::vector<Channel*> taken;
  {
    std::lock_guard<std::mutex> g(g_core.lock);
    // Once swapped out, the channels can no longer be found by Acquire or by a pool callback, and
    // this function owns the list's references.
    taken.swap(g_core.list);
  }
  // Closed outside the core lock: the abort handler takes it.
  for (Channel* c : taken) {
    CloseChannel(c);
    // Gives back the list's reference; the channel is deleted when its other holders have released
    // theirs.
    Release(c);
  }
  return 0;
}

int vumovideo_conn_status(const vumovideo_devkey* key) {
  if (key == nullptr) return -1;
  uint8_t record[VUMO_POOL_RECORD_SIZE];
  DeviceRecord(key, record);
  int32_t code = 0;
  // Asks the pool directly by device record, so a status query creates no channel.
  return Ops().find_conn(record, &code) != nullptr ? 0 : -1;
}

int vumovideo_getconninfo(const vumovideo_devkey* key, vumovideo_conninfo* out) {
  if (key == nullptr) {
    dbg("vumovideo_getconninfo device invalid\n");
    return 3000;
  }
  if (out == nullptr) {
    dbg("vumovideo_getconninfo conn_info invalid\n");
    return 3000;
  }
  memset(out, 0, sizeof *out);
  uint8_t record[VUMO_POOL_RECORD_SIZE];
  DeviceRecord(key, record);
  vumo_pool_pubrec pub;
  int r = Ops().query_conn(record, &pub);
  if (r != 0) return r;
  memcpy(out->bytes, reinterpret_cast<const uint8_t*>(&pub) + VUMO_POOL_CONNINFO_OFFSET, sizeof out->bytes);
  // The pool record also contains the connection's security key, so the stack copy is wiped.
  explicit_bzero(&pub, sizeof pub);
  return 0;
}

// Returns the callback just set, not the previous one. Null switches delivery off; received frames
// are then decoded and dropped.
vumovideo_avdata_callback vumovideo_setavdatacallback(vumovideo_avdata_callback callback) {
  g_core.av_cb.store(callback);
  return callback;
}

// Also returns the new callback. With null, an abort neither reconnects nor closes the channel.
vumovideo_connstatus_callback vumovideo_setconnstatus_callback(vumovideo_connstatus_callback callback) {
  g_core.status_cb.store(callback);
  return callback;
}

}  // extern "C"
