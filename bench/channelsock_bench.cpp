// Loopback throughput received through CChannelSock::Process / OnRecv against
// a plain non-blocking read loop (poll, then recv until it would block) with
// the same 4,095-byte reads, and one with 64 KiB reads. A writer thread sends
// 16 MiB per iteration with plain send(2); the iteration ends when the
// receiving side has seen the last byte.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "channelsock.h"
#include "socktool.h"

namespace {

// Times how fast one thread drains a loopback TCP connection while a second thread fills it. Each
// benchmark keeps one LoopbackPair for its whole run; per iteration it starts WriteRound on the
// sender, receives until kRound bytes are counted, then joins the writer. The channel variant
// counts in Counter::OnRecv and RawLoop adds up what recv returns, so both stop at the same total.
constexpr int64_t kRound = 16 * 1024 * 1024;
constexpr int kBlock = 64 * 1024;

struct LoopbackPair {
  int sender = -1, receiver = -1;
  LoopbackPair() {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bind(l, reinterpret_cast<sockaddr*>(&a), len);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can connect before it accepts because the kernel completes the handshake in the
    // listen backlog; getsockname has just filled in the port that bind chose for port 0.
    connect(sender, reinterpret_cast<sockaddr*>(&a), len);
    receiver = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    // Only the receiving end is non-blocking: RawLoop leaves its inner loop when recv finds
    // nothing, while WriteRound relies on send waiting for buffer space.
    fcntl(receiver, F_SETFL, fcntl(receiver, F_GETFL) | O_NONBLOCK);
  }
  ~LoopbackPair() {
    if (sender >= 0) close(sender);
    if (receiver >= 0) close(receiver);
  }
};

void WriteRound(int fd) {
  std::vector<char> block(kBlock, 'v');
  int64_t left = kRound;
  while (left > 0) {
    ssize_t rc = send(fd, block.data(), static_cast<size_t>(left < kBlock ? left : kBlock), MSG_NOSIGNAL);
    if (rc <= 0) return;
    // send may accept less than asked, so only the accepted count comes off; with full sends a
    // round takes 256 blocks.
    left -= rc;
  }
}

struct Counter : IChannelCB {
  int64_t bytes = 0;
  void OnRecv(IChannel*, void*, int len) override { bytes += len; }
  void OnError(IChannel*, int) override {}
};

void BM_ChannelOnRecv(benchmark::State& state) {
  LoopbackPair pair;
  CChannelSock channel(static_cast<SOCKET>(pair.receiver));
  pair.receiver = -1;  // the channel owns it now
  Counter counter;
  channel.SetCB(&counter);
  for (auto _ : state) {
    counter.bytes = 0;
    std::thread writer(WriteRound, pair.sender);
    while (counter.bytes < kRound) channel.Process();
    // Joining before the next iteration keeps two writers from ever sharing the sender.
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_ChannelOnRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

void RawLoop(benchmark::State& state, int chunk) {
  LoopbackPair pair;
  // The extra byte is for the terminator: a full read of chunk bytes puts its zero at buf[chunk].
  std::vector<char> buf(static_cast<size_t>(chunk) + 1);
  for (auto _ : state) {
    int64_t got = 0;
    std::thread writer(WriteRound, pair.sender);
    while (got < kRound) {
      pollfd p{pair.receiver, POLLIN, 0};
      poll(&p, 1, 10);
      for (;;) {
        ssize_t n = recv(pair.receiver, buf.data(), static_cast<size_t>(chunk), 0);
        if (n <= 0) break;
        buf[static_cast<size_t>(n)] = 0;
        benchmark::DoNotOptimize(buf.data());
        got += n;
      }
    }
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * kRound);
}

void BM_RawReadLoop4095(benchmark::State& state) { RawLoop(state, CChannelSock::kRecvBufSize - 1); }
BENCHMARK(BM_RawReadLoop4095)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawReadLoop64K(benchmark::State& state) { RawLoop(state, kBlock); }
BENCHMARK(BM_RawReadLoop64K)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
