// Loopback TCP throughput between two dispatchers on one socket server, and the
// cost of one wait pass over 200 idle sockets.
#include <benchmark/benchmark.h>

#include <sys/socket.h>

#include <memory>
#include <vector>

#include "socketdispatcher.h"
#include "thread.h"

namespace {

// Both ends of one connection and the listener behind it. The sockets' signals hold a pointer to
// this object once MakePair has connected them, so it must stay where it is while they live.
struct Pair : sigslot::has_slots<sigslot::single_threaded> {
  std::unique_ptr<SocketDispatcher> listener, client;
  std::unique_ptr<AsyncSocket> server;
  bool connected = false;
  // Takes ownership of the accepted socket; a further accept would replace the one held.
  void OnAccept(AsyncSocket* s) { server.reset(s->Accept(nullptr)); }
  void OnConnect(AsyncSocket*) { connected = true; }
};

// Connects a client and an accepted server socket on ss; false on failure.
bool MakePair(Thread* self, PhysicalSocketServer* ss, Pair* p) {
  p->listener = std::make_unique<SocketDispatcher>(ss);
  if (!p->listener->Create(AF_INET, SOCK_STREAM)) return false;
  // Port 0 lets the system pick a free port; GetLocalAddress() below supplies the port chosen, so
  // Bind has to come before Connect.
  p->listener->Bind(SocketAddress("127.0.0.1", 0));
  p->listener->Listen(5);
  p->listener->SignalReadEvent.connect(p, &Pair::OnAccept);
  p->client = std::make_unique<SocketDispatcher>(ss);
  p->client->SignalConnectEvent.connect(p, &Pair::OnConnect);
  if (p->client->Connect(p->listener->GetLocalAddress()) != 0) return false;
  // A 0 from Connect does not yet mean connected. The two slots run while this thread processes
  // messages, in either order, so both are awaited: at most 500 passes of 10 ms, about 5 s.
  for (int i = 0; i < 500 && !(p->server && p->connected); ++i) self->ProcessMessages(10);
  return p->server && p->connected;
}

// Moves data one way, with its progress kept in to_send and received, so either slot can stop when
// its socket has no more to give or take and resume at the next signal.
struct Pump : sigslot::has_slots<sigslot::multi_threaded_local> {
  AsyncSocket* out = nullptr;
  AsyncSocket* in = nullptr;
  std::vector<char> chunk = std::vector<char>(64 << 10, 'v');
  std::vector<char> buf = std::vector<char>(256 << 10);
  size_t to_send = 0, received = 0;
  void Send(AsyncSocket*) {
    while (to_send > 0) {
      // Every byte of chunk is the same, so a partial send needs no offset: the next one starts at
      // the beginning again. The min() keeps the last piece from exceeding what is left.
      int n = out->Send(chunk.data(), std::min(chunk.size(), to_send));
      if (n <= 0) return;  // writable again later
      to_send -= static_cast<size_t>(n);
    }
  }
  void Read(AsyncSocket*) {
    // Drains the socket until Recv returns 0 or less, so one read signal may account for many
    // buffers.
    for (;;) {
      int n = in->Recv(buf.data(), buf.size());
      if (n <= 0) return;
      received += static_cast<size_t>(n);
    }
  }
};

void BM_LoopbackThroughput(benchmark::State& state) {
  Thread* self = ThreadManager::Instance()->CurrentThread();
  // The cast is unchecked: the current thread must be running on a PhysicalSocketServer.
  auto* ss = static_cast<PhysicalSocketServer*>(self->socketserver());
  Pair p;
  if (!MakePair(self, ss, &p)) {
    state.SkipWithError("no loopback pair");
    return;
  }
  // Declared after the pair and so destroyed first; has_slots then disconnects it from the
  // sockets' signals before the sockets go.
  Pump pump;
  pump.out = p.client.get();
  pump.in = p.server.get();
  p.client->SignalWriteEvent.connect(&pump, &Pump::Send);
  p.server->SignalReadEvent.connect(&pump, &Pump::Read);
  const size_t kBytes = 64u << 20;
  for (auto _ : state) {
    pump.to_send = kBytes;
    pump.received = 0;
    // Starts the transfer directly; what the socket does not accept now follows from write signals
    // during ProcessMessages.
    pump.Send(p.client.get());
    while (pump.received < kBytes) self->ProcessMessages(10);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_LoopbackThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WaitPassWith200IdleSockets(benchmark::State& state) {
  Thread* self = ThreadManager::Instance()->CurrentThread();
  auto* ss = static_cast<PhysicalSocketServer*>(self->socketserver());
  std::vector<std::unique_ptr<SocketDispatcher>> idle;
  for (int i = 0; i < 200; ++i) {
    auto d = std::make_unique<SocketDispatcher>(ss);
    d->Create(AF_INET, SOCK_DGRAM);  // armed for read, never readable
    d->Bind(SocketAddress("127.0.0.1", 0));
    idle.push_back(std::move(d));
  }
  for (auto _ : state) {
    // The zero timeout keeps Wait from blocking. The time covers both calls, while the sockets are
    // made before the loop and stay out of it.
    ss->WakeUp();
    ss->Wait(0, true);
  }
  state.counters["sockets"] = static_cast<double>(idle.size());
}
BENCHMARK(BM_WaitPassWith200IdleSockets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
