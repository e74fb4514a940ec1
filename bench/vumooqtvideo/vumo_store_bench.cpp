// Latency of vumovideo_query_p2pinfo on the device information store while
// the connection-help refresh writes (the UPDATEs th_managemnt makes, driven
// back to back from a thread of their own), against the same reads on an
// idle store; prints both means and the ratio.
#include <benchmark/benchmark.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "vumo_infopool.h"
#include "vumo_settings.h"

namespace {

// The store is filled with ids DEV0000 to DEV0047 in batches of four, then the same 2,000 lookups
// are timed twice: alone, and while a writer thread keeps updating those ids. Batch and MeanReadUs
// build the ids with the same format, and the two must stay alike for the lookups to hit. The
// profile, work directory, user and mode are set before the store starts, and the store is stopped
// before its directory is deleted.
constexpr int kDevices = 48;
constexpr int kReads = 2000;

// Builds one answer with four consecutive ids: first = 44 gives DEV0044 to DEV0047. That is why
// kDevices has to be a multiple of four.
GetConnHelp_RpcResponse Batch(int first) {
  GetConnHelp_RpcResponse r{};
  r.help_entries_count = 4;
  for (int i = 0; i < 4; ++i) {
    ConnHelpEntry& e = r.help_entries[i];
    snprintf(e.entry_text51, sizeof e.entry_text51, "DEV%04d", first + i);
    strcpy(e.peer_ip50, "v1");
    strcpy(e.peer_ip20, "10.0.0.20");
    e.peer_port21 = 2000 + i;
    strcpy(e.local_ip, "192.168.1.2");
  }
  return r;
}

double MeanReadUs() {
  auto start = std::chrono::steady_clock::now();
  vumovideo_p2pinfo info{};
  for (int i = 0; i < kReads; ++i) {
    char id[16];
    // Cycles through the ids: 2,000 reads are 41 full rounds of 48 and 32 more.
    snprintf(id, sizeof id, "DEV%04d", i % kDevices);
    // A failed lookup aborts the program, so the mean contains successful reads only.
    if (vumovideo_query_p2pinfo(id, &info) != 0) std::abort();
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kReads;
}

void BM_QueryP2pInfo(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / ("vumo_store_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Local mode keeps the store's own threads idle; the LAN search stays on
  // loopback.
  platform::SetAppProfilePath((dir / "profile.ini").string());
  // These go into the profile file chosen just above, and before the store starts, so that the
  // search addresses are in place by then.
  platform::AppProfile().WriteString("vumooqtvideo", "LanBroadcastAddr", "127.0.0.1");
  platform::AppProfile().WriteString("vumooqtvideo", "LanSearchGroup", "127.0.0.1");
  vumo_lib_set_workdir(dir.c_str());
  vumovideo_userinfo u{};
  strcpy(u.user_name, "bench");
  vumovideo_setuserinfo(&u);
  lib_vumo_set_mode(1);
  vumo_lib_set_running(true);
  const uint8_t bssid[6] = {1, 2, 3, 4, 5, 6};
  vumovideo_setwifibssid(bssid);
  if (vumovideo_infopool_start() != 0) {
    state.SkipWithError("the store did not start");
    return;
  }
  // Twelve batches insert all 48 devices before anything is read.
  for (int i = 0; i < kDevices; i += 4) {
    GetConnHelp_RpcResponse b = Batch(i);
    vumovideoinsertnewdeviceids(&b);
  }
  double idle = 0, busy = 0;
  for (auto _ : state) {
    idle = MeanReadUs();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      // After 44 the index wraps to 0, so the writer only touches ids that already exist. The flag
      // is checked between batches, and a batch in hand is finished first.
      for (int i = 0; !stop.load(); i = (i + 4) % kDevices) {
        GetConnHelp_RpcResponse b = Batch(i);
        vumovideoupdatedeviceids(&b);
      }
    });
    busy = MeanReadUs();
    // The writer is joined before the store is stopped, as it calls into the store until then.
    stop = true;
    writer.join();
  }
  state.counters["idle_us"] = idle;
  state.counters["writing_us"] = busy;
  printf("vumovideo_query_p2pinfo: %.1f us idle, %.1f us while the refresh writes, ratio %.2f\n", idle, busy,
         busy / idle);
  vumovideo_infopool_stop();
  vumo_lib_set_running(false);
  platform::SetAppProfilePath("");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_QueryP2pInfo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
