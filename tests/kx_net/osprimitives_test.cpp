// Threads, events, sockets and the libevent loop of the platform layer.
#include <gtest/gtest.h>
#include <event2/event.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "osevent.h"
#include "ossocket.h"
#include "osthread.h"
#include "platform/resolve.h"
#include "sockev.h"
#include "support/wait.h"

namespace {

class Worker : public kxnet::COsThread {
 public:
  // The thread uses the members of this class, so it must have ended before they are destroyed.
  // Stopping in the base destructor would be too late, because the derived members are gone by
  // then.
  ~Worker() override { Stop(); }
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  // This needs no atomic: the test sets it before Start, and the thread only reads it.
  bool announce = true;

 protected:
  void* Thread() override {
    // Start returns only after the announcement, so this flag is set by then.
    started = true;
    if (announce) ThreadStarted();
    // The limit of 60000 ends the wait even if a test leaves early without setting release.
    vyrtest::WaitUntil([&] { return release.load(); }, 60000);
    // The object's own address is a result the tests can tell from the null reported while the
    // body still runs.
    return this;
  }
};

TEST(OsThreadTest, StartHandshakeRunningAndStop) {
  Worker w;
  w.Stop();  // never started: nothing happens
  EXPECT_FALSE(w.IsRunning());
  ASSERT_EQ(w.Start(), 0);
  EXPECT_TRUE(w.started);
  EXPECT_TRUE(w.IsRunning());
  EXPECT_EQ(w.GetReturnValue(), nullptr);
  // A second Start during a run is refused with -5 and leaves the running thread as it is.
  EXPECT_EQ(w.Start(), -5);
  w.release = true;
  w.Stop();
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(w.GetReturnValue(), &w);
  w.Stop();  // again: harmless
  // Without this reset the second body would find release already true and return at once.
  w.release = false;
  ASSERT_EQ(w.Start(), 0);  // restartable
  // The destructor stops the second run, and with release still false it would have to wait for
  // the body's time limit.
  w.release = true;
}

TEST(OsThreadTest, BodyThatNeverAnnouncesStillLetsStartReturn) {
  Worker w;
  w.announce = false;
  // Release is set before Start so that the body returns at once. Start then has to notice the end
  // of the thread, since ThreadStarted is never called.
  w.release = true;
  EXPECT_EQ(w.Start(), 0);
  w.Stop();
  EXPECT_EQ(w.GetReturnValue(), &w);
}

TEST(OsEventTest, ManualAndAutoReset) {
  auto manual = kxnet::EventCreate(true, true);
  EXPECT_EQ(kxnet::EventWaitFor(manual.get(), 0), kxnet::kWaitObject0);
  EXPECT_EQ(kxnet::EventWaitFor(manual.get(), 0), kxnet::kWaitObject0);  // stays set
  kxnet::EventReset(manual.get());
  EXPECT_EQ(kxnet::EventWaitFor(manual.get(), 10), kxnet::kWaitTimeout);

  auto automatic = kxnet::EventCreate(false, false);
  // The set may come before or after the wait begins. Both orders pass, because the event keeps
  // the signal until a wait takes it.
  std::thread setter([&] { kxnet::EventSet(automatic.get()); });
  EXPECT_EQ(kxnet::EventWaitFor(automatic.get(), 10000), kxnet::kWaitObject0);
  // The thread holds a reference to the event variable, so it is joined before EventClose clears
  // that variable.
  setter.join();
  EXPECT_EQ(kxnet::EventWaitFor(automatic.get(), 0), kxnet::kWaitTimeout);  // taken by the wait
  kxnet::EventClose(automatic);
  EXPECT_EQ(automatic, nullptr);
}

TEST(OsSocketTest, ResolveHostAndLoopbackRoundTrip) {
  platform::ScopedResolver table(platform::TableResolver({{"nvr.test", {"127.0.0.9"}}}));
  // Sixteen bytes hold the longest dotted IPv4 text, 15 characters, and its terminator. The
  // initial text shows whether a failed lookup writes to the buffer.
  char out[16] = "untouched";
  EXPECT_TRUE(kxnet::ResolveHost("nvr.test", out, sizeof out));
  EXPECT_STREQ(out, "127.0.0.9");
  char keep[16] = "untouched";
  EXPECT_FALSE(kxnet::ResolveHost("other.test", keep, sizeof keep));
  EXPECT_STREQ(keep, "untouched");
  EXPECT_EQ(kxnet::SockStartup(), 0);

  kxnet::COsSocket server;
  ASSERT_TRUE(server.Create(AF_INET, SOCK_STREAM, 0));
  // Port 0 lets the system choose a free port, so the number has to be read back with GetSockName.
  // It arrives in network byte order, hence the ntohs before Connect.
  ASSERT_TRUE(server.Bind(0));
  ASSERT_TRUE(server.Listen(1));
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  ASSERT_EQ(platform::GetSockName(server.GetHandle(), reinterpret_cast<sockaddr*>(&sin), &len), 0);
  kxnet::COsSocket client;
  ASSERT_TRUE(client.Create(AF_INET, SOCK_STREAM, 0));
  // Connect can finish before Accept is called because the listening socket queues the connection,
  // so one thread can play both sides.
  ASSERT_TRUE(client.Connect("127.0.0.1", ntohs(sin.sin_port)));
  kxnet::COsSocket peer;
  char peerText[16] = {};
  ASSERT_TRUE(server.Accept(&peer, peerText));
  EXPECT_STREQ(peerText, "127.0.0.1");
  EXPECT_EQ(client.SendAll("hello", 5, 0), 5);
  char got[8] = {};
  EXPECT_EQ(peer.Recv(got, sizeof got, 0), 5);
  EXPECT_STREQ(got, "hello");
  EXPECT_FALSE(client.Connect("not-an-address", 1));
  peer.Close();
  client.Close();
  server.Close();
  EXPECT_EQ(server.GetHandle(), INVALID_SOCKET);
}

// The byte has to be read: libevent's default events are level-triggered, and unread data could
// call this again and raise the count. The counter is atomic because the loop thread adds to it
// while the test thread polls it.
void CountRead(int fd, short, void* arg) {
  char buf[64];
  (void)!recv(fd, buf, sizeof buf, 0);
  ++*static_cast<std::atomic<int>*>(arg);
}

// Since sockev_new refuses a null callback, this stands in where a test needs a valid one that
// does nothing.
void NoOp(int, short, void*) {}

TEST(SockevTest, NullCallbackLeavesTheEventAlone) {
  event_base* base = kxnet::sockev_base_new();
  ASSERT_NE(base, nullptr);
  // The value is only compared, never dereferenced; it shows that a refused call does not write to
  // the output pointer.
  event* ev = reinterpret_cast<event*>(0x1);
  EXPECT_EQ(kxnet::sockev_new(base, 0, &ev, nullptr, nullptr), -1);
  EXPECT_EQ(ev, reinterpret_cast<event*>(0x1));
  EXPECT_EQ(kxnet::sockev_new(nullptr, 0, &ev, &NoOp, nullptr), -1);
  EXPECT_EQ(kxnet::sockev_timer_new(nullptr, 0, 1000, &ev, &NoOp, nullptr), -1);
  kxnet::sockev_base_free(base);
  kxnet::sockev_base_free(nullptr);
  kxnet::sockev_dispatch(nullptr);
  kxnet::sockev_loopbreak(nullptr);
}

// An owner as the channels attach: detach first, so attaching twice leaves
// one base with one read event per socket.
struct Owner {
  event_base* base = nullptr;
  event* read = nullptr;
  event* timer = nullptr;
  // Events are freed before the base they belong to. Clearing the pointers afterwards makes a
  // second call harmless, and the first Attach relies on null being accepted.
  void Detach() {
    std::lock_guard<std::mutex> hold(kxnet::sockev_lock());
    kxnet::sockev_event_free(read);
    kxnet::sockev_event_free(timer);
    kxnet::sockev_base_free(base);
    read = timer = nullptr;
    base = nullptr;
  }
  bool Attach(int fd, std::atomic<int>* reads) {
    // Detach runs before the lock is taken here, because it takes the same std::mutex, which
    // cannot be locked twice by one thread.
    Detach();
    std::lock_guard<std::mutex> hold(kxnet::sockev_lock());
    base = kxnet::sockev_base_new();
    // If a later step fails, what was already created stays in the members until the next Detach.
    // There is no destructor to do it.
    return base != nullptr && kxnet::sockev_new(base, fd, &read, &CountRead, reads) == 0 &&
           kxnet::sockev_timer_new(base, 0, 50000, &timer, &NoOp, nullptr) == 0;
  }
};

TEST(SockevTest, AttachTwiceThenLoopOnAThreadAndBreakFromAnother) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::atomic<int> reads{0};
  Owner owner;
  ASSERT_TRUE(owner.Attach(fds[0], &reads));
  ASSERT_TRUE(owner.Attach(fds[0], &reads));
  // The current base has two events, the read event and the timer.
  EXPECT_EQ(event_base_get_num_events(owner.base, EVENT_BASE_COUNT_ADDED), 2);
  std::thread loop([&] { kxnet::sockev_dispatch(owner.base); });
  ASSERT_EQ(send(fds[1], "x", 1, MSG_NOSIGNAL), 1);
  vyrtest::WaitUntil([&] { return reads.load() > 0; });
  EXPECT_EQ(reads.load(), 1);
  // A break before the loop began would be lost; this loop has served the
  // read, so it runs, and one break from this thread ends it.
  kxnet::sockev_loopbreak(owner.base);
  // The loop must have left the base before Detach frees it, and the descriptors are closed only
  // after their event is gone.
  loop.join();
  owner.Detach();
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
