/*
 * Tests message ordering, ownership and clean-up on one thread, with a fake socket server that
 * never blocks and a fake clock moved by hand. Messages posted for now come out first, then
 * delayed ones by due time, and a message held by Peek comes before those still waiting. Payloads
 * belong to the queue after a successful Post and to the caller after a successful Get; a live
 * counter, checked after each test, shows a payload that was not deleted.
 */
#include "messagequeue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/clock.h"
#include "socketserver.h"
#include "timeutils.h"

namespace {

// Counts and records Wait calls; never blocks.
class FakeServer : public SocketServer {
 public:
  Socket* CreateSocket(int, int) override { return nullptr; }
  Socket* CreateSocket(int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int, int) override { return nullptr; }
  AsyncSocket* CreateAsyncSocket(int) override { return nullptr; }
  bool Wait(int cms, bool) override {
    waits.push_back(cms);
    if (on_wait) on_wait(cms);
    return !fail;
  }
  void WakeUp() override { ++wakeups; }
  std::vector<int> waits;
  int wakeups = 0;
  bool fail = false;
  // A plain function pointer, so only a lambda without captures fits; it lets a test move the
  // clock while Get waits.
  void (*on_wait)(int) = nullptr;
};

std::atomic<int> g_live_payloads{0};
struct Payload : MessageData {
  explicit Payload(int v = 0, uint32_t k = kAnyId) : value(v), key(k) { ++g_live_payloads; }
  ~Payload() override { --g_live_payloads; }
  uint32_t GetKey() const override { return key; }
  int value;
  uint32_t key;
};

struct Recorder : MessageHandler {
  void OnMessage(Message* msg) override { ids.push_back(msg->id); }
  std::vector<uint32_t> ids;
};

uint64_t g_fake_ms = 0;
uint64_t FakeNow() { return g_fake_ms; }

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake_ms = 1000000;
    platform::SetNowMsSource(&FakeNow);
    TimeNowMs();  // let the tick tracker see the fake clock first
  }
  void TearDown() override {
    // Undoes SetTick32Now, which would otherwise shift the 32-bit clock for later tests.
    platform::ResetTick32Offset();
    platform::SetNowMsSource(nullptr);
    EXPECT_EQ(g_live_payloads.load(), 0);
  }
  // Takes every message ready now.
  std::vector<uint32_t> Drain(MessageQueue* q) {
    std::vector<uint32_t> ids;
    Message m;
    // Get hands over the payload, so it is deleted here; deleting null does nothing.
    while (q->Get(&m, 0)) {
      ids.push_back(m.id);
      delete m.data;
    }
    return ids;
  }
};

TEST_F(MessageQueueTest, GetOrderImmediateThenDueDelayedInPostingOrder) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder h;
  q.PostDelayed(10, &h, 20);
  q.PostDelayed(5, &h, 21);
  q.PostDelayed(10, &h, 22);  // same due time as 20: after it
  q.Post(&h, 1);
  q.Post(&h, 2);
  q.PostAt(TimeNowMs() - 5, &h, 23);  // already due
  EXPECT_EQ(q.size(), 6u);
  // 23 is already due, yet comes after 1 and 2: the immediate messages go first. 21, due in 5 ms,
  // sets the delay that is left.
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{1, 2, 23}));
  EXPECT_EQ(q.GetDelay(), 5);
  g_fake_ms += 10;
  q.Post(&h, 3);
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{3, 21, 20, 22}));
  EXPECT_EQ(q.GetDelay(), -1);
}

TEST_F(MessageQueueTest, GetWithZeroTimeoutPollsOnce) {
  FakeServer ss;
  MessageQueue q(&ss);
  Message m;
  EXPECT_FALSE(q.Get(&m, 0));
  EXPECT_EQ(ss.waits, (std::vector<int>{0}));
  ss.waits.clear();
  Recorder h;
  q.PostDelayed(200, &h, 7);
  // Get asks to wait 200 ms and this moves the clock by as much. Nothing else does, so without it
  // the message would never fall due.
  ss.on_wait = [](int cms) { g_fake_ms += cms; };
  EXPECT_TRUE(q.Get(&m, -1));  // waits for the delayed message
  EXPECT_EQ(m.id, 7u);
  EXPECT_EQ(ss.waits, (std::vector<int>{200}));
  ss.fail = true;
  EXPECT_FALSE(q.Get(&m, -1));  // a failing server ends Get
}

// The 32-bit clock wraps between two due times: the one due first comes first
// and nothing waits for the one after the wrap.
TEST_F(MessageQueueTest, DelayedOrderSurvivesClockWrap) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder h;
  platform::SetTick32Now(0xFFFFFFFFu - 50);
  // The clock stands 51 ticks before the wrap: +100 gives trigger 49, +30 gives 0xFFFFFFEB.
  // Comparing plain values would put 49 first, so the order must go by the distance from now.
  q.PostDelayed(100, &h, 2);  // trigger after the wrap (small value)
  q.PostDelayed(30, &h, 1);   // trigger just before the wrap (large value)
  q.PostAt(0xFFFFFFFFu - 40, &h, 0);
  g_fake_ms += 30;
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(q.GetDelay(), 70);
  g_fake_ms += 70;
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{2}));
}

TEST_F(MessageQueueTest, DisposalMessagesNeverReachTheCaller) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder h;
  q.PostDisposeData(new Payload);
  q.Post(&h, 5);
  q.PostDisposeData(new Payload);
  Message m;
  ASSERT_TRUE(q.Get(&m, 0));
  EXPECT_EQ(m.id, 5u);
  // The first disposal message was deleted on the way to 5; the one behind it waits for the next
  // Get, which deletes it and finds nothing to return.
  EXPECT_EQ(g_live_payloads.load(), 1);
  EXPECT_FALSE(q.Get(&m, 0));
  EXPECT_EQ(g_live_payloads.load(), 0);
}

TEST_F(MessageQueueTest, QuitDropsNewPostsAndDeliversWhatIsReady) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder h;
  q.Post(&h, 1);
  Message m;
  ASSERT_TRUE(q.Peek(&m, 0));
  q.Post(&h, 2);
  q.Quit();
  Payload* kept = new Payload;
  EXPECT_FALSE(q.Post(&h, 3, kept));  // dropped; still ours
  EXPECT_FALSE(q.PostDelayed(0, &h, 4));
  q.PostDisposeData(new Payload);  // dropped and deleted at once
  EXPECT_EQ(g_live_payloads.load(), 1);
  delete kept;
  EXPECT_EQ(q.size(), 2u);     // the held message counts
  EXPECT_EQ(q.GetDelay(), 0);  // from the waiting one, not the held one
  // Peek again gives the same held message; Get is what takes it out of the queue.
  ASSERT_TRUE(q.Peek(&m, 0));
  EXPECT_EQ(m.id, 1u);
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{1, 2}));
  q.Restart();
  EXPECT_TRUE(q.Post(&h, 5));
  EXPECT_EQ(Drain(&q), (std::vector<uint32_t>{5}));
}

TEST_F(MessageQueueTest, ClearMatchesAndReturnsInOrder) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder a, b;
  q.Post(&a, 1, new Payload(1));
  Message held;
  ASSERT_TRUE(q.Peek(&held, 0));
  q.Post(&a, 2, new Payload(2));
  q.Post(&b, 2, new Payload(3));
  q.PostDelayed(50, &a, 0, new Payload(4, 7));  // a timer tick with key 7
  q.PostDelayed(60, &a, 0, new Payload(5, 8));
  q.Post(&a, 0);  // no payload: never matches a key

  MessageList removed;
  // Handler, id and key must all match, so key 8 and the message without a payload stay. What goes
  // into removed now belongs to the caller.
  q.Clear(&a, 0, 7, &removed);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(static_cast<Payload*>(removed.front().data)->value, 4);
  delete removed.front().data;
  removed.clear();

  q.Clear(&a, kAnyId, kAnyId, &removed);
  std::vector<int> values;
  for (Message& m : removed) {
    values.push_back(m.data ? static_cast<Payload*>(m.data)->value : 0);
    delete m.data;
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 0, 5}));  // held, immediate, delayed
  EXPECT_EQ(q.size(), 1u);
  q.Clear(nullptr);  // deletes b's payload
  EXPECT_TRUE(q.empty());
}

TEST_F(MessageQueueTest, ClearWarnsAboutLongQueuesButDropsNothing) {
  FakeServer ss;
  MessageQueue q(&ss);
  Recorder h;
  for (int i = 0; i < 150; ++i) q.Post(&h, 1);
  // No message has id 2, so nothing may go.
  q.Clear(&h, 2);
  EXPECT_EQ(q.size(), 150u);
}

TEST_F(MessageQueueTest, DestroyedHandlerIsPurgedFromEveryQueue) {
  FakeServer s1, s2;
  MessageQueue q1(&s1), q2(&s2);
  Recorder keep;
  {
    // Three places to purge: immediate in q1, delayed in q2 and held by Peek in q2. Leaving the
    // block destroys gone, which must take all three messages and their payloads with it.
    Recorder gone;
    q1.Post(&gone, 1, new Payload);
    q1.Post(&keep, 2);
    q2.PostDelayed(100, &gone, 3, new Payload);
    Message m;
    q2.Post(&gone, 4, new Payload);
    ASSERT_TRUE(q2.Peek(&m, 0));
  }
  EXPECT_EQ(g_live_payloads.load(), 0);
  EXPECT_EQ(q1.size(), 1u);
  EXPECT_EQ(q2.size(), 0u);
}

TEST_F(MessageQueueTest, RegistryGoesWithLastActiveQueue) {
  FakeServer ss;
  {
    MessageQueue q(&ss);
    Recorder h;
    q.Post(&h, 1);
    EXPECT_TRUE(MessageQueueRegistry::Exists());
    q.Clear(nullptr);
  }
  // The registry goes with q, its only queue; posting to q2 then finds or makes a new one.
  EXPECT_FALSE(MessageQueueRegistry::Exists());
  MessageQueue q2(&ss);
  Recorder h2;
  q2.Post(&h2, 1);
  EXPECT_TRUE(MessageQueueRegistry::Exists());
}

}  // namespace
