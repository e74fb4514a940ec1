// Framed TCP round trips on loopback (vumosendtcpmsg / vumoselect +
// vumorecvtcpmsg on both ends) against plain blocking send/recv of the same
// bytes; prints both and the ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vumo_sock.h"

namespace {

// Each measurement opens a fresh loopback pair, starts a thread that echoes every message, and
// times 200 strictly alternating round trips from the other end. The framed variant uses the
// library's socket calls, the plain one blocking send and recv with the same sizes. Both run in
// every iteration and their times are summed separately. A failure on either side ends that side's
// loop early.
constexpr uint32_t kLoopback = 0x7F000001;
constexpr int kTrips = 200;

struct Pair {
  int a = -1, b = -1;
  explicit Pair(bool framed) {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(kLoopback);
    bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(l, 1);
    socklen_t len = sizeof addr;
    getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len);
    if (framed) {
      a = vumocreatetcpsock(kLoopback, ntohs(addr.sin_port), nullptr, nullptr);
    } else {
      a = socket(AF_INET, SOCK_STREAM, 0);
      connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    // One thread can do both ends because the connection completes in the listen backlog before
    // accept is called.
    b = accept(l, nullptr, nullptr);
    if (framed) vumosetnoblocking(b, 1);
    // Without TCP_NODELAY small messages could be held back waiting for acknowledgements. It is
    // set on both ends in both variants, so neither gains from it alone.
    int one = 1;
    setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    close(l);
  }
  ~Pair() {
    close(a);
    close(b);
  }
};

// Returns -1 when the wait does not report the socket ready, otherwise the receive call's own
// result; callers treat zero and below as the end.
int FramedRecv(int fd, std::vector<uint8_t>& buf) {
  uint32_t wait = 2000000;
  if (vumoselect(fd, &wait) != 1) return -1;
  return vumorecvtcpmsg(fd, buf.data(), static_cast<int>(buf.size()));
}

double FramedSeconds(uint32_t size) {
  Pair p(true);
  std::vector<uint8_t> msg(size, 7);
  // The header is the whole message size in big-endian order, its own 4 bytes included: 1024
  // becomes 00 00 04 00 and 65536 becomes 00 01 00 00.
  msg[0] = size >> 24;
  msg[1] = size >> 16;
  msg[2] = size >> 8;
  msg[3] = size;
  std::thread echo([&] {
    std::vector<uint8_t> buf(size);
    for (int i = 0; i < kTrips; ++i) {
      int n = FramedRecv(p.b, buf);
      if (n <= 0 || vumosendtcpmsg(p.b, buf.data(), n) != 0) return;
    }
  });
  std::vector<uint8_t> back(size);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrips; ++i) {
    if (vumosendtcpmsg(p.a, msg.data(), static_cast<int>(size)) != 0 || FramedRecv(p.a, back) <= 0) break;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  echo.join();
  return s;
}

bool SendAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

double PlainSeconds(uint32_t size) {
  Pair p(false);
  std::vector<uint8_t> msg(size, 7);
  std::thread echo([&] {
    std::vector<uint8_t> buf(size);
    for (int i = 0; i < kTrips; ++i) {
      // MSG_WAITALL makes one recv gather the full message; a shorter count means the peer closed
      // or an error occurred.
      if (recv(p.b, buf.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) return;
      if (!SendAll(p.b, buf.data(), size)) return;
    }
  });
  std::vector<uint8_t> back(size);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTrips; ++i) {
    if (!SendAll(p.a, msg.data(), size) || recv(p.a, back.data(), size, MSG_WAITALL) != static_cast<ssize_t>(size)) break;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  echo.join();
  return s;
}

void BM_FramedRoundTrips(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  double vumo = 0, ref = 0;
  for (auto _ : state) {
    vumo += FramedSeconds(size);
    ref += PlainSeconds(size);
  }
  // Three iterations of 200 trips make 600. The trip count cancels in the ratio, so ref / vumo
  // equals framed speed over plain speed.
  const double trips = double(kTrips) * state.iterations();
  state.counters["framed_trips_per_s"] = trips / vumo;
  state.counters["plain_trips_per_s"] = trips / ref;
  state.counters["ratio_framed_to_plain"] = ref / vumo;
}
BENCHMARK(BM_FramedRoundTrips)->Arg(1024)->Arg(65536)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
