// Cloud services on loopback: pushed messages per second end to end (frame
// on the wire to the application's callback, its thread included) against the
// bare cost of one detached thread per item; the cloud storage connection's
// TLS handshake and a 10 MB download against curl on the same TLS peer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>
#include <random>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "support/push_fakes.h"
#include "support/temp_dir.h"
#include "support/tls_peer.h"
#include "vumo_rpc_msgs.h"
#include "vumooqtvideo.h"

// Two separate benchmarks run against local fakes, each pointing the library at them through a
// temporary profile and clearing the profile path afterwards. The push one sends a prepared batch
// of frames over an established client connection and waits until the callback has counted them
// all. The TLS one connects, requests a file and reads to the end, then has curl fetch the same
// file from the same peer as often as the library succeeded. The profile must be written before
// the library part that reads it is initialised.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Atomic because the callback adds to it on other threads while the benchmark thread polls it.
std::atomic<int> g_delivered{0};
// Counts only calls of kind 0; calls of other kinds are ignored so that they cannot end a batch
// early.
void OnPush(int kind, int, oqtpush_message*, int) {
  if (kind == 0) g_delivered++;
}

std::string Msgqd(int i) {
  MsgqdPush_RpcRequest q{};
  q.qd_msg.msg_type = 2;
  std::string body = "{\"n\":" + std::to_string(i) + "}";
  // The body travels by its explicit size and without a terminator: message 7 has the body
  // {"n":7}, which is 7 bytes.
  q.qd_msg.msg_body.size = static_cast<uint32_t>(body.size());
  memcpy(q.qd_msg.msg_body.bytes, body.data(), body.size());
  snprintf(q.qd_msg.msg_id, sizeof q.qd_msg.msg_id, "M-%d", i);
  return PushFrame("MsgqdPush", 1, 0, PushBody(VUMO_MSG_MsgqdPush_RpcRequest, &q), static_cast<uint32_t>(i));
}

// Polls every 200 microseconds and tests the condition before the deadline, so a condition that
// already holds succeeds even with no time left.
bool WaitFor(const std::function<bool()>& cond, int ms) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_PushedMessages(benchmark::State& state) {
  vyrtest::TempDir dir("vumo-push-bench");
  platform::SetAppProfilePath(dir.Path("profile.ini"));
  FakePushServer server;
  FakeDirectory directory(server.Port());
  // The directory fake's ports have to be in the profile before the push client is initialised and
  // started.
  platform::AppProfile().WriteString("vumooqtvideo", "PushDirPorts", directory.PortList());
  lib_oqtpushinit();
  lib_oqtpushsetaccount("bench", "bench-pass", 2);
  lib_oqtpushsetsrvip("127.0.0.1");
  lib_oqtpushsethbinterval(60000000);
  // A successful start does not yet mean a connection, so the status is polled for up to 5 seconds
  // until it reads 0.
  if (lib_oqtpushstart(1, OnPush) != 0 || !WaitFor([] { return lib_oqtpushstatus() == 0; }, 5000)) {
    state.SkipWithError("push client did not connect");
    return;
  }
  const int kBatch = 1000;
  std::string frames;
  // All 1000 frames are encoded and joined beforehand, which keeps the encoding out of the
  // measured time.
  for (int i = 0; i < kBatch; ++i) frames += Msgqd(i);
  double seconds = 0;
  int total = 0;
  for (auto _ : state) {
    // The reset has to come before the send, or early deliveries would be wiped and the wait would
    // run to its timeout.
    g_delivered = 0;
    auto t0 = Clock::now();
    server.Send(frames);
    WaitFor([&] { return g_delivered.load() >= kBatch; }, 60000);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    // Adds what really arrived, so a batch that timed out lowers the rate instead of being counted
    // as full.
    total += g_delivered.load();
  }
  lib_oqtpushstop();
  lib_oqtpushdeinit();
  platform::SetAppProfilePath("");
  // Reference: the bare cost of one detached thread per item.
  std::atomic<int> done{0};
  auto t0 = Clock::now();
  // Detached threads cannot be joined, so the counter is what tells when the last one has run.
  for (int i = 0; i < kBatch; ++i) std::thread([&done] { done++; }).detach();
  WaitFor([&] { return done.load() >= kBatch; }, 60000);
  double ref = kBatch / std::chrono::duration<double>(Clock::now() - t0).count();
  double rate = seconds > 0 ? total / seconds : 0;
  state.counters["msgs_per_s"] = rate;
  state.counters["bare_threads_per_s"] = ref;
  state.counters["ratio"] = ref > 0 ? rate / ref : 0;
}
BENCHMARK(BM_PushedMessages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// curl's handshake seconds and download bytes per second from the peer.
bool Curl(const std::string& ca, int port, double* appconnect, double* speed) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Curl's standard output becomes the pipe. The downloaded body goes to /dev/null, so only the
  // line of figures from -w arrives there.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string url = "https://localhost:" + std::to_string(port) + "/obj";
  std::string fmt = "%{time_appconnect} %{time_connect} %{speed_download}";
  const char* argv[] = {"/usr/bin/curl", "-s", "--http0.9", "--cacert", ca.c_str(), "-o", "/dev/null",
                        "-w", fmt.c_str(), url.c_str(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its own write end before reading, otherwise the read loop would never see
  // the end of the pipe.
  close(out[1]);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  if (rc != 0) return false;
  waitpid(pid, nullptr, 0);
  double app = 0, conn = 0;
  // Both curl times count from the start of the transfer, so their difference is the TLS handshake
  // alone: 0.012 s minus 0.002 s gives 0.010 s.
  if (sscanf(text.c_str(), "%lf %lf %lf", &app, &conn, speed) != 3) return false;
  *appconnect = app - conn;
  return true;
}

void BM_CloudConnTls(benchmark::State& state) {
  TlsPeer peer;
  int port = peer.ListenRaw();
  if (!peer.ok() || port <= 0) {
    state.SkipWithError("TLS peer did not start");
    return;
  }
  std::string path = peer.Dir() + "/10mb.bin";
  {
    std::string data(10 * 1000 * 1000, '\0');
    // The fixed seed gives the same 10 MB in each run, and random bytes do not compress.
    std::mt19937 gen(1);
    for (char& c : data) c = static_cast<char>(gen());
    std::ofstream(path, std::ios::binary) << data;
  }
  peer.SetFile(port, path);
  vyrtest::TempDir dir("vumo-cloudconn-bench");
  platform::SetAppProfilePath(dir.Path("profile.ini"));
  platform::AppProfile().WriteString("vumooqtvideo", "CAFile", peer.CaFile());
  platform::AppProfile().WriteString("vumooqtvideo", "CloudConnPort", std::to_string(port));
  vumo_cloud_conn_init();
  vumo_cloud_conn* conn = vumo_cloud_conn_create();
  std::vector<char> buf(65536);
  double handshake_s = 0, download_s = 0, bytes = 0;
  int runs = 0;
  for (auto _ : state) {
    // A budget in microseconds that the connect call reduces to what is left, so it must be set
    // again for every connect.
    uint32_t t = 5000000;
    auto t0 = Clock::now();
    // The TCP connect is timed apart, as curl's figure leaves it out.
    if (vumo_cloud_conn_connect_with_port_timeout(conn, "localhost", nullptr, static_cast<uint16_t>(port), &t) != 0) {
      state.SkipWithError("connect failed");
      break;
    }
    // What was used of the budget is the TCP connect and is subtracted. With 0.012 s elapsed and t
    // at 4998000, 0.002 s comes off and 0.010 s remains.
    handshake_s += std::chrono::duration<double>(Clock::now() - t0).count() - (5000000 - t) / 1e6;
    auto t1 = Clock::now();
    // The length 21 is the 17 characters of the request line plus two line ends, without the
    // string's terminator.
    vumo_cloud_conn_send(conn, "GET /obj HTTP/1.1\r\n\r\n", 21);
    for (;;) {
      int n = vumo_cloud_conn_recv(conn, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) break;
      bytes += n;
    }
    download_s += std::chrono::duration<double>(Clock::now() - t1).count();
    ++runs;
  }
  vumo_cloud_conn_destory(conn);
  vumo_cloud_conn_deinit();
  platform::SetAppProfilePath("");
  double curl_hs = 0, curl_speed = 0;
  int curl_runs = 0;
  // A curl run that fails is left out of both the sums and the count, so it does not distort the
  // averages.
  for (int i = 0; i < runs; ++i) {
    double hs = 0, speed = 0;
    if (!Curl(peer.CaFile(), port, &hs, &speed)) continue;
    curl_hs += hs;
    curl_speed += speed;
    ++curl_runs;
  }
  // Leaves without counters when either side has no successful run, which also avoids dividing by
  // zero below.
  if (runs == 0 || curl_runs == 0) return;
  double ms = handshake_s / runs * 1000, mbs = bytes / download_s / 1e6;
  double curl_ms = curl_hs / curl_runs * 1000, curl_mbs = curl_speed / curl_runs / 1e6;
  state.counters["handshake_ms"] = ms;
  state.counters["curl_handshake_ms"] = curl_ms;
  state.counters["handshake_ratio"] = curl_ms > 0 ? ms / curl_ms : 0;
  state.counters["download_MBps"] = mbs;
  state.counters["curl_download_MBps"] = curl_mbs;
  state.counters["download_ratio"] = curl_mbs > 0 ? mbs / curl_mbs : 0;
}
BENCHMARK(BM_CloudConnTls)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
