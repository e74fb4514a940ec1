// A command's round trip (GetAlarm through vumovideo_cmd_exe) against a
// device that answers at once behind the data channel's pool interface: the
// median and the 90th percentile, against the 200 ms poll of the answer wait
// (the floor a command would have if it only polled).
#include <benchmark/benchmark.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <vector>

#include "support/pool_fakes.h"
#include "vumo_avdata.h"
#include "vumo_cmd.h"
#include "vumo_os.h"
#include "vumo_rpc_msgs.h"
#include "vumo_settings.h"

namespace {

// One iteration is a single GetAlarm command whose device side runs inside the caller's own send
// call. FSend decodes the request, encodes an answer with the same transaction id and puts it in
// g_inbox, and FRecv hands it back on a later receive. What gets timed is therefore the command
// path itself, with no network or device delay. The pool table has to be installed before the data
// channel starts, and it stays in place until that channel has been shut down.
std::mutex g_lock;
std::deque<std::vector<uint8_t>> g_inbox;  // guarded by g_lock
// Only the address matters: it gives the pool functions a non-null node, and every connect and
// find returns the same one.
char g_node;

vumo_pool_node* Node() { return reinterpret_cast<vumo_pool_node*>(&g_node); }
vumo_pool_node* FConn(const void*, int32_t* code) {
  *code = 0;
  return Node();
}
vumo_pool_node* FFind(const void*, int32_t*) { return Node(); }
int FQuery(const void*, void* out) {
  memset(out, 0, sizeof(vumo_pool_pubrec));
  return 0;
}
// The device: decodes the request and queues its answer at once.
int FSend(vumo_pool_node*, uint32_t, const vumo_pool_msg* m) {
  RpcFrame f{};
  f.length = int32_t(m->length);
  memcpy(f.data, m->data, m->length);
  // The send owns the payload, so it is freed here, after the copy and before the decode, which
  // also covers the -1 return.
  vumofree(m->data);
  vumo_rpc_Header h{};
  if (!vumo_rpc_RpcHeader_decode(&h, &f)) return -1;
  RpcBody body{};
  uint32_t v13 = 13;
  GetAlarm_RpcResponse_encode(&body, 1, 3, 5, 7, 9, 11, &v13);
  RpcFrame answer{};
  vumo_rpc_RpcHeader_encode(&answer, "0.1.2", h.method, 2, 0, "", &body, h.trans_id, 0);
  std::lock_guard<std::mutex> g(g_lock);
  g_inbox.emplace_back(answer.data, answer.data + answer.length);
  return 0;
}
vumo_pool_msg* FRecv(vumo_pool_node*, int32_t*) {
  std::lock_guard<std::mutex> g(g_lock);
  // An empty inbox returns null at once instead of blocking, so waiting for an answer is left to
  // the receiving side.
  if (g_inbox.empty()) return nullptr;
  vumo_pool_msg* m = vumofake::PoolMsg(g_inbox.front());
  g_inbox.pop_front();
  return m;
}
const vumo_avdata_pool_ops kInstant = {FConn, FFind, FQuery, FSend, FRecv, vumofake::RoomyCount,
                                       vumofake::QuietClose, vumofake::NoReplace, vumofake::IgnoreUser};

constexpr double kPollMs = 200.0;

void BM_CommandRoundTrip(benchmark::State& state) {
  vumovideodata_set_pool_ops(&kInstant);
  vumo_lib_set_running(true);
  vumovideodata_init();
  vumovideo_devkey key{};
  strcpy(key.device_id, "BENCH-01");
  GetAlarm_RpcRequest req{1};
  GetAlarm_RpcResponse out{};
  std::vector<double> ms;
  int failed = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    // The comparison adds 1 for each non-zero result; a failed call's time still goes into the
    // samples.
    failed += vumovideo_cmd_exe(&key, VUMOVIDEO_CMD_GETALARM, &req, &out) != 0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  vumovideodata_deinit();
  vumo_lib_set_running(false);
  vumovideodata_set_pool_ops(nullptr);
  std::sort(ms.begin(), ms.end());
  // Indexes count from zero in the sorted samples: with 60 calls the median is ms[30] and the 90th
  // percentile is ms[54].
  double median = ms[ms.size() / 2], p90 = ms[ms.size() * 9 / 10];
  state.counters["median_ms"] = median;
  state.counters["p90_ms"] = p90;
  state.counters["poll_ms"] = kPollMs;
  state.counters["median_vs_poll"] = median / kPollMs;
  state.counters["failed"] = failed;
  printf("command round trip: median %.2f ms, p90 %.2f ms over %zu calls; the 200 ms poll: ratio %.3f\n",
         median, p90, ms.size(), median / kPollMs);
}
BENCHMARK(BM_CommandRoundTrip)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
