/*
 * Runs SocketDispatcher over loopback sockets and checks the events, states, error codes and
 * enabled-event masks it produces. Socket events are delivered while the calling thread's message
 * loop runs, so a typical test attaches an Events recorder, starts an operation and then pumps
 * until a counter moves. Look-up tests install their own resolver to force a failure or a delay.
 * The delivery order within one batch is tested by calling HandleEvent directly with a hand-made
 * mask.
 */
#include "socketdispatcher.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/icmp.h"
#include "platform/resolve.h"
#include "support/held_port.h"
#include "thread.h"
#include "winping.h"

namespace {

// Counts each signal and also logs the sequence, because counters alone cannot show which came
// first. A recorder may be destroyed before the socket it watches: has_slots drops its connections
// in its destructor.
struct Events : sigslot::has_slots<sigslot::single_threaded> {
  int connects = 0, reads = 0, writes = 0, closes = 0;
  int close_error = 0;
  std::vector<std::string> order;
  void Watch(AsyncSocket* s) {
    s->SignalConnectEvent.connect(this, &Events::OnConnect);
    s->SignalReadEvent.connect(this, &Events::OnRead);
    s->SignalWriteEvent.connect(this, &Events::OnWrite);
    s->SignalCloseEvent.connect(this, &Events::OnClose);
  }
  void OnConnect(AsyncSocket*) {
    ++connects;
    order.push_back("connect");
  }
  void OnRead(AsyncSocket*) {
    ++reads;
    order.push_back("read");
  }
  void OnWrite(AsyncSocket*) {
    ++writes;
    order.push_back("write");
  }
  void OnClose(AsyncSocket*, int err) {
    ++closes;
    close_error = err;
    order.push_back("close");
  }
};

class SocketDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = ThreadManager::Instance()->CurrentThread();
    // The cast is unchecked: the current thread must already have a PhysicalSocketServer as its
    // socket server.
    ss_ = static_cast<PhysicalSocketServer*>(self_->socketserver());
  }
  // Runs the calling thread's loop (socket server included) until pred holds.
  template <class Pred>
  bool PumpUntil(Pred pred) {
    // At most 500 rounds of 10 ms, so roughly five seconds of waiting; after that the caller gets
    // false instead of a hang.
    for (int i = 0; i < 500 && !pred(); ++i) self_->ProcessMessages(10);
    return pred();
  }
  std::unique_ptr<SocketDispatcher> Listener() {
    auto l = std::make_unique<SocketDispatcher>(ss_);
    EXPECT_TRUE(l->Create(AF_INET, SOCK_STREAM));
    // Port 0 lets the system pick a free port, which callers read back through GetLocalAddress().
    EXPECT_EQ(l->Bind(SocketAddress("127.0.0.1", 0)), 0);
    EXPECT_EQ(l->Listen(5), 0);
    return l;
  }
  // Bound but never listening, and held: refused, and no other test takes it.
  SocketAddress ClosedPort() { return SocketAddress(0x7F000001u, vyrtest::ProcessDeadPort(SOCK_STREAM)); }

  Thread* self_ = nullptr;
  PhysicalSocketServer* ss_ = nullptr;
};

TEST_F(SocketDispatcherTest, AcceptConnectReadWriteThenPeerCloseAfterTheData) {
  auto listener = Listener();
  EXPECT_EQ(listener->GetState(), Socket::STATE_CONNECTING);
  EXPECT_EQ(listener->enabled_events(), DE_ACCEPT);
  // rfind with position 0 is a prefix test; the port after the colon differs from run to run.
  EXPECT_EQ(listener->debug_address().rfind("Listening @ 127.0.0.1:", 0), 0u);
  Events lev, cev, aev;
  lev.Watch(listener.get());

  auto client = std::make_unique<SocketDispatcher>(ss_);
  ASSERT_TRUE(client->Create(SOCK_STREAM));
  EXPECT_NE(client->id(), 0u);
  cev.Watch(client.get());
  ASSERT_EQ(client->Connect(listener->GetLocalAddress()), 0);
  // Masked, so the check holds whether or not the connect bit is set as well.
  EXPECT_EQ(client->enabled_events() & (DE_READ | DE_WRITE), DE_READ | DE_WRITE);
  // The second call must fail without disturbing the first attempt, which still completes below.
  EXPECT_EQ(client->Connect(listener->GetLocalAddress()), -1);  // already connecting
  EXPECT_EQ(client->GetError(), 103);

  // A waiting connection is announced through the listener's read signal, hence lev.reads. One
  // pump serves both ends, since they share this thread's server.
  ASSERT_TRUE(PumpUntil([&] { return lev.reads > 0 && cev.connects > 0; }));
  EXPECT_EQ(client->GetState(), Socket::STATE_CONNECTED);
  EXPECT_EQ(listener->enabled_events() & DE_ACCEPT, 0);  // delivered: cleared
  SocketAddress peer;
  std::unique_ptr<AsyncSocket> accepted(listener->Accept(&peer));
  ASSERT_NE(accepted, nullptr);
  auto* adopted = static_cast<SocketDispatcher*>(accepted.get());
  // An accepted socket carries id 0, unlike one made by Create, so a nonzero id cannot be used as
  // a sign that a dispatcher is open.
  EXPECT_EQ(adopted->id(), 0u);
  EXPECT_EQ(adopted->GetState(), Socket::STATE_CONNECTED);
  EXPECT_EQ(adopted->enabled_events(), DE_READ | DE_WRITE);
  EXPECT_EQ(peer, client->GetLocalAddress());
  EXPECT_EQ(listener->enabled_events() & DE_ACCEPT, DE_ACCEPT);  // re-enabled
  aev.Watch(accepted.get());

  ASSERT_EQ(client->Send("hello", 5), 5);
  ASSERT_TRUE(PumpUntil([&] { return aev.reads > 0; }));
  char buf[64];
  EXPECT_EQ(accepted->Recv(buf, 0), 0);  // capacity 0: recv's own result, not the end-of-data -1
  // All five bytes are still there: the zero-capacity read before consumed nothing.
  ASSERT_EQ(accepted->Recv(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  // The peer writes and closes: the data first, then one close.
  ASSERT_EQ(accepted->Send("bye", 3), 3);
  accepted.reset();
  // Reads are counted only while pumping, so a snapshot taken after the peer has closed still
  // cannot miss the event.
  int before = cev.reads;
  ASSERT_TRUE(PumpUntil([&] { return cev.reads > before; }));
  ASSERT_EQ(client->Recv(buf, sizeof buf), 3);
  EXPECT_EQ(client->Recv(buf, sizeof buf), -1);  // end of data reads as would-block
  EXPECT_EQ(client->GetError(), 140);
  ASSERT_TRUE(PumpUntil([&] { return cev.closes > 0; }));
  // Keeps the loop running a little longer so that a duplicate close would show up in the count.
  self_->ProcessMessages(50);
  EXPECT_EQ(cev.closes, 1);
  EXPECT_EQ(cev.close_error, 0);
  EXPECT_EQ(client->GetState(), Socket::STATE_CLOSED);
}

TEST_F(SocketDispatcherTest, RefusedConnectEndsWithCloseAndItsError) {
  SocketAddress addr = ClosedPort();
  auto client = std::make_unique<SocketDispatcher>(ss_);
  Events ev;
  ev.Watch(client.get());
  // The system may refuse a loopback connect at once or only after the call has returned. The
  // first gives a failed call with the error set, the second a close event carrying the same
  // error.
  int r = client->Connect(addr);
  if (r == 0) {
    ASSERT_TRUE(PumpUntil([&] { return ev.closes > 0; }));
    EXPECT_EQ(ev.close_error, 10061);
    EXPECT_EQ(ev.connects, 0);
  } else {
    EXPECT_EQ(client->GetError(), 10061);  // refused at once
  }
  self_->ProcessMessages(30);
  // At most one rather than exactly one, because the immediate refusal need not raise a close
  // event.
  EXPECT_LE(ev.closes, 1);
}

TEST_F(SocketDispatcherTest, ConnectByNameResolvesFirst) {
  auto listener = Listener();
  Events lev;
  lev.Watch(listener.get());
  auto client = std::make_unique<SocketDispatcher>(ss_);
  Events cev;
  cev.Watch(client.get());
  // With a name, Connect only starts the look-up and returns 0; the state is already CONNECTING
  // although no socket handle exists yet.
  ASSERT_EQ(client->Connect(SocketAddress("localhost", listener->GetLocalAddress().port())), 0);
  EXPECT_EQ(client->GetState(), Socket::STATE_CONNECTING);
  EXPECT_EQ(client->SocketHandle(), INVALID_SOCKET);  // made when the look-up ends
  ASSERT_TRUE(PumpUntil([&] { return cev.connects > 0 && lev.reads > 0; }));
  EXPECT_NE(client->id(), 0u);
  // The peer address is optional; null means the caller does not want it.
  std::unique_ptr<AsyncSocket> accepted(listener->Accept(nullptr));
  EXPECT_NE(accepted, nullptr);
}

TEST_F(SocketDispatcherTest, FailedLookUpClosesWithItsError) {
  platform::ScopedResolver fail(platform::FailingResolver(EAI_NONAME));
  auto client = std::make_unique<SocketDispatcher>(ss_);
  Events ev;
  ev.Watch(client.get());
  // Connect succeeds because the look-up has only begun; its failure can reach the caller only
  // through the close event.
  ASSERT_EQ(client->Connect(SocketAddress("camera.invalid", 80)), 0);
  ASSERT_TRUE(PumpUntil([&] { return ev.closes > 0; }));
  // The resolver's EAI_NONAME is reported as the Winsock host-not-found code, not as the raw value
  // that ResolveHostname returns.
  EXPECT_EQ(ev.close_error, 11001);
  EXPECT_EQ(client->GetError(), 11001);
  EXPECT_EQ(client->GetState(), Socket::STATE_CLOSED);
}

TEST_F(SocketDispatcherTest, CloseDuringLookUpChangesNothing) {
  // Holds the look-up until Release(), so the Close below is certain to land while it is still
  // running.
  platform::StallingResolver stall(platform::TableResolver({{"cam", {"127.0.0.1"}}}));
  platform::ScopedResolver use(stall.resolver());
  auto listener = Listener();
  auto client = std::make_unique<SocketDispatcher>(ss_);
  Events cev;
  cev.Watch(client.get());
  ASSERT_EQ(client->Connect(SocketAddress("cam", listener->GetLocalAddress().port())), 0);
  // Close does not cancel the pending look-up: it reports success, the state stays CONNECTING, and
  // the connection is still made once the resolver answers. Code that wants to abandon such a
  // connect cannot rely on Close alone.
  EXPECT_EQ(client->Close(), 0);  // no socket yet
  EXPECT_EQ(client->GetState(), Socket::STATE_CONNECTING);
  stall.Release();
  ASSERT_TRUE(PumpUntil([&] { return cev.connects > 0; }));
}

TEST_F(SocketDispatcherTest, DatagramsBothWays) {
  SocketDispatcher a(ss_), b(ss_);
  ASSERT_TRUE(a.Create(AF_INET, SOCK_DGRAM));
  ASSERT_TRUE(b.Create(AF_INET, SOCK_DGRAM));
  // A datagram socket has no connection to wait for, so reading and writing are enabled as soon as
  // it is created.
  EXPECT_EQ(a.enabled_events(), DE_READ | DE_WRITE);
  ASSERT_EQ(a.Bind(SocketAddress("127.0.0.1", 0)), 0);
  ASSERT_EQ(b.Bind(SocketAddress("127.0.0.1", 0)), 0);
  Events bev;
  bev.Watch(&b);
  ASSERT_EQ(a.SendTo("ping", 4, b.GetLocalAddress()), 4);
  ASSERT_TRUE(PumpUntil([&] { return bev.reads > 0; }));
  char buf[16];
  SocketAddress from;
  ASSERT_EQ(b.RecvFrom(buf, sizeof buf, &from), 4);
  EXPECT_EQ(from, a.GetLocalAddress());
  // Delivering the read event clears its bit; RecvFrom must set it again or later datagrams would
  // go unannounced.
  EXPECT_EQ(b.enabled_events() & DE_READ, DE_READ);
}

TEST_F(SocketDispatcherTest, OptionsAndIds) {
  SocketDispatcher a(ss_), b(ss_);
  ASSERT_TRUE(a.Create(SOCK_STREAM));
  ASSERT_TRUE(b.Create(SOCK_STREAM));
  EXPECT_NE(a.id(), b.id());
  uint32_t old = a.id();
  ASSERT_TRUE(a.Create(SOCK_STREAM));  // re-created: a new id, still one registration
  EXPECT_NE(a.id(), old);
  EXPECT_EQ(a.SetOption(Socket::OPT_NO_DELAY, 1), 0);
  // Starts at 0 so that the 1 read back must have come from GetOption.
  int v = 0;
  EXPECT_EQ(a.GetOption(Socket::OPT_NO_DELAY, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(a.SetOption(Socket::OPT_DONT_FRAGMENT, 1), 0);
  EXPECT_EQ(a.GetOption(Socket::OPT_DONT_FRAGMENT, &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(a.SetOption(static_cast<Socket::Option>(4), 1), -1);  // asserted
  EXPECT_EQ(a.SetOption(static_cast<Socket::Option>(5), 1), -1);
  EXPECT_EQ(a.GetOption(static_cast<Socket::Option>(6), &v), -1);
  // Closing resets the id to 0, and closing again is harmless and still returns 0.
  a.Close();
  EXPECT_EQ(a.id(), 0u);
  EXPECT_EQ(a.Close(), 0);
}

TEST_F(SocketDispatcherTest, EstimateMtu) {
  SocketDispatcher lone(ss_);
  ASSERT_TRUE(lone.Create(SOCK_STREAM));
  uint16_t mtu = 0;
  EXPECT_EQ(lone.EstimateMtu(&mtu), -1);  // not connected
  EXPECT_EQ(lone.GetError(), 126);

  auto listener = Listener();
  SocketDispatcher client(ss_);
  Events cev;
  cev.Watch(&client);
  ASSERT_EQ(client.Connect(listener->GetLocalAddress()), 0);
  ASSERT_TRUE(PumpUntil([&] { return cev.connects > 0; }));

  platform::SetIcmpUnavailableForTest(true);
  EXPECT_EQ(client.EstimateMtu(&mtu), -1);
  // The switch is global, so it is turned back before anything else needs ICMP, including the
  // WinPing check below.
  platform::SetIcmpUnavailableForTest(false);
  EXPECT_EQ(client.GetError(), 22);

  // Skips only the real measurement; the failure cases above have already run on machines without
  // ICMP access.
  if (!WinPing().IsValid()) GTEST_SKIP() << "no ICMP socket on this machine";
  ASSERT_EQ(client.EstimateMtu(&mtu), 0);
  EXPECT_EQ(mtu, 65535);  // the loopback takes the largest plateau
}

// Delivery order connect, accept, read, write; a slot that closes the socket
// stops the rest of the batch except the read, and the close stays pending
// only for the socket it was meant for.
TEST_F(SocketDispatcherTest, HandleEventOrderAndIdChecks) {
  // Closes the victim from inside its own connect slot, so HandleEvent finds the socket gone
  // halfway through the batch.
  struct Closer : Events {
    SocketDispatcher* victim = nullptr;
    void OnConnectClose(AsyncSocket* s) {
      OnConnect(s);
      victim->Close();
    }
  };
  SocketDispatcher d(ss_);
  ASSERT_TRUE(d.Create(SOCK_STREAM));
  Events all;
  all.Watch(&d);
  // Accept and read both surface as the read signal, so four bits give two "read" entries between
  // connect and write.
  d.HandleEvent(DE_CONNECT | DE_ACCEPT | DE_READ | DE_WRITE, 0);
  EXPECT_EQ(all.order, (std::vector<std::string>{"connect", "read", "read", "write"}));

  SocketDispatcher e(ss_);
  ASSERT_TRUE(e.Create(SOCK_STREAM));
  Closer c;
  c.victim = &e;
  e.SignalConnectEvent.connect(&c, &Closer::OnConnectClose);
  // sigslot's connect deduces one class from both arguments; the cast makes the object match the
  // Events member pointer, where a plain Closer pointer would not compile.
  e.SignalReadEvent.connect(static_cast<Events*>(&c), &Events::OnRead);
  e.SignalWriteEvent.connect(static_cast<Events*>(&c), &Events::OnWrite);
  e.SignalCloseEvent.connect(static_cast<Events*>(&c), &Events::OnClose);
  e.HandleEvent(DE_CONNECT | DE_ACCEPT | DE_READ | DE_WRITE | DE_CLOSE, 0);
  // Of the five bits, only connect and one read get through; the accept, which would have logged a
  // second read, and the write are dropped after the close.
  EXPECT_EQ(c.order, (std::vector<std::string>{"connect", "read"}));
  EXPECT_FALSE(e.DeliverPendingClose());  // the close was for the old socket
  EXPECT_EQ(c.closes, 0);
}

TEST_F(SocketDispatcherTest, FactoryFunctions) {
  std::unique_ptr<Socket> plain(CreatePhysicalSocket(ss_, AF_INET, SOCK_STREAM));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetState(), Socket::STATE_CLOSED);
  // Counts are compared with a starting value, since the server belongs to the thread and may
  // already hold other dispatchers. Creating one registers it and destroying it must remove it, or
  // the server would keep a dangling pointer.
  size_t before = ss_->dispatcher_count();
  std::unique_ptr<AsyncSocket> async(CreateSocketDispatcher(ss_, AF_INET, SOCK_STREAM));
  ASSERT_NE(async, nullptr);
  EXPECT_EQ(ss_->dispatcher_count(), before + 1);
  async.reset();
  EXPECT_EQ(ss_->dispatcher_count(), before);
  // A family the system does not support yields null, not a dispatcher without a socket.
  EXPECT_EQ(CreateSocketDispatcher(ss_, 12345, SOCK_STREAM), nullptr);
}

// The server hands out the same sockets through its own interface.
TEST_F(SocketDispatcherTest, ServerCreatesSocketsThroughTheFactories) {
  size_t before = ss_->dispatcher_count();
  std::unique_ptr<AsyncSocket> async(ss_->CreateAsyncSocket(SOCK_STREAM));
  ASSERT_NE(async, nullptr);
  // Sockets made through the server must be registered too, otherwise their events would not be
  // delivered.
  EXPECT_EQ(ss_->dispatcher_count(), before + 1);
  std::unique_ptr<Socket> plain(ss_->CreateSocket(AF_INET, SOCK_DGRAM));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetState(), Socket::STATE_CLOSED);
}

}  // namespace
