// Round trip of a device call: a payload sent with SendObjectMessage runs on
// the device thread, its result is read back and the payload is handed to the
// device thread for deletion. Reports p50 and p99 in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "basethread.h"
#include "objectbase.h"
#include "objectmessagedata.h"
#include "platform/clock.h"

namespace {

struct ObjectMessageData_Add : ObjectMessageData {
  ObjectMessageData_Add(CObjBase* o, int v) : ObjectMessageData(o), value(v) {}
  int value;
  int result = 0;
};

class Device : public BaseThread, public CObjBase {
 public:
  ~Device() override { BaseThread::Stop(); }
  int Add(int v) {
    auto* d = new ObjectMessageData_Add(this, v);
    if (SendObjectMessage(kFirstObjectMessage, d) != 0) return -1;
    int r = d->result;
    PostDisposeData(d);
    return r;
  }
  void OnMessage(Message* msg) override {
    BaseThread::OnMessage(msg);
    DispatchObjectMessage(msg);
  }
  void OnObjectMessage(Message* msg) override {
    auto* d = static_cast<ObjectMessageData_Add*>(msg->data);
    d->result = d->value + 1;
  }
};

void BM_DeviceCallRoundTrip(benchmark::State& state) {
  Device dev;
  dev.Start();
  std::vector<double> us;
  us.reserve(200000);
  int v = 0;
  for (auto _ : state) {
    uint64_t t0 = platform::NowUs();
    v = dev.Add(v);
    us.push_back(static_cast<double>(platform::NowUs() - t0));
  }
  benchmark::DoNotOptimize(v);
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
  dev.Stop();
}
BENCHMARK(BM_DeviceCallRoundTrip)->Iterations(20000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
