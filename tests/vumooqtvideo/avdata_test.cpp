// Device data channels over a fake pool of the pool's interface: sends,
// fragments, drop status, reassembly, responses, aborts and closes.
#include "vumo_avdata.h"

#include <string.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/dbg_capture.h"
#include "support/pool_fakes.h"
#include "support/wait.h"
#include "vumo_os.h"
#include "vumo_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the data core against an in-memory pool, so sending, receiving, aborting and closing need
// no network. The fixture creates the pool, installs the function table and then starts the core.
// A send opens a channel and leaves its units in sent, while units pushed into inbox come back
// through OnAv as Got records. Delivery is asynchronous, so tests wait on a condition before they
// look at results. The pool's own lock guards its queues and counters, and g_got_lock guards what
// the callbacks record.
struct FakePool {
  std::mutex lock;
  std::vector<std::pair<uint32_t, Bytes>> sent;
  std::deque<Bytes> inbox;
  int room = 100000;
  int fail_sends = 0;       // the next n sends fail
  bool replace_ok = true;
  int conns = 0, closes = 0, replaces = 0;
  // These two hold no data. Their addresses serve as distinct opaque node handles, so nothing may
  // dereference a node.
  char node_a, node_b;
  vumo_pool_node* current = reinterpret_cast<vumo_pool_node*>(&node_a);
  // Atomic because FSetUser stores it without taking the lock while a test may be loading it.
  std::atomic<void*> user_data{nullptr};
};
// The table's functions get no pointer to the fake, so they reach it here. It must be set before
// the core starts and stay valid until deinit has returned.
FakePool* g_pool = nullptr;

vumo_pool_node* FConn(const void*, int32_t* code) {
  std::lock_guard<std::mutex> g(g_pool->lock);
  ++g_pool->conns;
  *code = 0;
  return g_pool->current;
}
vumo_pool_node* FFind(const void*, int32_t*) { return g_pool->current; }
int FQuery(const void*, void* out) {
  vumo_pool_pubrec pub;
  memset(&pub, 0, sizeof pub);
  strcpy(pub.conn.security_key, "security-key-of-the-test-device");
  pub.latency = 77;
  memcpy(out, &pub, sizeof pub);
  return 0;
}
// A refused send returns before the free, so the caller still owns m->data; an accepted one takes
// the buffer over. Past 4096 recorded units a send still succeeds and frees, but leaves no record.
// The largest frame sent here makes 2048 units, so it fits.
int FSend(vumo_pool_node*, uint32_t type, const vumo_pool_msg* m) {
  std::lock_guard<std::mutex> g(g_pool->lock);
  if (g_pool->fail_sends > 0) {
    --g_pool->fail_sends;
    return -1;
  }
  // Bounded: the concurrency test sends without end.
  if (g_pool->sent.size() < 4096) g_pool->sent.emplace_back(type, Bytes(m->data, m->data + m->length));
  vumofree(m->data);
  return 0;
}
// Hands out one unit per call in the order they were pushed, and null when nothing is waiting.
vumo_pool_msg* FRecv(vumo_pool_node*, int32_t*) {
  std::lock_guard<std::mutex> g(g_pool->lock);
  if (g_pool->inbox.empty()) return nullptr;
  vumo_pool_msg* m = vumofake::PoolMsg(g_pool->inbox.front());
  g_pool->inbox.pop_front();
  return m;
}
int FCount(vumo_pool_node*) { return g_pool->room; }
int FClose(vumo_pool_node*) {
  std::lock_guard<std::mutex> g(g_pool->lock);
  ++g_pool->closes;
  return 0;
}
// Failure shows only as a null result, since the code is 0 either way. The attempt is counted
// first, and a failed one leaves current on the old node, so a later FConn still succeeds.
vumo_pool_node* FReplace(vumo_pool_node*, int32_t* code) {
  std::lock_guard<std::mutex> g(g_pool->lock);
  ++g_pool->replaces;
  *code = 0;
  if (!g_pool->replace_ok) return nullptr;
  g_pool->current = reinterpret_cast<vumo_pool_node*>(&g_pool->node_b);
  return g_pool->current;
}
int FSetUser(vumo_pool_node*, void* user_data) {
  g_pool->user_data = user_data;
  return 0;
}

// Filled by position, so the order must follow the fields of the ops struct.
const vumo_avdata_pool_ops kFake = {FConn, FFind, FQuery, FSend, FRecv, FCount, FClose, FReplace, FSetUser};

// For extend and data messages header stays zero. For audio and video it is a shallow copy, so
// read the payload from bytes, not through header.data.
struct Got {
  uint32_t type;
  vumo_av_frame header;
  Bytes bytes;
};
std::mutex g_got_lock;
std::vector<Got> g_got;
std::vector<int> g_status;
// The reply OnStatus gives to status 2. With 0 the core tries to reconnect, and with 1 it closes
// the connection.
std::atomic<int> g_status_answer{0};

// The message type decides which struct frame points to, so the cast must come after the type
// test. The payload is copied during the call so that a test can inspect it later.
void OnAv(const vumovideo_devkey*, uint32_t type, const void* frame) {
  Got g{type, {}, {}};
  if (type == VUMO_MSG_EXTEND) {
    auto* e = static_cast<const vumo_extend_frame*>(frame);
    g.bytes.assign(e->data, e->data + e->length);
  } else if (type == VUMO_MSG_DATA) {
    auto* d = static_cast<const vumo_data_block*>(frame);
    g.bytes.assign(d->data, d->data + d->length);
  } else {
    auto* f = static_cast<const vumo_av_frame*>(frame);
    g.header = *f;
    g.bytes.assign(f->data, f->data + f->length);
  }
  std::lock_guard<std::mutex> l(g_got_lock);
  g_got.push_back(std::move(g));
}

int OnStatus(const vumovideo_devkey*, int status) {
  std::lock_guard<std::mutex> l(g_got_lock);
  g_status.push_back(status);
  return status == 2 ? g_status_answer.load() : 0;
}

size_t GotCount() {
  std::lock_guard<std::mutex> l(g_got_lock);
  return g_got.size();
}

// A clear AV unit (flag 0).
Bytes Av(uint32_t type, uint16_t count, uint16_t index, const Bytes& payload, uint8_t key_frame = 1) {
  // The zero fill matters: bytes 16 to 23, the flag and the encrypted length, are never written
  // below, which is what makes the unit a clear one.
  Bytes u(24 + payload.size(), 0);
  uint32_t len = uint32_t(u.size());
  // The type takes the top three bits and the total length, header included, the lower 29. Type 1
  // with 3 payload bytes gives length 27 and the word 0x2000001B, stored high byte first.
  uint32_t word = type << 29 | len;
  u[0] = uint8_t(word >> 24);
  u[1] = uint8_t(word >> 16);
  u[2] = uint8_t(word >> 8);
  u[3] = uint8_t(word);
  u[4] = uint8_t(type);
  u[7] = key_frame;
  // Count and index are stored low byte first, unlike the word at the start.
  u[12] = uint8_t(count);
  u[13] = uint8_t(count >> 8);
  u[14] = uint8_t(index);
  u[15] = uint8_t(index >> 8);
  memcpy(u.data() + 24, payload.data(), payload.size());
  return u;
}

// The transaction id is what a waiting caller is matched by, and code is what an extend send
// returns. The encode check is non-fatal because a fatal one cannot be used in a function that
// returns a value.
Bytes Response(uint32_t trans_id, uint32_t code) {
  RpcFrame f;
  memset(&f, 0, sizeof f);
  RpcBody body;
  memset(&body, 0, sizeof body);
  EXPECT_TRUE(vumo_rpc_RpcHeader_encode(&f, "1.0", "ExtendData", 2, code, "", &body, trans_id, 0));
  return Bytes(f.data, f.data + f.length);
}

class AvData : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pool = new FakePool;
    // The table goes in before init, so the core starts on the fake.
    vumovideodata_set_pool_ops(&kFake);
    vumo_lib_set_running(true);
    ASSERT_EQ(vumovideodata_init(), 0);
    vumovideo_setavdatacallback(OnAv);
    vumovideo_setconnstatus_callback(OnStatus);
    // These are globals that outlive a fixture, so results of the previous test have to be
    // cleared.
    g_got.clear();
    g_status.clear();
    g_status_answer = 0;
    memset(&key_, 0, sizeof key_);
    strcpy(key_.device_id, "DEV0001");
    strcpy(key_.device_suffix, "sfx");
  }
  void TearDown() override {
    // Deinit comes first because the core may call into the fake until it has stopped; only then
    // can the table be reset and the pool deleted.
    EXPECT_EQ(vumovideodata_deinit(), 0);
    vumo_lib_set_running(false);
    vumovideo_setavdatacallback(nullptr);
    vumovideo_setconnstatus_callback(nullptr);
    vumovideodata_set_pool_ops(nullptr);
    delete g_pool;
    g_pool = nullptr;
  }
  int SendVideo(size_t n, uint8_t key_frame) {
    Bytes payload(n, 0x33);
    vumo_av_frame f{2, 0, 0, key_frame, 0, 0, 0, uint32_t(n), payload.data()};
    return vumovideo_data_send(&key_, VUMO_MSG_VIDEO, &f);
  }
  // Returns a copy made under the lock, so a test can index it while other threads go on sending.
  std::vector<std::pair<uint32_t, Bytes>> Sent() {
    std::lock_guard<std::mutex> g(g_pool->lock);
    return g_pool->sent;
  }
  void Push(const Bytes& unit) {
    std::lock_guard<std::mutex> g(g_pool->lock);
    g_pool->inbox.push_back(unit);
  }
  vumovideo_devkey key_;
};

uint16_t Le16At(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A fragment carries up to 1024 bytes, so 1025 needs two. 2097152 is 2048 fragments of 1024 and
// still goes out; one byte more is refused with nothing sent.
TEST_F(AvData, VideoFramesGoWholeOrInFragmentsByTheirSize) {
  struct Case {
    size_t length;
    int result;
    size_t units;
  } cases[] = {{1024, 0, 1}, {1025, 0, 2}, {2097152, 0, 2048}, {2097153, -1, 0}};
  for (const Case& c : cases) {
    g_pool->sent.clear();
    EXPECT_EQ(SendVideo(c.length, 1), c.result) << c.length;
    auto sent = Sent();
    ASSERT_EQ(sent.size(), c.units) << c.length;
    if (c.units == 1) {
      // A whole frame carries count 0, not 1.
      EXPECT_EQ(Le16At(sent[0].second, 12), 0);
    }
    if (c.units > 1) {
      size_t total = 0;
      for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, VUMO_MSG_VIDEO);
        EXPECT_EQ(Le16At(sent[i].second, 12), c.units);
        // Fragment numbers start at 1, so 0 is left to whole frames.
        EXPECT_EQ(Le16At(sent[i].second, 14), i + 1);
        // The first fragment of a key frame is encrypted (128 for 127 bytes).
        total += i == 0 ? sent[i].second.size() - 24 - 128 + 127 : sent[i].second.size() - 24;
      }
      EXPECT_EQ(total, c.length);
      // The last fragment holds the remainder: for 1025 bytes that is 1 byte after the 24-byte
      // header, for 2097152 a full 1024.
      EXPECT_EQ(sent.back().second.size(), 24 + (c.length - (c.units - 1) * 1024));
    }
  }
}

TEST_F(AvData, DropStatusDropsDependentFramesUntilAKeyFrameGoesOut) {
  DbgCapture log;
  g_pool->room = 1;
  // 3000 bytes need three fragments and the pool has room for one. The frame is refused as a
  // whole, with no fragment sent, and the drop status is set.
  EXPECT_EQ(SendVideo(3000, 1), -1);
  EXPECT_TRUE(log.Has("drop p frame2 [3 vs [1]]")) << log.Dump();
  // This frame would fit in one unit, but it depends on the one just lost, so it is refused too.
  EXPECT_EQ(SendVideo(100, 0), -1);
  EXPECT_TRUE(log.Has("send_video_drop_status drop p frame\n"));
  EXPECT_TRUE(Sent().empty());
  g_pool->room = 10;
  EXPECT_EQ(SendVideo(100, 1), 0);
  EXPECT_EQ(SendVideo(100, 0), 0);
  // A failed single-unit send sets it again.
  g_pool->fail_sends = 1;
  EXPECT_EQ(SendVideo(100, 1), -1);
  EXPECT_EQ(SendVideo(100, 0), -1);
  // The two units are the accepted pair above; neither the failed key frame nor the dependent
  // frame after it left a record.
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(AvData, ReassemblesInOrderAndDropsOutOfOrderFragments) {
  EXPECT_EQ(SendVideo(10, 1), 0);  // opens the channel
  DbgCapture log;
  Push(Av(1, 4, 1, Bytes(3, 'a')));
  Push(Av(1, 4, 2, Bytes(3, 'b')));
  Push(Av(1, 4, 4, Bytes(3, 'd')));  // 3 missing
  Push(Av(2, 2, 1, Bytes(1024, 'v')));
  Push(Av(2, 2, 2, Bytes(5, 'w')));
  // A fresh run starting at index 1 must work again after the broken one, without any of its
  // leftover bytes.
  Push(Av(1, 2, 1, Bytes(2, 'x')));
  Push(Av(1, 2, 2, Bytes(2, 'y')));
  Push(Av(6, 0, 0, Bytes(4, 'z')));
  Bytes bad = Av(1, 0, 0, Bytes(4, 'q'));
  bad.push_back(0);  // length word disagrees
  Push(bad);
  Push(Av(3, 0, 0, Bytes(3, 'e')));
  // The extend unit was pushed last, so its arrival shows that the earlier units have been
  // handled. The other two deliveries are the joined video and the second audio run.
  ASSERT_TRUE(vyrtest::WaitUntil([] { return GotCount() == 3; })) << GotCount();
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return log.Has("recv data not vumo protocol"); })) << log.Dump();
  std::lock_guard<std::mutex> l(g_got_lock);
  EXPECT_EQ(g_got[0].type, VUMO_MSG_VIDEO);
  Bytes video(1024, 'v');
  video.insert(video.end(), 5, 'w');
  EXPECT_EQ(g_got[0].bytes, video);
  // The header handed over with a joined frame is that of its last fragment.
  EXPECT_EQ(g_got[0].header.fragment_index, 2);
  EXPECT_EQ(g_got[1].type, VUMO_MSG_AUDIO);
  EXPECT_EQ(g_got[1].bytes, (Bytes{'x', 'x', 'y', 'y'}));
  EXPECT_EQ(g_got[2].type, VUMO_MSG_EXTEND);
  EXPECT_EQ(g_got[2].bytes, Bytes(3, 'e'));
  EXPECT_TRUE(log.Has("th_handler WARNING recv audio seq: [4] but need [3]")) << log.Dump();
  EXPECT_TRUE(log.Has("unkown type[6]"));
}

TEST_F(AvData, ResponsesAreKeptByTransactionId) {
  RpcFrame out;
  EXPECT_EQ(vumovideodata_rcvcmdrsp(&key_, 5, &out, 1000000), -1);  // no channel yet
  EXPECT_EQ(SendVideo(10, 1), 0);
  Push(Response(7, 0));
  Push(Response(5, 0));
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return vumovideodata_response_count(&key_) == 2; }));
  // The short wait gives 3001 although response 5 is already held, and it must not consume it,
  // because the next call still has to find it.
  EXPECT_EQ(vumovideodata_rcvcmdrsp(&key_, 5, &out, 199999), 3001);
  EXPECT_EQ(vumovideodata_rcvcmdrsp(&key_, 5, &out, 1000000), 0);
  EXPECT_EQ(Bytes(out.data, out.data + out.length), Response(5, 0));
  EXPECT_EQ(vumovideodata_response_count(&key_), 1);  // 7 stays
  EXPECT_EQ(vumovideodata_rcvcmdrsp(&key_, 9, &out, 200000), 3001);
}

TEST_F(AvData, ExtendSendReturnsTheDevicesCode) {
  // The send blocks until it is answered, so the device's side needs its own thread. It answers
  // only after the unit has appeared in sent.
  std::thread device([&] {
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return !Sent().empty(); }));
    Push(Response(VUMO_EXTEND_TRANS_ID, 1234));
  });
  Bytes payload{1, 2, 3};
  vumo_extend_data e{0x107, payload.data(), 3};
  EXPECT_EQ(vumovideo_data_send(&key_, VUMO_MSG_EXTEND, &e), 1234);
  device.join();
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, VUMO_MSG_EXTEND);
  // Of the type 0x107 only the low byte, 7, travels in the unit.
  EXPECT_EQ(sent[0].second[6], 7);
}

TEST_F(AvData, RefusalsOfTheSendInterface) {
  vumo_av_frame f{};
  EXPECT_EQ(vumovideo_data_send(nullptr, VUMO_MSG_AUDIO, &f), 3000);
  EXPECT_EQ(vumovideo_data_send(&key_, VUMO_MSG_AUDIO, nullptr), 3000);
  EXPECT_EQ(vumovideo_data_send(&key_, VUMO_MSG_PICTURE, &f), -1);
  EXPECT_EQ(vumovideo_data_send(&key_, 0x12345678u, &f), -1);
  // No connection was requested, so the refusals above came before any channel was opened.
  EXPECT_EQ(g_pool->conns, 0);
  // A close of a never-used key touches no pool.
  EXPECT_EQ(vumovideo_close(&key_), 0);
  EXPECT_EQ(g_pool->closes, 0);
  vumovideo_conninfo info;
  EXPECT_EQ(vumovideo_getconninfo(&key_, nullptr), 3000);
  ASSERT_EQ(vumovideo_getconninfo(&key_, &info), 0);
  uint32_t latency;
  // 416 counts from the start of the pool's record, while info.bytes begins at the constant's
  // offset in it, hence the subtraction. The copy avoids an unaligned read.
  memcpy(&latency, info.bytes + 416 - VUMO_POOL_CONNINFO_OFFSET, 4);
  EXPECT_EQ(latency, 77u);
  EXPECT_EQ(vumovideo_conn_status(&key_), 0);
}

TEST_F(AvData, AbortAnsweredZeroReconnectsAndAnythingElseCloses) {
  EXPECT_EQ(SendVideo(10, 1), 0);
  void* channel = g_pool->user_data.load();
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(static_cast<const char*>(channel), "DEV0001");
  // A pointer the data core does not list is ignored.
  vumovideodata_on_abort(&g_status, nullptr);
  EXPECT_TRUE(g_status.empty());
  g_status_answer = 0;
  vumovideodata_on_abort(channel, nullptr);
  // Status 2 reports the abort and status 3 follows the replacement, so replaces can be checked
  // once both have been seen.
  ASSERT_TRUE(vyrtest::WaitUntil([] {
    std::lock_guard<std::mutex> l(g_got_lock);
    return g_status == std::vector<int>{2, 3};
  }));
  EXPECT_EQ(g_pool->replaces, 1);
  // Traffic goes on over the new connection.
  Push(Av(1, 0, 0, Bytes(2, 'n')));
  EXPECT_TRUE(vyrtest::WaitUntil([] { return GotCount() == 1; }));
  g_status_answer = 1;
  vumovideodata_on_abort(channel, nullptr);
  EXPECT_TRUE(vyrtest::WaitUntil([] {
    std::lock_guard<std::mutex> l(g_pool->lock);
    return g_pool->closes == 1;
  }));
}

TEST_F(AvData, AFailedReconnectEndsTheChannelAndTheNextSendReopensIt) {
  EXPECT_EQ(SendVideo(10, 1), 0);
  g_pool->replace_ok = false;
  g_status_answer = 0;
  DbgCapture log;
  vumovideodata_on_abort(g_pool->user_data.load(), nullptr);
  // The send below must wait for this line, or it could still meet the channel that is about to
  // end.
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return log.Has("vumovideoconn_pool_reconn failed"); })) << log.Dump();
  EXPECT_EQ(SendVideo(10, 1), 0);
  Push(Av(1, 0, 0, Bytes(2, 'n')));
  EXPECT_TRUE(vyrtest::WaitUntil([] { return GotCount() == 1; }));
}

TEST_F(AvData, RandomUnitsNeverUpsetTheReceiver) {
  EXPECT_EQ(SendVideo(10, 1), 0);
  // A fixed seed makes the same units come up on each run.
  std::mt19937 r(77);
  for (int i = 0; i < 5000; ++i) {
    Bytes u(r() % 200, 0);
    for (auto& b : u) b = uint8_t(r());
    if (u.size() >= 24 && (r() & 1)) {
      // A consistent type word, fragment fields and flag 0 or 1 mostly.
      uint32_t word = (r() % 8) << 29 | uint32_t(u.size());
      u[0] = uint8_t(word >> 24), u[1] = uint8_t(word >> 16), u[2] = uint8_t(word >> 8), u[3] = uint8_t(word);
      // Counts run from 0 to 3 and indexes from 0 to 4, so whole frames, proper runs and indexes
      // beyond the count all occur.
      u[12] = uint8_t(r() % 4), u[13] = 0, u[14] = uint8_t(r() % 5), u[15] = 0;
      u[16] = uint8_t(r() % 2), u[17] = u[18] = u[19] = 0;
    }
    Push(u);
  }
  EXPECT_TRUE(vyrtest::WaitUntil([] {
    std::lock_guard<std::mutex> g(g_pool->lock);
    return g_pool->inbox.empty();
  }));
  std::lock_guard<std::mutex> l(g_got_lock);
  // A rewritten unit names at most 3 fragments and is shorter than 200 bytes, so a joined payload
  // stays below 600.
  for (const Got& g : g_got) EXPECT_LE(g.bytes.size(), 3u * 200u);
}

TEST_F(AvData, ConcurrentSendersAndClosesEndClean) {
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      vumovideo_devkey k = key_;
      // Four senders share two device ids, so each channel has two threads sending on it while the
      // closer ends it.
      k.device_id[0] = char('A' + t % 2);
      Bytes payload(3000, uint8_t(t));
      vumo_av_frame f{2, 0, 0, 1, 0, 0, 0, 3000, payload.data()};
      while (!stop.load()) vumovideo_data_send(&k, VUMO_MSG_VIDEO, &f);
    });
  threads.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      vumovideo_devkey k = key_;
      k.device_id[0] = char('A' + i % 2);
      vumovideo_close(&k);
    }
    vumovideo_close_all();
    // Set only after close_all, so that call too runs against active senders. They may reopen
    // channels afterwards, which is why close_all is called again once the threads have joined.
    stop = true;
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(vumovideo_close_all(), 0);
}

}  // namespace
