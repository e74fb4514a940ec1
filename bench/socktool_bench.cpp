// Loopback throughput of CSockTool::SendEx/RecvEx in 64 KiB blocks against the
// same transfer with plain send(2)/recv(2) loops. Each iteration moves 16 MiB
// and ends when the reader has taken the last byte.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "socktool.h"

namespace {

constexpr int kBlock = 64 * 1024;
constexpr int kBlocksPerRound = 256;  // 16 MiB

struct LoopbackPair {
  int sender = -1, receiver = -1;
  LoopbackPair() {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(l, reinterpret_cast<sockaddr*>(&a), len);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    sender = socket(AF_INET, SOCK_STREAM, 0);
    connect(sender, reinterpret_cast<sockaddr*>(&a), len);
    receiver = accept(l, nullptr, nullptr);
    close(l);
  }
  ~LoopbackPair() {
    if (sender >= 0) close(sender);
    if (receiver >= 0) close(receiver);
  }
};

bool PlainSend(int fd, const char* p, int n) {
  while (n > 0) {
    ssize_t rc = send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (rc <= 0) return false;
    p += rc;
    n -= static_cast<int>(rc);
  }
  return true;
}

bool PlainRecv(int fd, char* p, int n) {
  while (n > 0) {
    ssize_t rc = recv(fd, p, static_cast<size_t>(n), 0);
    if (rc <= 0) return false;
    p += rc;
    n -= static_cast<int>(rc);
  }
  return true;
}

// The reader takes whole rounds and reports each one.
template <class SendFn, class RecvFn>
void Transfer(benchmark::State& state, SendFn sendBlock, RecvFn recvBlock) {
  LoopbackPair pair;
  std::mutex m;
  std::condition_variable cv;
  long rounds = 0;  // guarded by m
  std::thread reader([&] {
    std::vector<char> buf(kBlock);
    for (;;) {
      for (int i = 0; i < kBlocksPerRound; ++i)
        if (!recvBlock(pair.receiver, buf.data(), kBlock)) return;
      std::lock_guard<std::mutex> lock(m);
      ++rounds;
      cv.notify_one();
    }
  });
  std::vector<char> block(kBlock, 'v');
  long sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBlocksPerRound; ++i) {
      if (!sendBlock(pair.sender, block.data(), kBlock)) {
        state.SkipWithError("send failed");
        break;
      }
    }
    ++sent;
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return rounds >= sent; });
  }
  shutdown(pair.sender, SHUT_WR);
  reader.join();
  state.SetBytesProcessed(state.iterations() * int64_t{kBlock} * kBlocksPerRound);
}

void BM_SockToolSendExRecvEx(benchmark::State& state) {
  Transfer(
      state,
      [](int fd, const char* p, int n) { return CSockTool::SendEx(static_cast<SOCKET>(fd), p, n) == 0; },
      [](int fd, char* p, int n) { return CSockTool::RecvEx(static_cast<SOCKET>(fd), p, n) == 1; });
}
BENCHMARK(BM_SockToolSendExRecvEx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSendRecv(benchmark::State& state) {
  Transfer(state, PlainSend, PlainRecv);
}
BENCHMARK(BM_PlainSendRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
