// The data channel over an in-process pool: 150 KB key frames sent as units
// (connection key, flag 1, and per-frame keys, flag 100), and the same frames
// received as fragments and joined, each against a plain copy of the bytes
// in the same fragment sizes; prints units/s, MB/s and the ratio.
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vumo_avdata.h"
#include "vumo_os.h"
#include "vumo_settings.h"

namespace {

// A fake pool replaces the network beneath the data channel, so the timings cover building,
// encrypting, decrypting and joining units rather than transport. In the send benchmark, units end
// in PSend, which counts and frees them. In the receive benchmark, prepared units are pushed into
// the inbox, the channel's receive thread takes them through PRecv, and OnAv counts the finished
// frames that the benchmark thread waits for. Core installs and removes this setup around each
// benchmark, while the pool and the frame counters are globals that outlive it.
constexpr uint32_t kFrame = 150 * 1024;
constexpr int kFramesPerRound = 50;

struct Pool {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<vumo_pool_msg*> inbox;
  uint8_t frame_key_flag = 0;
  uint64_t units = 0, bytes = 0;
  // Gives the pool a unique address to hand out as its node; it is never read as a real node.
  char node;
};
Pool g_pool;

vumo_pool_node* Node() { return reinterpret_cast<vumo_pool_node*>(&g_pool.node); }
vumo_pool_node* PConn(const void*, int32_t* code) {
  *code = 0;
  return Node();
}
vumo_pool_node* PFind(const void*, int32_t*) { return Node(); }
// Fills in the connection record from which keys are made. It ignores the record passed in, so the
// channel and the hand-made units of the reassembly benchmark get matching key material.
int PQuery(const void*, void* out) {
  vumo_pool_pubrec pub;
  memset(&pub, 0, sizeof pub);
  strcpy(pub.conn.security_key, "security-key-of-the-bench-device");
  pub.conn.frame_key_flag = g_pool.frame_key_flag;
  pub.conn.key_period = 100;
  pub.conn.key_seed1 = 12345;
  memcpy(out, &pub, sizeof pub);
  return 0;
}
// Takes over the unit's data and frees it, but not the message struct, which is const here.
int PSend(vumo_pool_node*, uint32_t, const vumo_pool_msg* m) {
  g_pool.units += 1;
  g_pool.bytes += m->length;
  vumofree(m->data);
  return 0;
}
// Waits briefly for a unit, as the pool's reader would.
vumo_pool_msg* PRecv(vumo_pool_node*, int32_t*) {
  std::unique_lock<std::mutex> lock(g_pool.lock);
  // The timeout returns control to the receive thread regularly even when nothing arrives. The
  // predicate also covers units queued before the wait began, so a notification sent early is not
  // lost.
  if (!g_pool.ready.wait_for(lock, std::chrono::milliseconds(10), [] { return !g_pool.inbox.empty(); }))
    return nullptr;
  vumo_pool_msg* m = g_pool.inbox.front();
  g_pool.inbox.pop_front();
  return m;
}
int PCount(vumo_pool_node*) { return 100000; }
int PClose(vumo_pool_node*) { return 0; }
vumo_pool_node* PReplace(vumo_pool_node*, int32_t* code) {
  *code = -1;
  return nullptr;
}
int PSetUser(vumo_pool_node*, void*) { return 0; }
const vumo_avdata_pool_ops kPool = {PConn, PFind, PQuery, PSend, PRecv, PCount, PClose, PReplace, PSetUser};

// Atomic because the channel delivers frames on its receive thread while the benchmark thread
// polls the count.
std::atomic<uint64_t> g_frames{0}, g_frame_bytes{0};
void OnAv(const vumovideo_devkey*, uint32_t, const void* frame) {
  // Bytes are added before the frame is counted, so once the count reaches its target the bytes of
  // those frames are already included.
  g_frame_bytes += static_cast<const vumo_av_frame*>(frame)->length;
  ++g_frames;
}

template <typename F>
double Seconds(F f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Scoped setup of the channel. The key flag and the pool operations are set before the channel is
// initialised, and the destructor shuts the channel down first, while the callback and operations
// it may still use are in place.
struct Core {
  vumovideo_devkey key{};
  explicit Core(uint8_t frame_key_flag) {
    g_pool.frame_key_flag = frame_key_flag;
    vumovideodata_set_pool_ops(&kPool);
    vumo_lib_set_running(true);
    vumovideodata_init();
    vumovideo_setavdatacallback(OnAv);
    strcpy(key.device_id, "BENCH-DEV");
  }
  ~Core() {
    vumovideodata_deinit();
    vumovideo_setavdatacallback(nullptr);
    vumo_lib_set_running(false);
    vumovideodata_set_pool_ops(nullptr);
  }
};

// The reference: every fragment copied into a fresh buffer and freed.
void PlainCopy(const std::vector<uint8_t>& frame, std::vector<uint8_t>* joined) {
  for (uint32_t at = 0; at < frame.size(); at += VUMO_VIDEO_FRAGMENT) {
    uint32_t n = std::min<uint32_t>(VUMO_VIDEO_FRAGMENT, uint32_t(frame.size()) - at);
    auto* b = static_cast<uint8_t*>(malloc(24 + n));
    memcpy(b + 24, frame.data() + at, n);
    if (joined != nullptr) memcpy(joined->data() + at, b + 24, n);
    // Keeps the compiler from removing the allocation and copy, whose result is otherwise unused
    // when joined is null.
    benchmark::DoNotOptimize(b);
    free(b);
  }
}

void BM_SendKeyFrames(benchmark::State& state) {
  // The benchmark argument selects the key mode: 100 sets the per-frame key flag, and any other
  // value leaves the connection key in use.
  Core core(state.range(0) == 100 ? 1 : 0);
  std::vector<uint8_t> frame(kFrame);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 7);
  vumo_av_frame f{2, 0, 0, 1, 0, 0, 0, kFrame, frame.data()};
  double vumo = 0, ref = 0;
  // The pool's counter carries over between runs, so the rate is taken from the difference.
  uint64_t units0 = g_pool.units;
  for (auto _ : state) {
    vumo += Seconds([&] {
      for (int i = 0; i < kFramesPerRound; ++i) vumovideo_data_send(&core.key, VUMO_MSG_VIDEO, &f);
    });
    ref += Seconds([&] {
      for (int i = 0; i < kFramesPerRound; ++i) PlainCopy(frame, nullptr);
    });
  }
  // With 20 iterations this is 20 * 50 * 153600 / 1e6 = 153.6 MB, the amount that both the channel
  // and the plain copy process.
  const double mb = double(state.iterations()) * kFramesPerRound * kFrame / 1e6;
  state.counters["units_per_s"] = double(g_pool.units - units0) / vumo;
  state.counters["MB_per_s"] = mb / vumo;
  state.counters["copy_MB_per_s"] = mb / ref;
  // Time of the copy over time of the channel: 1 would be as fast as copying, 0.25 four times
  // slower.
  state.counters["ratio_vumo_to_copy"] = ref / vumo;
}
BENCHMARK(BM_SendKeyFrames)->Arg(1)->Arg(100)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fragments encrypted as a device sends them (the first two with the
// connection key) are handed to the channel's receive thread and joined.
void BM_Reassembly(benchmark::State& state) {
  Core core(0);
  std::vector<uint8_t> frame(kFrame);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i * 13);
  // Opens the channel (and its receive thread).
  vumo_av_frame a{1, 0, 0, 0, 0, 0, 0, 4, frame.data()};
  vumovideo_data_send(&core.key, VUMO_MSG_AUDIO, &a);
  uint8_t record[VUMO_POOL_RECORD_SIZE] = {};
  vumo_unit_keys keys{};
  keys.device_record = record;
  keys.query = [](const void* r, vumo_oqtconn_pub_t* out) {
    vumo_pool_pubrec pub;
    PQuery(r, &pub);
    *out = pub.conn;
    return 0;
  };
  vumovideomakekey(&keys);
  // Rounds up so that a short last fragment is counted. With a fragment size of 1000, for
  // instance, 153600 bytes would give 154 fragments. The fragment numbers passed below run from 1
  // to count.
  const uint16_t count = uint16_t((kFrame + VUMO_VIDEO_FRAGMENT - 1) / VUMO_VIDEO_FRAGMENT);
  std::vector<std::vector<uint8_t>> units;
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t at = i * VUMO_VIDEO_FRAGMENT, n = std::min<uint32_t>(VUMO_VIDEO_FRAGMENT, kFrame - at);
    oqt_queue_data_t* q =
        lib_vumovideo_packet_create(&keys, VUMO_MSG_VIDEO, 0, 0, 1, 0, count, uint16_t(i + 1), frame.data() + at, n);
    // The bytes are copied out because the packet is freed straight away; the copies are reused in
    // each round.
    units.emplace_back(q->unit, q->unit + q->length);
    vumo_unit_free(q);
  }
  vumovideo_releasekey(&keys);
  std::vector<uint8_t> joined(kFrame);
  double vumo = 0, ref = 0;
  for (auto _ : state) {
    // The frame counter is cumulative, so the target is relative to its present value.
    uint64_t target = g_frames + kFramesPerRound;
    vumo += Seconds([&] {
      for (int f = 0; f < kFramesPerRound; ++f) {
        // All units of a frame are queued in order under one lock, so a single notification is
        // enough: the reader finds the inbox non-empty and takes the rest without waiting.
        std::lock_guard<std::mutex> lock(g_pool.lock);
        for (const auto& u : units) {
          // Message and data are separate heap blocks from the library's allocators, because
          // ownership passes to the receiver. This copying is part of the measured time.
          auto* m = static_cast<vumo_pool_msg*>(vumocalloc(1, sizeof(vumo_pool_msg)));
          m->length = uint32_t(u.size());
          m->data = static_cast<uint8_t*>(vumomalloc(u.size()));
          memcpy(m->data, u.data(), u.size());
          g_pool.inbox.push_back(m);
        }
        g_pool.ready.notify_one();
      }
      // Bounds the wait, so a lost frame ends in the error below instead of a hang.
      auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (g_frames < target && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    });
    ref += Seconds([&] {
      for (int f = 0; f < kFramesPerRound; ++f) PlainCopy(frame, &joined);
    });
  }
  // Compares bytes as well as implying the frame count: 20 iterations must deliver 20 * 50 *
  // 153600 = 153,600,000 bytes.
  if (g_frame_bytes != uint64_t(state.iterations()) * kFramesPerRound * kFrame) state.SkipWithError("frames lost");
  const double mb = double(state.iterations()) * kFramesPerRound * kFrame / 1e6;
  state.counters["MB_per_s"] = mb / vumo;
  state.counters["copy_MB_per_s"] = mb / ref;
  state.counters["ratio_vumo_to_copy"] = ref / vumo;
}
BENCHMARK(BM_Reassembly)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
