// 1,000 device-information requests (code 0x50000001) over the NVR control
// channel to a loopback NVR, against the same request and reply sizes over a
// raw blocking TCP echo on loopback, for the ratio. Reports p50 and p99.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kx_net/kx_net.h"
#include "ncpcontrolchannel.h"
#include "support/fake_nvr.h"

namespace {

// Each benchmark sets up one connection, times 1,000 round trips on it one by one, and hands the
// sorted times to a shared report. The first goes through the NVR channel to a fake recorder; the
// second sends plain blocks of matching size to an echo thread over a loopback socket.
constexpr int kRoundTrips = 1000;
constexpr size_t kRequest = 20;
// 152 bytes in all; the 132 must stay equal to the size the fake NVR's handler passes to Reply, or
// the two benchmarks stop being comparable.
constexpr size_t kReply = 20 + 132;

// Sorts the caller's vector in place and needs at least one sample. With 1,000 samples it picks
// elements 500 and 990.
void Report(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_NvrDevInfoRoundTrip(benchmark::State& state) {
  FakeNvr nvr;
  nvr.SetHandler([](const FakeNvr::Request& r) {
    return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 132)}};
  });
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  snprintf(info.address, sizeof info.address, "%s", nvr.address().c_str());
  info.port = nvr.port();
  kxnet::CNcpControlChannel channel;
  if (channel.Connect(nullptr, &info) != 0) {
    state.SkipWithError("login failed");
    return;
  }
  std::vector<double> us;
  NVR_DEVICE_INFO dev;
  int len = 0;
  for (auto _ : state) {
    // Samples are dropped at the start of each iteration, so the reported percentiles describe the
    // last one only.
    us.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (channel.GetConfig(0x50000001, nullptr, 0, &dev, sizeof dev, &len) != 0) {
        state.SkipWithError("request failed");
        return;
      }
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  Report(state, us);
}
BENCHMARK(BM_NvrDevInfoRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// TCP may move fewer bytes than asked, so this loops until all n are done. An error or a closed
// peer gives false, and MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
// SIGPIPE.
bool Exact(int fd, char* p, size_t n, bool sending) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = sending ? send(fd, p + done, n - done, MSG_NOSIGNAL) : recv(fd, p + done, n - done, 0);
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

void BM_RawTcpEchoRoundTrip(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t slen = sizeof sin;
  bind(listener, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  listen(listener, 1);
  // The bind used port 0, so the kernel chose one; this writes it back into sin, which the connect
  // below uses. As listen has already run, that connect can complete before the thread reaches
  // accept.
  getsockname(listener, reinterpret_cast<sockaddr*>(&sin), &slen);
  std::thread server([listener] {
    int fd = accept(listener, nullptr, nullptr);
    int one = 1;
    // Set on both ends, so that Nagle's algorithm does not hold back these small writes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char req[kRequest];
    std::vector<char> reply(kReply, 'e');
    while (Exact(fd, req, sizeof req, false) && Exact(fd, reply.data(), reply.size(), true)) {
    }
    close(fd);
  });
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  char req[kRequest] = {};
  std::vector<char> reply(kReply);
  std::vector<double> us;
  for (auto _ : state) {
    us.clear();
    for (int i = 0; i < kRoundTrips; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (!Exact(fd, req, sizeof req, true) || !Exact(fd, reply.data(), reply.size(), false)) {
        state.SkipWithError("echo failed");
        break;
      }
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  // Ends the server's pending read, which makes its loop stop; joining without this would wait
  // forever.
  shutdown(fd, SHUT_RDWR);
  close(fd);
  server.join();
  close(listener);
  if (!us.empty()) Report(state, us);
}
BENCHMARK(BM_RawTcpEchoRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
