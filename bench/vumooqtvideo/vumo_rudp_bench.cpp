// Reliable UDP through the seeded lossy relay on loopback: throughput and p99
// latency of 1 KiB messages on the signal and video channels (protocol 1) and
// on protocol 0, at 0 %, 5 % and 20 % loss, each against plain TCP on
// loopback (no loss: the relay carries datagrams only) as a ratio; and the
// memory a stalled peer makes a sender hold.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "rudp_session.h"
#include "support/lossy_relay.h"
#include "support/net_namespace.h"
#include "vumorudp.h"

namespace {

// The bench runs in a network of its own, so the ports it hands the library
// are nobody else's (without root the machine's, which may collide).
[[maybe_unused]] const bool kPrivateNetwork = [] {
  // Runs during static initialisation, ahead of main and of g_enet_init further down, so the
  // library is initialised and its sockets are opened after the switch. An empty answer means
  // success; otherwise the reason is printed and the bench goes on.
  const std::string why = vyrtest::EnterPrivateNetwork();
  if (!why.empty()) std::fprintf(stderr, "no private network (%s): ports may collide\n", why.c_str());
  return why.empty();
}();

constexpr uint32_t kLoopback = 0x7F000001;
// One run carries 1000 messages of 1024 bytes, 1,024,000 bytes in all.
constexpr int kMsg = 1024;
constexpr int kCount = 1000;

// mbps is in millions of bytes per second, not bits; p99_us is in microseconds.
struct Figures {
  double mbps = 0;
  double p99_us = 0;
};

// Takes the vector by value, so sorting leaves the caller's order alone. With 1000 samples it
// returns index 990, the tenth largest; with a single sample, index 0; with none, 0.
double P99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// Writes the send time into the first 8 bytes of the message, so each message carries its own
// start. memcpy avoids any demand on the buffer's alignment.
void Stamp(char* msg) {
  uint64_t now = platform::NowUs();
  memcpy(msg, &now, sizeof now);
}

// Sender and receiver are in one process and read the same clock, so the difference is the one-way
// latency in microseconds.
double Age(const char* msg) {
  uint64_t then;
  memcpy(&then, msg, sizeof then);
  return static_cast<double>(platform::NowUs() - then);
}

// Each end is given a relay port as its peer, so the datagrams pass through the relay and its
// seeded loss. Once connected, three threads work: this one queues messages, pump drives the
// client, and reader collects on the server.
Figures RunRudp(int protocol, int channel, double loss) {
  RelayOptions options;
  options.loss = loss;
  options.seed = 42;
  LossyRelay relay(options);
  // The ports are picked before either end exists because the relay has to know where to forward
  // the first datagram.
  uint16_t server_port = vyrtest::PrivatePort(), client_port = vyrtest::PrivatePort();
  relay.SetPeerA(client_port);
  relay.SetPeerB(server_port);
  vumorudp_handle* client = vumorudp_create(protocol);
  vumorudp_handle* server = vumorudp_create(protocol);
  // Accepting blocks, so it gets a thread of its own while this one connects.
  auto accepted = std::async(std::launch::async, [&] {
    return vumorudp_server_create_and_accept(server, kLoopback, server_port, kLoopback, relay.port_b(), 5000);
  });
  vumorudp_client_create_and_connect(client, kLoopback, client_port, kLoopback, relay.port_a(), 3000);
  char scratch[64];
  // The client is kept serviced until the server has accepted: it makes progress inside its
  // receive call, as in the pump below.
  while (accepted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    vumorudp_recv(client, scratch, sizeof scratch);
  accepted.get();

  std::atomic<bool> done{false};
  // Only the reader appends to this, and this thread looks at it after joining the reader, so it
  // needs no lock.
  std::vector<double> latencies;
  auto start = std::chrono::steady_clock::now();
  // A rest after an empty read, as the pool's reader takes: protocol 0 holds
  // the handle's lock through its 5 ms wait, and a loop straight back into it
  // would starve the sender.
  const auto rest = std::chrono::microseconds(protocol == 0 ? 1000 : 200);
  std::thread pump([&] {  // the sender's receive loop is what sends
    while (!done.load()) {
      if (vumorudp_recv(client, scratch, sizeof scratch) == -3) std::this_thread::sleep_for(rest);
    }
  });
  std::thread reader([&] {
    std::vector<char> buf(4096);
    // The deadline keeps a run from hanging when messages never arrive. The figures then cover the
    // messages received by that time.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (static_cast<int>(latencies.size()) < kCount && std::chrono::steady_clock::now() < end) {
      int rc = vumorudp_recv(server, buf.data(), static_cast<int>(buf.size()));
      // Only a read of exactly one message length is a sample. An empty read (-3) rests, and -1
      // ends the loop.
      if (rc == kMsg) latencies.push_back(Age(buf.data()));
      else if (rc == -3) std::this_thread::sleep_for(rest);
      else if (rc == -1) break;
    }
  });
  std::vector<char> msg(kMsg, 'm');
  for (int i = 0; i < kCount; ++i) {
    // Stamped once, before the retry loop, so the time a message waits while send answers -2 is
    // part of its latency. Stamping again on each retry would hide the back-pressure.
    Stamp(msg.data());
    while (vumorudp_send(client, msg.data(), kMsg, channel) == -2)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The reader has to finish first, while the pump still runs, since the pump is what gets queued
  // messages out. The pump is then joined before the disconnect, so that no thread is using the
  // client handle when it goes.
  reader.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done.store(true);
  pump.join();
  // The two ends close side by side, so neither close has to finish before the other one starts.
  std::thread closer([&] { vumorudp_disconnect(server); });
  vumorudp_disconnect(client);
  closer.join();
  // For example, 1000 messages in 0.5 s give 1000 * 1024 / 0.5 / 1e6 = 2.048 MB/s.
  return {static_cast<double>(latencies.size()) * kMsg / secs / 1e6, P99(latencies)};
}

// The baseline uses the same message size, count and stamps as RunRudp, with one sending thread
// and one reader.
Figures RunTcp() {
  int srv = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the kernel chooses a free one; getsockname reads it back for the
  // connect below.
  bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(srv, 1);
  socklen_t len = sizeof a;
  getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len);
  int cli = socket(AF_INET, SOCK_STREAM, 0);
  // Connecting before accept works on a single thread because the kernel completes the handshake
  // for a listening socket and queues the connection.
  connect(cli, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int peer = accept(srv, nullptr, nullptr);
  int one = 1;
  // Without this, Nagle's algorithm could hold small writes back until earlier data is
  // acknowledged, and that wait would show up as latency.
  setsockopt(cli, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::vector<double> latencies;
  auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::vector<char> buf(kMsg);
    for (int i = 0; i < kCount; ++i) {
      // TCP keeps no message boundaries. MSG_WAITALL collects the full 1024 bytes, so that each
      // buffer starts at a stamp.
      if (recv(peer, buf.data(), kMsg, MSG_WAITALL) != kMsg) break;
      latencies.push_back(Age(buf.data()));
    }
  });
  std::vector<char> msg(kMsg, 't');
  for (int i = 0; i < kCount; ++i) {
    Stamp(msg.data());
    send(cli, msg.data(), kMsg, MSG_NOSIGNAL);
  }
  reader.join();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(cli);
  close(peer);
  close(srv);
  return {static_cast<double>(latencies.size()) * kMsg / secs / 1e6, P99(latencies)};
}

// The TCP run happens once, on the first call, which comes after the timed loop of the first
// BM_Rudp run. Later runs reuse its figures, so their ratios share one baseline.
const Figures& Tcp() {
  static Figures tcp = RunTcp();
  return tcp;
}

// The arguments are protocol, channel type and loss in percent: six combinations for protocol 1
// and three for protocol 0.
void BM_Rudp(benchmark::State& state) {
  int protocol = static_cast<int>(state.range(0));
  int channel = static_cast<int>(state.range(1));
  double loss = static_cast<double>(state.range(2)) / 100.0;
  Figures f;
  for (auto _ : state) f = RunRudp(protocol, channel, loss);
  state.counters["MB/s"] = f.mbps;
  state.counters["p99_us"] = f.p99_us;
  state.counters["tcp_MB/s"] = Tcp().mbps;
  state.counters["tcp_p99_us"] = Tcp().p99_us;
  state.counters["ratio_vs_tcp"] = f.mbps / Tcp().mbps;
}

// Protocol 1 toward a peer that never answers: what the sender keeps per
// channel once sends answer -2 (segments with their payload).
void BM_StalledPeerMemory(benchmark::State& state) {
  int type = static_cast<int>(state.range(0));
  size_t held = 0;
  for (auto _ : state) {
    // This socket is bound but never read. Keeping the port open matters: datagrams to a closed
    // loopback port would come back as connection errors instead of silence.
    int silent = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
    rudp_session* s = Dial(kLoopback, LocalPortOf(silent), kLoopback, 0);
    std::vector<char> msg(kMsg, 's');
    // The count is a backstop: 10,000 messages are 10,240,000 bytes, about ten times the limit
    // reported below, so the loop is meant to end through a negative Write.
    for (int i = 0; i < 10000; ++i) {
      if (Write(s, msg.data(), kMsg, type) < 0) break;
      if (i % 50 == 0) Update(s, platform::Tick32());
    }
    rudp_block* chan = type == 1 ? s->signal_chan : (type == 2 ? s->audio_chan : s->video_chan);
    // Adds the segments of both send lists, so it does not matter how far Update has moved them.
    // Each one counts as its header plus a full mss, whatever its payload length.
    held = (chan->snd_queue.count + chan->snd_buf.count) * (sizeof(rudp_segment) + chan->mss);
    chan->close_state = RUDP_CLOSED;  // nobody to hand-shake with
    // The signal channel is closed as well because chan may be another one; for type 1 both lines
    // set the same block.
    s->signal_chan->close_state = RUDP_CLOSED;
    Destroy(s);
    close(silent);
  }
  state.counters["held_bytes"] = static_cast<double>(held);
  state.counters["limit_bytes"] = 1024000;
}

// The protocol 0 counterpart works through the public calls alone and connects without the relay.
// After the accept nobody calls receive on the server, and sends are counted until one is refused.
void BM_EnetStalledPeerMemory(benchmark::State& state) {
  size_t held = 0;
  for (auto _ : state) {
    uint16_t server_port = vyrtest::PrivatePort();
    vumorudp_handle* server = vumorudp_create(0);
    vumorudp_handle* client = vumorudp_create(0);
    auto accepted = std::async(std::launch::async, [&] {
      return vumorudp_server_create_and_accept(server, kLoopback, server_port, kLoopback, 0, 5000);
    });
    vumorudp_client_create_and_connect(client, kLoopback, 0, kLoopback, server_port, 3000);
    char scratch[64];
    while (accepted.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      vumorudp_recv(client, scratch, sizeof scratch);
    accepted.get();
    std::vector<char> msg(kMsg, 'e');
    int queued = 0;
    while (vumorudp_send(client, msg.data(), kMsg, 3) == 0) ++queued;  // the server never services
    // Counts payload bytes only, unlike the protocol 1 figure, which includes segment headers.
    // 1024 accepted messages would be exactly the 1,048,576 bytes given as the limit.
    held = static_cast<size_t>(queued) * kMsg;
    std::thread closer([&] { vumorudp_disconnect(server); });
    vumorudp_disconnect(client);
    closer.join();
  }
  state.counters["held_bytes"] = static_cast<double>(held);
  state.counters["limit_bytes"] = 1048576;
}

// A global object, so that protocol 0 is initialised before main and thus before any benchmark
// creates a handle.
struct EnetInit {
  EnetInit() { vumorudp_init(0); }
} g_enet_init;

}  // namespace

// protocol, channel type, loss percent
BENCHMARK(BM_Rudp)
    ->ArgsProduct({{1}, {1, 3}, {0, 5, 20}})
    ->Args({0, 1, 0})->Args({0, 1, 5})->Args({0, 1, 20})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StalledPeerMemory)->Arg(1)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnetStalledPeerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
