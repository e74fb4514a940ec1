// The connection pool: nodes per device, the choice of connection, the
// per-connection heartbeat, reader and writer threads and the management
// thread that offers better connections.
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "msg_queue.h"
#include "platform/clock.h"
#include "vumo_conn.h"
#include "vumo_digest.h"
#include "vumo_infopool.h"
#include "vumo_os.h"
#include "vumo_pool.h"
#include "vumo_rpc.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"
#include "vumo_srvdir.h"
#include "vumo_srvport.h"
#include "vumorudp.h"

// Keeps a ring of nodes, one per device key, each owning a connection, six queues and three
// threads. vumovideoconn_pool_conn makes a node, Choose picks its connection and Install starts
// the threads: the reader fills recv_q, the heartbeat thread posts to cmd_q, and the writer
// empties the command, audio, video and data queues. When a connection breaks, ReportAbort calls
// the abort callback, and th_conn_mgmt may later offer a replacement. g_lock guards the ring, the
// node lock changes of connection, pub_lock the public record; where g_lock and a node lock are
// both taken, g_lock comes first.
struct vumo_pool_node {
  vumo_pool_node* next = nullptr;
  vumo_pool_node* prev = nullptr;
  std::atomic<int32_t> kind{0};
  // Device id text in the first 49 bytes, then 16 more bytes (see MakeKey). Byte 48 is zero, so
  // the key also serves as the id string for the connect calls.
  char key[VUMO_POOL_KEY_SIZE] = {};
  uint8_t record[VUMO_POOL_RECORD_SIZE] = {};
  vumo_thread_t* hb_thread = nullptr;
  vumo_thread_t* reader = nullptr;
  vumo_thread_t* writer = nullptr;
  // Set only after all three threads have started; a start that fails half-way is undone by
  // StartThreads itself.
  std::atomic<uint8_t> threads_started{0};
  // Lets one connection report its abort at most once; Install clears it for the next one. The
  // management thread examines only nodes where it is set.
  std::atomic<uint8_t> abort_reported{0};
  std::atomic<uint8_t> stopping{0};  // the threads are being joined: no abort report
  std::atomic<vumo_oqtconn_adv_t*> conn{nullptr};
  msg_queue_t recv_q{}, cmd_q{}, audio_q{}, spare_q{}, data_q{}, video_q{};
  // The queues outlive a connection: vumovideoconn_pool_replace keeps them, so messages still
  // waiting go out over the new one.
  uint8_t queues_created = 0;
  pthread_mutex_t lock;
  std::atomic<void*> user_data{nullptr};
  std::mutex pub_lock;  // the public record: written by the threads, copied by query
  vumo_pool_pubrec pub{};
  std::atomic<uint8_t> running{0};
  // Answers counted since Install; only the reader touches it while the threads run, so it needs
  // no atomic.
  int32_t hb_answers = 0;
  int32_t hb_outstanding = 0;  // atomic adds
  std::atomic<int64_t> last_hb{0};
  int32_t hb_interval = 4;
  // Set by the first heartbeat answer whose version compares above 0.0.1; from then on the reader
  // queues kAck messages.
  std::atomic<uint8_t> flow_ack{0};
  int32_t unit_counter = 0;
};

namespace {

constexpr char kVersion[] = "0.1.2";
constexpr uint32_t kAttemptUs = 3000000;

// Gates the entry points, while g_running is what the threads poll. Deinit clears g_running first,
// so that the threads end while the ring still exists.
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_running{false};
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
vumo_pool_node g_head_storage;  // list head: next/prev only
// An empty ring is the head linked to itself, so linking and unlinking need no null checks.
vumo_pool_node* g_head = nullptr;
vumo_thread_t* g_mgmt = nullptr;
std::atomic<vumovideoconn_pool_cb> g_abort_cb{nullptr};
std::atomic<vumovideoconn_pool_cb> g_replace_cb{nullptr};
std::atomic<uint32_t> g_mgmt_unit_us{3000000};
std::atomic<uint64_t> g_mgmt_passes{0};

// Pointers to members let creation and destruction walk one table, so both cover the same queues
// in the same order.
struct QueueSpec {
  msg_queue_t vumo_pool_node::*q;
  int depth;
};
const QueueSpec kQueues[] = {{&vumo_pool_node::recv_q, 4096}, {&vumo_pool_node::cmd_q, 128},
                             {&vumo_pool_node::audio_q, 256}, {&vumo_pool_node::spare_q, 128},
                             {&vumo_pool_node::data_q, 2048}, {&vumo_pool_node::video_q, 2048}};

// The result is zero-terminated whatever the length of src: with size 49 at most 48 characters are
// copied. size must be at least 1, or size - 1 wraps.
void CopyText(char* dst, size_t size, const char* src) {
  memset(dst, 0, size);
  memcpy(dst, src, strnlen(src, size - 1));
}

int64_t NowSeconds() { return static_cast<int64_t>(platform::NowMs() / 1000); }

// Needs at least 65 readable bytes in record. The zero at offset 48 ends the id even when the
// record fills all 49 bytes. Keys are compared with memcmp, so bytes behind an earlier terminator
// count too: the same id with different padding gives a different key.
void MakeKey(const void* record, char* key) {
  memset(key, 0, VUMO_POOL_KEY_SIZE);
  const auto* r = static_cast<const uint8_t*>(record);
  memcpy(key, r, 49);
  key[48] = '\0';
  memcpy(key + 49, r + 49, 16);
}

// False as soon as either the whole pool or this node stops. The thread loops must keep testing
// it, since a join waits until they notice.
bool Running(const vumo_pool_node* n) { return g_running.load() && n->running.load() != 0; }

// The callback runs on one of the node's own threads with the node lock held. It must therefore
// leave closing or replacing to another thread: both join this one, and replacing also takes the
// lock.
void ReportAbort(vumo_pool_node* n) {
  if (n->abort_reported.load() != 0) return;
  // The node lock may be held by a replacement that is joining this thread.
  while (pthread_mutex_trylock(&n->lock) != 0) {
    // The thread that set stopping is waiting in a join for this one and may hold the lock, so
    // trying on would block both.
    if (n->stopping.load() != 0) return;
    vumousleep(1000);
  }
  // Two threads can pass the first check together, for instance when reader and writer see the
  // same break; the second check, under the lock, leaves one report.
  if (n->abort_reported.load() == 0) {
    n->abort_reported.store(1);
    vumovideoconn_pool_cb cb = g_abort_cb.load();
    if (cb != nullptr) cb(n->user_data.load(), n);
  }
  pthread_mutex_unlock(&n->lock);
}

// Messages own their heap data, so the queue is drained and each payload freed before the queue
// itself goes. The node's threads must be joined by then, as they use the same slots.
void FreeQueue(msg_queue_t* q) {
  void* slot;
  while ((slot = msg_queue_try_recv(q)) != nullptr) {
    auto* m = static_cast<vumo_pool_msg*>(slot);
    vumofree(m->data);
    msg_queue_free(q, slot);
  }
  msg_queue_destroy(q);
}

void DestroyQueues(vumo_pool_node* n) {
  if (n->queues_created == 0) return;
  for (const QueueSpec& s : kQueues) FreeQueue(&(n->*s.q));
  n->queues_created = 0;
}

bool CreateQueues(vumo_pool_node* n) {
  if (n->queues_created != 0) return true;
  size_t made = 0;
  for (const QueueSpec& s : kQueues) {
    if (msg_queue_init(&(n->*s.q), static_cast<int>(sizeof(vumo_pool_msg)), s.depth) != 0) break;
    ++made;
  }
  if (made == sizeof kQueues / sizeof kQueues[0]) {
    n->queues_created = 1;
    return true;
  }
  // Only the queues made so far are undone: if the fourth fails, made is 3 and indexes 0 to 2 are
  // destroyed. Nothing has been posted yet, so no payload needs freeing.
  for (size_t i = 0; i < made; ++i) msg_queue_destroy(&(n->*kQueues[i].q));
  return false;
}

// Takes a slot without waiting and posts a heap copy of the bytes.
bool PostCopy(msg_queue_t* q, const uint8_t* data, uint32_t len) {
  // Not waiting keeps the reader from stalling on a full queue; the caller gets false and the
  // bytes are not queued. On success whoever takes the message from the queue must free the copy.
  void* slot = msg_queue_try_alloc(q);
  if (slot == nullptr) return false;
  auto* bytes = static_cast<uint8_t*>(vumomalloc(len));
  if (bytes == nullptr) {
    msg_queue_free(q, slot);
    return false;
  }
  memcpy(bytes, data, len);
  auto* m = static_cast<vumo_pool_msg*>(slot);
  m->length = len;
  m->data = bytes;
  msg_queue_post(q, slot);
  return true;
}

// ---- heartbeat --------------------------------------------------------------

void* th_vumooqt_conn_hb(void* p) {
  auto* n = static_cast<vumo_pool_node*>(p);
  // Bytes received per pass for up to 20 passes of roughly 300 ms each, so a full ring spans about
  // 6 seconds.
  uint64_t ring[20] = {};
  int pass = 0;
  bool full = false;
  vumo_oqtconn_adv_t* c = n->conn.load();
  while (Running(n)) {
    const int64_t now = NowSeconds();
    {
      std::lock_guard<std::mutex> g(n->pub_lock);
      ring[full ? pass % 20 : pass] = n->pub.interval_bytes;
      n->pub.interval_bytes = 0;
      uint64_t sum = 0;
      if (full) {
        for (uint64_t v : ring) sum += v;
        // Twenty passes of 0.3 s make 6 s, so this is bytes per second: 600000 bytes in the ring
        // give 100000.
        n->pub.rate = static_cast<uint32_t>(sum / 6);
      } else if (pass > 0) {
        for (int i = 0; i < pass; ++i) sum += ring[i];
        // Until the ring is full, pass slots cover pass * 0.3 s. Two slots of 3000 bytes give 6000
        // * 10 / 6 = 10000 bytes per second. The slot just written is left out until the next
        // pass.
        n->pub.rate = static_cast<uint32_t>(sum * 10 / (3 * static_cast<uint64_t>(pass)));
      } else {
        n->pub.rate = 0;
      }
    }
    const bool first = pass == 0 && !full;
    ++pass;
    if (pass == 20) full = true;
    if (pass == 100) {
      memset(ring, 0, sizeof ring);
      pass = 0;
    }
    if (first) continue;
    if (now - n->last_hb.load() < n->hb_interval) {
      vumousleep(300000);
      continue;
    }
    // The add returns the count before it, so nine heartbeats may be unanswered; the tenth attempt
    // sees 9 and gives the connection up. At one every 4 seconds that is about 36 seconds after
    // the first.
    if (vumo_atomic_add(&n->hb_outstanding, 1) > 8) {
      dbg("th_vumooqt_conn_hb %s heartbeats without answer\n", c->device_id);
      n->running.store(0);
      __atomic_store_n(&n->hb_outstanding, 0, __ATOMIC_SEQ_CST);
      ReportAbort(n);
      return nullptr;
    }
    RpcBody body{};
    RpcFrame frame{};
    vumovideo_userinfo u = vumo_lib_userinfo();
    const int32_t mode = c->pub.conn_mode;
    const int32_t proto = (mode == VUMO_CONN_MODE_P2P_LOCAL || mode == VUMO_CONN_MODE_P2P_OUTSIDE) && c->rudp != nullptr
                              ? vumorudp_get_protocol_type(c->rudp)
                              : -1;
    const int64_t tick = static_cast<int64_t>(platform::Tick32());
    if (!DevOqtHb_RpcRequest_encode(&body, tick, static_cast<uint32_t>(mode), u.user_id, &proto) ||
        !vumo_rpc_RpcHeader_encode(&frame, kVersion, "DevOqtHb", 1, 0, "", &body, vumo_gettransid(),
                                   static_cast<uint32_t>(vumo_lib_encrypt_flag())) ||
        !PostCopy(&n->cmd_q, frame.data, static_cast<uint32_t>(frame.length)))
      continue;
    n->last_hb.store(now);
    vumousleep(300000);
  }
  return nullptr;
}

// ---- reader -----------------------------------------------------------------

// Reads exactly len bytes from a TCP connection: true, or false when it broke
// (or stopped: *stopped).
bool ReadExact(vumo_pool_node* n, vumo_oqtconn_adv_t* c, uint8_t* buf, uint32_t len, bool* stopped) {
  // A stream may deliver a unit in pieces, so this collects until len bytes are there. A len of 0
  // succeeds at once, which happens for a unit that is a bare header.
  uint32_t got = 0;
  while (got < len) {
    if (!Running(n)) {
      *stopped = true;
      return false;
    }
    // The bounded wait brings the loop back to the Running test while the peer is silent, so a
    // join does not hang on an idle connection.
    uint32_t wait = 500000;
    int r = lib_vumooqtconn_select(c, &wait);
    if (r < 0) return false;
    if (r == 0) continue;
    int k = lib_vumooqtconn_recv(c, buf + got, static_cast<int>(len - got));
    if (k <= 0) return false;
    got += static_cast<uint32_t>(k);
  }
  return true;
}

// Runs on the reader thread. An answer that does not decode leaves hb_outstanding alone, so a peer
// that sends only such answers still runs into the heartbeat limit.
void HeartbeatAnswer(vumo_pool_node* n, const vumo_rpc_Header& header, const RpcBody& body) {
  if (n->flow_ack.load() == 0 && strcmp(header.version, "0.0.1") > 0) n->flow_ack.store(1);
  DevOqtHb_RpcResponse rsp{};
  if (!DevOqtHb_RpcResponse_decode(&rsp, &body)) {
    dbg("th_vumooqt_conn_read DevOqtHb answer does not decode\n");
    return;
  }
  vumo_atomic_add(&n->hb_outstanding, -1);
  const int64_t now = static_cast<int64_t>(platform::Tick32());
  // Half the time since the tick carried in the answer: 5120 now and 5000 in the answer give 60.
  const uint32_t latency = static_cast<uint32_t>((now - rsp.tick) / 2);
  std::lock_guard<std::mutex> g(n->pub_lock);
  // The first three answers count as they are; later ones are averaged with the last value, so 60
  // followed by a measured 40 gives 50 and single outliers are damped.
  n->pub.latency = n->hb_answers < 3 ? latency : (n->pub.latency + latency) / 2;
  n->pub.latency_history[n->hb_answers % 3] = n->pub.latency;
  ++n->hb_answers;
  n->pub.hb_number = rsp.has_hb_value2 ? rsp.hb_value2 : 0;
  if (rsp.has_hb_value3) n->pub.hb_option = rsp.hb_value3;
  // The peer's count is cut to 12 before it drives the loop below, so that it cannot run past the
  // user arrays of the public record.
  const uint32_t count = rsp.user_ids_count > 12 ? 12 : rsp.user_ids_count;
  n->pub.user_count = count;
  memset(n->pub.user_ids, 0, sizeof n->pub.user_ids);
  for (uint32_t i = 0; i < count; ++i) CopyText(n->pub.user_ids[i], 60, rsp.user_ids[i]);
  if (rsp.has_user_flags) {
    memset(n->pub.user_flags, 0, sizeof n->pub.user_flags);
    memcpy(n->pub.user_flags, rsp.user_flags.bytes, rsp.user_flags.size > 12 ? 12 : rsp.user_flags.size);
  }
}

// Takes one unit per round, counts its bytes, then sorts it: heartbeat answers are consumed here,
// other units go to recv_q. An RPC unit that is too large or does not decode is dropped without
// ending the connection; only transport errors and a TCP length out of range set broke.
void* th_vumooqt_conn_read(void* p) {
  auto* n = static_cast<vumo_pool_node*>(p);
  vumo_oqtconn_adv_t* c = n->conn.load();
  auto* buf = static_cast<uint8_t*>(vumomalloc(VUMO_POOL_READ_BUFFER));
  if (buf == nullptr) return nullptr;
  static const uint8_t kAck[5] = {0, 0, 0, 5, '.'};
  bool broke = false;
  while (Running(n)) {
    uint32_t received = 0;
    // One RUDP receive is taken as one whole unit, while the TCP stream has to be cut into units
    // by the length in their first four bytes.
    if (c->kind == VUMO_OQTCONN_KIND_RUDP) {
      int r = lib_vumooqtconn_recv(c, buf, VUMO_POOL_READ_BUFFER);
      if (r == -1 || r == -2) {
        dbg("th_vumooqt_conn_read:[%s] lib_vumooqtconn_recv failed..ret:%d\n", c->device_id, r);
        broke = true;
        break;
      }
      // Other negative results do not count as a break: the loop waits a millisecond and asks
      // again.
      if (r < 0) {
        vumousleep(1000);
        continue;
      }
      received = static_cast<uint32_t>(r);
    } else {
      uint32_t wait = 500000;
      int r = lib_vumooqtconn_select(c, &wait);
      if (r < 0) {
        broke = true;
        break;
      }
      if (r == 0) continue;
      bool stopped = false;
      if (!ReadExact(n, c, buf, 4, &stopped)) {
        // A stop during the read is not a break, so it must not lead to an abort report.
        broke = !stopped;
        break;
      }
      // The low 29 bits are the length including these four bytes, the top three the type. The
      // bytes 60 00 00 10 in hex give type 3 and length 16, so 12 more bytes follow.
      const uint32_t len = (static_cast<uint32_t>(buf[0]) << 24 | static_cast<uint32_t>(buf[1]) << 16 |
                            static_cast<uint32_t>(buf[2]) << 8 | buf[3]) & 0x1FFFFFFFu;
      // The peer's length bounds what we read into the buffer.
      if (len < 4 || len > VUMO_POOL_READ_BUFFER) {
        // After a bad length the start of the next unit cannot be found in a stream, so the
        // connection is given up.
        dbg("th_vumooqt_conn_read:[%s] unit length %u out of bounds\n", c->device_id, len);
        broke = true;
        break;
      }
      if (!ReadExact(n, c, buf + 4, len - 4, &stopped)) {
        broke = !stopped;
        break;
      }
      received = len;
    }
    {
      std::lock_guard<std::mutex> g(n->pub_lock);
      n->pub.total_bytes += received;
      n->pub.interval_bytes += received;
    }
    // Only the RUDP path can arrive here with less than a header; the TCP path has checked the
    // length already.
    if (received < 4) continue;
    const uint32_t word = static_cast<uint32_t>(buf[0]) << 24 | static_cast<uint32_t>(buf[1]) << 16 |
                          static_cast<uint32_t>(buf[2]) << 8 | buf[3];
    const uint32_t type = word >> 29;
    if ((word & 0x1FFFFFFFu) != received) {
      dbg("th_vumooqt_conn_read:[%s] unit length %u but %u received\n", c->device_id, word & 0x1FFFFFFFu, received);
      continue;
    }
    ++n->unit_counter;
    // Once flow_ack is set, a unit of non-zero type adds two to the counter and an RPC unit one.
    // Ten units of the first sort take it from 0 to 20 and queue one kAck.
    if (type != 0 && n->flow_ack.load() != 0) {
      ++n->unit_counter;
      if (n->unit_counter >= 20) {
        n->unit_counter = 0;
        PostCopy(&n->cmd_q, kAck, sizeof kAck);
      }
    }
    if (type != 0) {
      if (!PostCopy(&n->recv_q, buf, received)) dbg("th_vumooqt_conn_read:[%s] receive queue full\n", c->device_id);
      continue;
    }
    // One frame and header per reader thread, kept off its stack and reused for each RPC unit,
    // which is why the header is reset before decoding.
    static thread_local RpcFrame frame;
    static thread_local vumo_rpc_Header header;
    // Must come before the memcpy: so far the unit was held against the read buffer, not against
    // the frame.
    if (received > VUMO_RPC_FRAME_SIZE) continue;
    frame.length = static_cast<int32_t>(received);
    memcpy(frame.data, buf, received);
    header = vumo_rpc_Header{};
    if (!vumo_rpc_RpcHeader_decode(&header, &frame)) continue;
    RpcBody body{};
    if (!vumo_rpcBody_v1_decrypt(&header, &body)) continue;
    if (header.rpc_type == 2 && strcmp(header.method, "DevOqtHb") == 0) {
      HeartbeatAnswer(n, header, body);
      continue;
    }
    // What is posted is the unit as it was received, not the decoded body, so whoever takes it
    // from recv_q has to decode it again.
    PostCopy(&n->recv_q, buf, received);
  }
  if (broke) {
    n->running.store(0);
    ReportAbort(n);
  }
  vumofree(buf);
  return nullptr;
}

// ---- writer -----------------------------------------------------------------

// Sends one message of the queue: 1 sent, 0 none waiting, -1 the connection broke.
int SendOne(vumo_pool_node* n, vumo_oqtconn_adv_t* c, msg_queue_t* q, int type) {
  // The slot and its payload are released on each way out, sent or not, so a message is not tried
  // again after a failure.
  void* slot = msg_queue_try_recv(q);
  if (slot == nullptr) return 0;
  auto* m = static_cast<vumo_pool_msg*>(slot);
  for (;;) {
    int r = lib_vumooqtconn_send(c, m->data, static_cast<int>(m->length), type);
    if (r == 0) break;
    if (r == -2 && Running(n)) {
      vumousleep(1000);
      continue;
    }
    dbg("th_vumooqt_conn_write:[%s]  lib_vumooqtconn_send failed need sendlen:%u\n", c->device_id, m->length);
    vumofree(m->data);
    msg_queue_free(q, slot);
    // A stop is answered with 0, not -1, so that the writer does not take it for a broken
    // connection.
    return r == -2 ? 0 : -1;
  }
  vumofree(m->data);
  msg_queue_free(q, slot);
  return 1;
}

// Commands go first: after each one sent cmd_q is asked again, and the other queues get a turn
// only when it is empty. Among those, audio comes before video and video before data, each reached
// once the one before it is empty.
void* th_vumooqt_conn_write(void* p) {
  auto* n = static_cast<vumo_pool_node*>(p);
  vumo_oqtconn_adv_t* c = n->conn.load();
  // Kept across rounds, so five audio messages now and two later also reach the limit of 7.
  int audio = 0, video = 0, data = 0;
  bool broke = false;
  while (Running(n) && !broke) {
    int r = SendOne(n, c, &n->cmd_q, 1);
    if (r < 0) broke = true;
    if (r != 0) continue;
    bool restart = false;
    struct Lane {
      msg_queue_t* q;
      int type;
      int* count;
      int limit;
    } lanes[3] = {{&n->audio_q, 2, &audio, 7}, {&n->video_q, 3, &video, 12}, {&n->data_q, 3, &data, 7}};
    for (Lane& l : lanes) {
      while (Running(n)) {
        r = SendOne(n, c, l.q, l.type);
        if (r < 0) {
          broke = true;
          break;
        }
        if (r == 0) break;
        // At the limit the writer goes back to cmd_q, so a long run of media cannot hold up a
        // command: at most 12 video messages go out before commands are looked at again.
        if (++*l.count >= l.limit) {
          *l.count = 0;
          restart = true;
          break;
        }
      }
      if (broke || restart) break;
    }
    if (broke || restart) continue;
    // While the node runs, this is reached only after all four queues were found empty; a message
    // posted now may wait about 10 ms.
    vumousleep(10000);
  }
  if (broke) {
    n->running.store(0);
    ReportAbort(n);
  }
  return nullptr;
}

// ---- nodes ------------------------------------------------------------------

void StopThreads(vumo_pool_node* n) {
  // stopping goes up before the joins so that a thread waiting in ReportAbort for the node lock
  // gives up. Null handles are skipped, which lets StartThreads use this after a partial start.
  // The caller must not be one of the three threads.
  n->stopping.store(1);
  n->running.store(0);
  if (n->hb_thread != nullptr) vumo_thread_join(n->hb_thread);
  if (n->writer != nullptr) vumo_thread_join(n->writer);
  if (n->reader != nullptr) vumo_thread_join(n->reader);
  n->hb_thread = n->writer = n->reader = nullptr;
  n->threads_started.store(0);
  n->stopping.store(0);
}

// conn and the queues must be in place, since each thread reads conn once at its start. On 5008 no
// thread is left running.
int StartThreads(vumo_pool_node* n) {
  n->hb_thread = vumo_thread_create(nullptr, nullptr, th_vumooqt_conn_hb, n);
  if (n->hb_thread == nullptr) return 5008;
  n->writer = vumo_thread_create(nullptr, nullptr, th_vumooqt_conn_write, n);
  if (n->writer == nullptr) {
    StopThreads(n);
    return 5008;
  }
  n->reader = vumo_thread_create(nullptr, nullptr, th_vumooqt_conn_read, n);
  if (n->reader == nullptr) {
    StopThreads(n);
    return 5008;
  }
  return 0;
}

// Needs g_lock and a node that is in the ring, where both links are set.
void Unlink(vumo_pool_node* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
  n->next = n->prev = nullptr;
}

// The node must be out of the ring already, so that no lookup can find it. The threads are joined
// first because they use the queues and the connection until they return.
void DestroyNode(vumo_pool_node* n) {
  n->running.store(0);
  if (n->threads_started.load() != 0) StopThreads(n);
  DestroyQueues(n);
  vumo_oqtconn_adv_t* c = n->conn.exchange(nullptr);
  if (c != nullptr) vumooqtcloseconn(c);
  pthread_mutex_destroy(&n->lock);
  delete n;
}

// The first node with the key that has a connection; the pool lock held.
vumo_pool_node* FindLocked(const char* key, int32_t* code) {
  // The search ends at the first match even when it has no connection, since the ring holds one
  // node per key: vumovideoconn_pool_conn adds a node only after removing those that match.
  for (vumo_pool_node* n = g_head->next; n != g_head; n = n->next) {
    if (memcmp(n->key, key, VUMO_POOL_KEY_SIZE) != 0) continue;
    if (n->conn.load() != nullptr) {
      *code = 0;
      return n;
    }
    break;
  }
  *code = 5013;
  return nullptr;
}

void DeviceListEntry(const char* device_id) {
  vumovideo_devicerecord rec{};
  CopyText(rec.device_id, 49, device_id);
  vumovideo_setdevicelist(1, &rec);
}

// Makes up to five requests, moving to another server port after each failure, and stores the port
// that worked for later calls. Only the first help entry is used.
bool RelayFromConnHelp(const vumovideo_userinfo& u, const char* device_id, vumovideo_relayinfo* relay,
                       int32_t* code) {
  char ids[1][49] = {};
  CopyText(ids[0], 49, device_id);
  uint16_t port = vumo_lib_srv_port();
  for (int i = 0; i < 5; ++i) {
    GetConnHelp_RpcResponse answer{};
    uint32_t srv_code = 0;
    if (vumogetconnhelp_once(vumo_lib_srv_ip(), port, kAttemptUs, 0, u.user_name, u.user_pass,
                             static_cast<uint32_t>(u.auth_type), 1, ids, &answer, &srv_code) &&
        answer.help_entries_count > 0) {
      vumo_lib_set_srv_port(port);
      const ConnHelpEntry& e = answer.help_entries[0];
      *relay = vumovideo_relayinfo{};
      // vumo_inet_addr answers in network order, while addresses inside the library are kept in
      // host order.
      relay->relay1_ip = vumo_ntohl(vumo_inet_addr(e.peer_ip22));
      relay->relay1_port = static_cast<uint16_t>(e.peer_port23);
      if (e.has_peer_ip25) relay->relay2_ip = vumo_ntohl(vumo_inet_addr(e.peer_ip25));
      if (e.has_peer_port26) relay->relay2_port = static_cast<uint16_t>(e.peer_port26);
      if (e.has_peer_ip50) CopyText(relay->device_ver, sizeof relay->device_ver, e.peer_ip50);
      return true;
    }
    if (srv_code != 0) *code = static_cast<int32_t>(srv_code);
    port = vumosrvport_getconnpolicyport();
    dbg("vumovideoconn_pool_conn connection help failed, next port %u\n", port);
  }
  return false;
}

bool RelayFromGetServ(const vumovideo_userinfo& u, const char* device_id, vumovideo_relayinfo* relay) {
  c2sGetServ_RpcResponse answer{};
  const uint32_t kinds[1] = {3};
  if (!vumogetsrv_once(vumo_lib_srv_ip(), vumo_lib_srv_port(), kAttemptUs,
                       static_cast<uint32_t>(vumo_lib_encrypt_flag()), &answer, 2, device_id, nullptr, u.user_name,
                       u.user_pass, 1, kinds)) {
    dbg("vumovideoconn_pool_replace fetching relays failed, next port %u\n", vumosrvport_getconnpolicyport());
    return false;
  }
  // Looks at the first six servers at most. Each one of type 3 starts from a cleared record, so
  // optional fields of an earlier one do not mix in, and the last one stays.
  for (uint32_t i = 0; i < answer.srvs_count && i < 6; ++i) {
    const SrvInfo& s = answer.srvs[i];
    if (s.srv_type != 3) continue;
    *relay = vumovideo_relayinfo{};
    relay->relay1_ip = vumo_ntohl(vumo_inet_addr(s.srv_ip));
    relay->relay1_port = static_cast<uint16_t>(s.srv_port);
    if (s.has_srv_text9) CopyText(relay->device_ver, sizeof relay->device_ver, s.srv_text9);
    if (s.has_srv_ip2) relay->relay2_ip = vumo_ntohl(vumo_inet_addr(s.srv_ip2));
    if (s.has_srv_port2) relay->relay2_port = static_cast<uint16_t>(s.srv_port2);
  }
  return true;
}

uint64_t AttemptStart() { return platform::NowMs(); }
void AttemptLog(const char* what, const char* id, uint64_t start) {
  dbg("vumovideoconn_pool_conn %s attempt for %s took %llu ms\n", what, id,
      static_cast<unsigned long long>(platform::NowMs() - start));
}

// Step 5 of getting a connection (replace: relays by c2sGetServ).
vumo_oqtconn_adv_t* Choose(const char* device_id, bool replacing, int32_t* kind, int32_t* code) {
  vumovideo_localinfo local{};
  // Local mode has no fallback to other ways. 8035, the code also used for a stopped pool or
  // library, is passed on, while other connect failures become 5003.
  if (vumo_lib_local_mode()) {
    if (vumovideo_query_localinfo(device_id, &local) != 0) {
      *code = 5004;
      return nullptr;
    }
    uint64_t t = AttemptStart();
    vumo_oqtconn_adv_t* c = vumooqtconnbylocal_auto(device_id, &local, kAttemptUs, code);
    AttemptLog("local", device_id, t);
    if (c == nullptr) {
      if (*code != 8035) *code = 5003;
      return nullptr;
    }
    *kind = VUMO_POOL_KIND_LOCAL;
    return c;
  }
  if (!vumo_lib_has_userinfo()) {
    *code = 5002;
    return nullptr;
  }
  const vumovideo_userinfo u = vumo_lib_userinfo();
  const uint32_t auth = static_cast<uint32_t>(u.auth_type);
  vumo_oqtconn_adv_t* c = nullptr;
  vumovideo_upnpinfo upnp{};
  vumovideo_p2pinfo p2p{};
  // One direct way is tried, the first that has stored information. Because of the else-if chain a
  // failed local attempt goes on to the relay, not to UPnP or P2P.
  if (vumovideo_query_localinfo(device_id, &local) == 0) {
    uint64_t t = AttemptStart();
    c = vumooqtconnbylocal_auto(device_id, &local, kAttemptUs, code);
    AttemptLog("local", device_id, t);
    if (c != nullptr) *kind = VUMO_POOL_KIND_LOCAL;
  } else if (vumovideo_query_upnpinfo(device_id, &upnp) == 0) {
    uint64_t t = AttemptStart();
    c = vumooqtconnbyp2pupnp(device_id, u.user_name, u.user_pass, auth, &upnp, kAttemptUs, code);
    AttemptLog("UPnP", device_id, t);
    if (c != nullptr) *kind = VUMO_POOL_KIND_UPNP;
    else DeviceListEntry(device_id);
  } else if (vumovideo_query_p2pinfo(device_id, &p2p) == 0) {
    uint64_t t = AttemptStart();
    c = vumooqtconninitbyp2p_v2(device_id, u.user_name, u.user_pass, auth, &p2p, kAttemptUs, code);
    AttemptLog("P2P", device_id, t);
    vumovideo_setp2pconnstatus(device_id, c != nullptr ? 1 : 0);
    if (c != nullptr) *kind = VUMO_POOL_KIND_P2P;
    else DeviceListEntry(device_id);
  }
  if (c != nullptr) return c;
  // The attempt above takes time, so a library that stopped meanwhile is noticed before relay
  // requests go out.
  if (!vumo_lib_running()) {
    *code = 8035;
    return nullptr;
  }
  vumovideo_relayinfo relay{};
  // Stored relay information saves a request to the server. Without it a replacement asks through
  // RelayFromGetServ, a new node through RelayFromConnHelp.
  if (vumovideo_query_relayinfo(device_id, &relay) != 0) {
    DeviceListEntry(device_id);
    if (replacing) {
      if (!RelayFromGetServ(u, device_id, &relay)) {
        *code = 8004;
        return nullptr;
      }
    } else if (!RelayFromConnHelp(u, device_id, &relay, code)) {
      return nullptr;
    }
  }
  uint64_t t = AttemptStart();
  c = vumooqtconnbyrelay(device_id, u.user_name, u.user_pass, auth, &relay, kAttemptUs, code);
  AttemptLog("relay", device_id, t);
  if (c == nullptr) {
    DeviceListEntry(device_id);
    return nullptr;
  }
  *kind = VUMO_POOL_KIND_RELAY;
  return c;
}

// Steps 7 to 9 with the node lock held: 0, or 5009 (the connection closed).
int Install(vumo_pool_node* n, vumo_oqtconn_adv_t* c, int32_t kind) {
  // The node must have no threads running, as these fields are reset under them otherwise. The
  // counters start afresh so that heartbeats the old connection left unanswered do not count
  // against the new one.
  n->kind.store(kind);
  n->hb_interval = 4;
  n->last_hb.store(0);
  n->hb_answers = 0;
  __atomic_store_n(&n->hb_outstanding, 0, __ATOMIC_SEQ_CST);
  n->flow_ack.store(0);
  n->unit_counter = 0;
  n->conn.store(c);
  vumo_oqtconn_pub_t* copy = vumooqtconn_adv_copy(c);
  {
    std::lock_guard<std::mutex> g(n->pub_lock);
    n->pub = vumo_pool_pubrec{};
    // Without a copy the connection part of the public record stays zero; the connection is used
    // all the same.
    if (copy != nullptr) memcpy(&n->pub.conn, copy, sizeof n->pub.conn);
  }
  vumofree(copy);
  n->abort_reported.store(0);
  // Must precede StartThreads: the thread loops end at once while running is 0.
  n->running.store(1);
  if (StartThreads(n) != 0) {
    n->running.store(0);
    n->conn.store(nullptr);
    n->kind.store(0);
    // A failed start closes the connection here, so callers must not close c again.
    vumooqtcloseconn(c);
    return 5009;
  }
  n->threads_started.store(1);
  std::lock_guard<std::mutex> g(n->pub_lock);
  n->pub.connect_time = static_cast<uint32_t>(vumo_time());
  return 0;
}

// Each pass walks the ring and calls the replace callback for nodes whose abort was reported and
// for which a better way is known. It only offers; the change itself is left to
// vumovideoconn_pool_replace.
void* th_conn_mgmt(void*) {
  uint32_t unit = 0;
  while (g_running.load()) {
    // The wait is cut into short sleeps so that deinit need not sit through all of it.
    // vumousleep(200) rounds up to 1 ms: unit 1 with 3000000 gives 15000 steps, so at least 15
    // seconds. The first pass has unit 0 and does not wait.
    const uint64_t steps = static_cast<uint64_t>(unit) * g_mgmt_unit_us.load() / 200;
    for (uint64_t i = 0; i < steps && g_running.load(); ++i) vumousleep(200);
    if (!g_running.load()) break;
    int32_t smallest = 16;
    bool examined = false;
    pthread_mutex_lock(&g_lock);
    for (vumo_pool_node* n = g_head->next; n != g_head; n = n->next) {
      if (n->conn.load() == nullptr) continue;
      dbg("th_conn_mgmt getting one list for device_id:%s\n", n->key);
      pthread_mutex_lock(&n->lock);
      if (n->abort_reported.load() != 0) {
        const int32_t kind = n->kind.load();
        examined = true;
        if (kind < smallest) smallest = kind;
        vumovideo_localinfo l{};
        vumovideo_upnpinfo up{};
        vumovideo_p2pinfo pp{};
        bool better = false;
        // A higher kind leaves fewer better ways: kind 2 gains from local, UPnP or P2P
        // information, kind 5 from local or UPnP, kind 8 from local only, kind 16 from none.
        if (kind < 4) {
          better = vumovideo_query_localinfo(n->key, &l) == 0 || vumovideo_query_upnpinfo(n->key, &up) == 0 ||
                   vumovideo_query_p2pinfo(n->key, &pp) == 0;
        } else if (kind < 8) {
          better = vumovideo_query_localinfo(n->key, &l) == 0 || vumovideo_query_upnpinfo(n->key, &up) == 0;
        } else if (kind < 16) {
          better = vumovideo_query_localinfo(n->key, &l) == 0;
        } else if (kind == 16) {
          dbg("th_conn_mgmt no need to replace\n");
        } else {
          unit = 1;
        }
        vumovideoconn_pool_cb cb = g_replace_cb.load();
        if (better && cb != nullptr) {
          dbg("th_conn_mgmt find this %s can get better connetion\n", n->key);
          // g_lock and the node lock are both held here, so the callback must not call functions
          // that take either, such as vumovideoconn_pool_close or vumovideoconn_pool_replace;
          // another thread has to act on the offer.
          cb(n->user_data.load(), n);
        }
      }
      pthread_mutex_unlock(&n->lock);
    }
    pthread_mutex_unlock(&g_lock);
    // The smallest kind among the examined nodes sets the next wait, so kinds 4 and 16 together
    // give 4 units. When no node was examined it is 1 unit.
    unit = examined ? static_cast<uint32_t>(smallest < 1 ? 1 : smallest) : 1;
    g_mgmt_passes.fetch_add(1);
  }
  return nullptr;
}

}  // namespace

extern "C" {

// Calling it again while initialised changes nothing and answers 0. It must not run at the same
// time as another init or deinit.
int vumovideoconn_pool_init(void) {
  if (g_initialised.load()) return 0;
  if (vumorudp_init(VUMORUDP_PROTOCOL_ENET) != 0 || vumorudp_init(VUMORUDP_PROTOCOL_KCP) != 0) {
    dbg("vumovideoconn_pool_init vumorudp_init failed\n");
    return -1;
  }
  g_head = &g_head_storage;
  g_head->next = g_head->prev = g_head;
  // Set before the thread starts, as the loop in th_conn_mgmt ends at once while this is false.
  g_running.store(true);
  g_mgmt = vumo_thread_create(nullptr, nullptr, th_conn_mgmt, nullptr);
  if (g_mgmt == nullptr) {
    g_running.store(false);
    dbg("vumovideoconn_pool_init th_conn_mgmt start failed\n");
    return -1;
  }
  vumovideo_set_p2p_attempt(vumooqtconn_p2p_retest);
  // Comes last, so that calls which test it are refused until the ring and the management thread
  // are ready.
  g_initialised.store(true);
  return 0;
}

// Clearing g_running ends the loops of all nodes at once; after that each node is freed, so node
// pointers handed out earlier must not be used any more.
int vumooqtconnpool_deinit(void) {
  if (!g_initialised.load()) return 0;
  g_running.store(false);
  // Joined before g_lock is taken, because the management thread needs that lock to finish its
  // pass.
  vumo_thread_join(g_mgmt);
  g_mgmt = nullptr;
  vumovideo_set_p2p_attempt(nullptr);
  pthread_mutex_lock(&g_lock);
  while (g_head->next != g_head) {
    vumo_pool_node* n = g_head->next;
    Unlink(n);
    DestroyNode(n);
  }
  pthread_mutex_unlock(&g_lock);
  vumorudp_deinit(VUMORUDP_PROTOCOL_ENET);
  vumorudp_deinit(VUMORUDP_PROTOCOL_KCP);
  g_initialised.store(false);
  return 0;
}

// Returns the device's node when it has a connection; otherwise removes a node without one, adds a
// new node and connects it. The call lasts as long as the connection attempts do.
vumo_pool_node* vumovideoconn_pool_conn(const void* device_record, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (device_record == nullptr || !g_initialised.load()) {
    dbg("vumovideoconn_pool_conn no record or pool\n");
    *code = 5015;
    return nullptr;
  }
  if (!g_running.load()) {
    *code = 8035;
    return nullptr;
  }
  char key[VUMO_POOL_KEY_SIZE];
  MakeKey(device_record, key);
  pthread_mutex_lock(&g_lock);
  vumo_pool_node* n = g_head->next;
  while (n != g_head) {
    // Taken now because the node may be freed before the loop moves on.
    vumo_pool_node* next = n->next;
    if (memcmp(n->key, key, VUMO_POOL_KEY_SIZE) == 0) {
      if (pthread_mutex_lock(&n->lock) != 0) {
        pthread_mutex_unlock(&g_lock);
        *code = 5010;
        return nullptr;
      }
      int32_t found_code = 0;
      if (FindLocked(key, &found_code) == n) {
        pthread_mutex_unlock(&n->lock);
        pthread_mutex_unlock(&g_lock);
        *code = 0;
        return n;
      }
      dbg("vumovideoconn_pool_conn node without connection: 5011\n");
      // A pthread mutex must not be destroyed while it is locked, so it is released before
      // DestroyNode.
      pthread_mutex_unlock(&n->lock);
      Unlink(n);
      DestroyNode(n);
    }
    n = next;
  }
  n = new (std::nothrow) vumo_pool_node;
  if (n == nullptr) {
    pthread_mutex_unlock(&g_lock);
    *code = 3003;
    return nullptr;
  }
  memcpy(n->key, key, sizeof key);
  memcpy(n->record, device_record, VUMO_POOL_RECORD_SIZE);
  if (pthread_mutex_init(&n->lock, nullptr) != 0) {
    delete n;
    pthread_mutex_unlock(&g_lock);
    *code = 5012;
    return nullptr;
  }
  // Locked before it joins the ring: a second caller for the same device finds the node but waits
  // at its lock until the attempt is over, instead of opening another connection.
  pthread_mutex_lock(&n->lock);
  n->prev = g_head->prev;
  n->next = g_head;
  g_head->prev->next = n;
  g_head->prev = n;
  pthread_mutex_unlock(&g_lock);

  int32_t kind = 0;
  vumo_oqtconn_adv_t* c = Choose(n->key, false, &kind, code);
  if (c == nullptr) {
    // The node stays in the ring without a connection; the next call with the same key removes it
    // and starts afresh.
    pthread_mutex_unlock(&n->lock);
    return nullptr;
  }
  if (!CreateQueues(n)) {
    vumooqtcloseconn(c);
    pthread_mutex_unlock(&n->lock);
    *code = 5007;
    return nullptr;
  }
  int r = Install(n, c, kind);
  pthread_mutex_unlock(&n->lock);
  if (r != 0) {
    *code = r;
    return nullptr;
  }
  *code = 0;
  return n;
}

// Nothing holds the node after the return: the pointer is good until the node is closed or
// removed, or the pool ends.
vumo_pool_node* vumovideoconn_pool_find_conn(const void* device_record, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (device_record == nullptr || !g_initialised.load()) {
    *code = 5013;
    return nullptr;
  }
  char key[VUMO_POOL_KEY_SIZE];
  MakeKey(device_record, key);
  // Close frees nodes under the pool lock: walk under it too.
  pthread_mutex_lock(&g_lock);
  vumo_pool_node* n = FindLocked(key, code);
  pthread_mutex_unlock(&g_lock);
  return n;
}

// out needs room for a whole vumo_pool_pubrec. g_lock keeps the node alive during the copy, and
// pub_lock keeps the threads from changing the record half-way.
int vumovideoconn_pool_query_conn(const void* device_record, void* out) {
  if (device_record == nullptr || out == nullptr || !g_initialised.load()) return -1;
  char key[VUMO_POOL_KEY_SIZE];
  MakeKey(device_record, key);
  int32_t code = 0;
  pthread_mutex_lock(&g_lock);
  vumo_pool_node* n = FindLocked(key, &code);
  if (n != nullptr) {
    std::lock_guard<std::mutex> g(n->pub_lock);
    memcpy(out, &n->pub, sizeof n->pub);
  }
  pthread_mutex_unlock(&g_lock);
  return n != nullptr ? 0 : -1;
}

// On 0 the queue has taken over msg->data and the writer frees it with vumofree, so it must come
// from this library's allocator. On -1 the caller still owns it.
int vumovideoconn_pool_send(vumo_pool_node* n, uint32_t type, const vumo_pool_msg* msg) {
  if (n == nullptr || msg == nullptr) {
    dbg("vumovideoconn_pool_send no node\n");
    return -1;
  }
  if (!Running(n)) {
    dbg("vumovideoconn_pool_send seem not running core: %d conn: %d\n", g_running.load() ? 1 : 0,
        n->running.load());
    return -1;
  }
  msg_queue_t* q;
  switch (type) {
    case VUMO_POOL_MSG_RPC: q = &n->cmd_q; break;
    case VUMO_POOL_MSG_AUDIO:
    case VUMO_POOL_MSG_EXTEND: q = &n->audio_q; break;
    case VUMO_POOL_MSG_VIDEO: q = &n->video_q; break;
    case VUMO_POOL_MSG_DATA: q = &n->data_q; break;
    default:
      dbg("vumovideoconn_pool_send type 0x%x still programming\n", type);
      return -1;
  }
  void* slot = msg_queue_try_alloc(q);
  if (slot == nullptr) {
    dbg("vumovideoconn_pool_send msg_queue alloc failed\n");
    return -1;
  }
  memcpy(slot, msg, sizeof *msg);
  msg_queue_post(q, slot);
  return 0;
}

// The caller gets a heap copy of the message header that points to the original payload, and has
// to free both. It does not wait: 5014 means that the queue is empty.
vumo_pool_msg* vumovideoconn_pool_recv(vumo_pool_node* n, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (n == nullptr) {
    *code = 5015;
    return nullptr;
  }
  if (!Running(n)) {
    *code = 8035;
    return nullptr;
  }
  void* slot = msg_queue_try_recv(&n->recv_q);
  if (slot == nullptr) {
    *code = 5014;
    return nullptr;
  }
  auto* copy = static_cast<vumo_pool_msg*>(vumomalloc(sizeof(vumo_pool_msg)));
  if (copy == nullptr) {
    // Puts the message back instead of losing it when there is no memory for the copy.
    msg_queue_post(&n->recv_q, slot);
    *code = 3003;
    return nullptr;
  }
  memcpy(copy, slot, sizeof *copy);
  msg_queue_free(&n->recv_q, slot);
  *code = 0;
  return copy;
}

// Returns the free slots of the video queue, not the number of messages waiting, so a small value
// means that the writer is falling behind. 0 also stands for no node or no queues.
int vumovideoconn_pool_getqueuecount(vumo_pool_node* n) {
  if (n == nullptr || n->queues_created == 0) return 0;
  return msg_queue_free_slots(&n->video_q);
}

// The pointer is looked up in the ring before it is used, so a node that is already closed gives
// -1. Unlinking happens under g_lock, the joins in DestroyNode after it, so that other devices are
// not held up.
int vumovideoconn_pool_close(vumo_pool_node* node) {
  if (node == nullptr || !g_initialised.load()) return -1;
  pthread_mutex_lock(&g_lock);
  vumo_pool_node* n = g_head->next;
  while (n != g_head && n != node) n = n->next;
  if (n == g_head) {
    pthread_mutex_unlock(&g_lock);
    dbg("vumovideoconn_pool_close not found this conn\n");
    return -1;
  }
  dbg("DELETE NODE device_unique_id: %s %.16s\n", n->key, n->key + 49);
  Unlink(n);
  pthread_mutex_unlock(&g_lock);
  DestroyNode(n);
  return 0;
}

// The new connection is chosen while the old one still runs, so a working connection is
// interrupted only for the switch. The node lock is held throughout, and the node pointer stays
// the same on success.
vumo_pool_node* vumovideoconn_pool_replace(vumo_pool_node* n, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (n == nullptr) {
    *code = 5015;
    return n;
  }
  if (pthread_mutex_lock(&n->lock) != 0) {
    *code = 5010;
    return n;
  }
  int32_t kind = 0;
  vumo_oqtconn_adv_t* c = Choose(n->key, true, &kind, code);
  if (c != nullptr && !CreateQueues(n)) {
    vumooqtcloseconn(c);
    c = nullptr;
    *code = 5007;
  }
  if (c == nullptr) {
    // No better connection was found but the old one has not reported an abort, so it is kept and
    // the node returned. code then still tells why the attempt failed.
    if (n->abort_reported.load() == 0 && n->conn.load() != nullptr) {
      pthread_mutex_unlock(&n->lock);
      return n;
    }
    n->running.store(0);
    if (n->threads_started.load() != 0) StopThreads(n);
    vumo_oqtconn_adv_t* old = n->conn.exchange(nullptr);
    if (old != nullptr) vumooqtcloseconn(old);
    n->kind.store(0);
    pthread_mutex_unlock(&n->lock);
    return nullptr;
  }
  // The old threads must be gone before their connection is closed and before Install resets the
  // fields they use. If Install fails, the old connection cannot be brought back and the result is
  // null.
  n->running.store(0);
  if (n->threads_started.load() != 0) StopThreads(n);
  vumo_oqtconn_adv_t* old = n->conn.exchange(nullptr);
  if (old != nullptr) vumooqtcloseconn(old);
  int r = Install(n, c, kind);
  pthread_mutex_unlock(&n->lock);
  if (r != 0) {
    *code = r;
    return nullptr;
  }
  *code = 0;
  return n;
}

int vumovideoconn_pool_setabort_callback(vumovideoconn_pool_cb cb) {
  if (cb == nullptr) return -1;
  g_abort_cb.store(cb);
  return 0;
}

int vumovideoconn_pool_setreplace_callback(vumovideoconn_pool_cb cb) {
  if (cb == nullptr) return -1;
  g_replace_cb.store(cb);
  return 0;
}

int vumovideoconn_pool_setuserdata(vumo_pool_node* n, void* user_data) {
  if (n == nullptr) return -1;
  n->user_data.store(user_data);
  return 0;
}

void* vumovideoconn_pool_getuserdata(vumo_pool_node* n, int32_t* code) {
  int32_t dummy;
  if (code == nullptr) code = &dummy;
  if (n == nullptr) {
    *code = 5015;
    return nullptr;
  }
  *code = 0;
  return n->user_data.load();
}

// Takes effect when the next wait is worked out; a wait already under way keeps its length.
void vumovideoconn_pool_set_mgmt_unit_us(uint32_t unit_us) { g_mgmt_unit_us.store(unit_us); }

uint64_t vumovideoconn_pool_mgmt_passes(void) { return g_mgmt_passes.load(); }

int vumovideoconn_pool_node_kind(vumo_pool_node* n) { return n != nullptr && n->conn.load() != nullptr ? n->kind.load() : 0; }

}  // extern "C"
