/*
 * Checks a bounded queue whose messages live in slots the queue owns. A slot goes from alloc to
 * post to recv to free, and the tests follow the pointer itself to show that nothing is copied on
 * the way. Each side, free and queued, has a semaphore and a count of sleeping waiters, which the
 * tests read to time their wake-ups. The failure hook used for init is global, so it must be set
 * back to 0 before a normal init can work.
 */
#include "msg_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace {

// On Linux a named semaphore appears as a file under /dev/shm with the prefix "sem.", so a file
// check is enough. The name is appended as it stands and must not begin with a slash.
bool NameExists(const char* name) {
  return std::filesystem::exists(std::string("/dev/shm/sem.") + name);
}

// Also used on a queue that has not been initialised, so the name must not depend on anything that
// init fills in.
std::string SemName(const msg_queue_t& q, int free_side) {
  char name[128];
  msg_queue_sem_name(&q, free_side, name, sizeof name);
  return name;
}

// A failed ASSERT returns from this helper only. The calling test is marked as failed but runs on.
void WaitFor(const std::function<bool()>& cond) { ASSERT_TRUE(vyrtest::WaitUntil(cond)); }

TEST(MsgQueue, SizesRoundUpToEightAndDepthsToPowersOfTwo) {
  // For {5, 100}, 5 bytes round up to 8 and 100 slots to 128. Values that already fit, such as 24
  // bytes or 4096 slots, stay as they are, and a depth of 1 counts as a power of two.
  struct Case {
    int size, count, msg_size, depth;
  } cases[] = {{5, 100, 8, 128}, {24, 128, 24, 128}, {16, 1, 16, 1}, {1, 3, 8, 4}, {8, 4096, 8, 4096}};
  for (const Case& c : cases) {
    // Deliberately not zeroed: init has to set up the record whatever it held before.
    msg_queue_t q;
    ASSERT_EQ(msg_queue_init(&q, c.size, c.count), 0);
    EXPECT_EQ(q.msg_size, c.msg_size);
    EXPECT_EQ(q.depth, c.depth);
    EXPECT_EQ(msg_queue_free_slots(&q), c.depth);
    // Slots are aligned for pointer-sized fields.
    void* slot = msg_queue_try_alloc(&q);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 8, 0u);
    msg_queue_free(&q, slot);
    msg_queue_destroy(&q);
  }
}

TEST(MsgQueue, RefusesBadSizes) {
  msg_queue_t q{};
  EXPECT_EQ(msg_queue_init(&q, 0, 8), -1);
  EXPECT_EQ(msg_queue_init(&q, 8, 0), -1);
  EXPECT_EQ(msg_queue_init(&q, -8, 8), -1);
  EXPECT_EQ(msg_queue_init(nullptr, 8, 8), -1);
  // 2^30 bytes times 2^20 slots is 2^50, which also overflows a 32-bit product, so the size check
  // must not be done in int.
  EXPECT_EQ(msg_queue_init(&q, 1 << 30, 1 << 20), -1) << "depth x size beyond any memory";
  EXPECT_EQ(msg_queue_try_alloc(nullptr), nullptr);
  EXPECT_EQ(msg_queue_free_slots(nullptr), 0);
}

TEST(MsgQueue, ExhaustedQueueAnswersNoneAndCountStaysAtZero) {
  msg_queue_t q{};
  ASSERT_EQ(msg_queue_init(&q, 16, 4), 0);
  std::set<void*> slots;
  // The set merges equal pointers, so four entries prove four distinct slots.
  for (int i = 0; i < 4; ++i) slots.insert(msg_queue_try_alloc(&q));
  EXPECT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots.count(nullptr), 0u);
  EXPECT_EQ(msg_queue_try_alloc(&q), nullptr);
  EXPECT_EQ(msg_queue_try_alloc(&q), nullptr);
  // The two refused attempts must not push the count below zero, or the frees below would not
  // bring it back to 4.
  EXPECT_EQ(msg_queue_free_slots(&q), 0);
  // Slots that are allocated but not posted are invisible to the receiver.
  EXPECT_EQ(msg_queue_try_recv(&q), nullptr);
  for (void* s : slots) msg_queue_free(&q, s);
  EXPECT_EQ(msg_queue_free_slots(&q), 4);
  msg_queue_destroy(&q);
}

TEST(MsgQueue, OneThreadsPostsArriveInOrderInTheSameSlots) {
  msg_queue_t q{};
  ASSERT_EQ(msg_queue_init(&q, 8, 8), 0);
  void* a = msg_queue_alloc(&q);
  void* b = msg_queue_alloc(&q);
  void* c = msg_queue_alloc(&q);
  for (void* s : {a, b, c}) msg_queue_post(&q, s);
  EXPECT_EQ(msg_queue_recv(&q), a);
  EXPECT_EQ(msg_queue_recv(&q), b);
  EXPECT_EQ(msg_queue_recv(&q), c);
  EXPECT_EQ(msg_queue_try_recv(&q), nullptr);
  for (void* s : {a, b, c}) msg_queue_free(&q, s);
  msg_queue_destroy(&q);
}

TEST(MsgQueue, SleepingReceiverWakesOnPostAndSleepingAllocatorOnFree) {
  msg_queue_t q{};
  // With a depth of 1, a single slot that is held makes the next alloc sleep.
  ASSERT_EQ(msg_queue_init(&q, 8, 1), 0);
  std::atomic<void*> received{nullptr};
  std::thread receiver([&] { received = msg_queue_recv(&q); });
  // Posting only after the receiver has registered as a waiter exercises the wake-up path, where
  // an earlier post could be picked up without sleeping. The load is atomic because the other
  // thread writes the field.
  WaitFor([&] { return __atomic_load_n(&q.queued_waiters, __ATOMIC_SEQ_CST) == 1; });
  void* slot = msg_queue_alloc(&q);
  msg_queue_post(&q, slot);
  receiver.join();
  EXPECT_EQ(received.load(), slot);

  std::atomic<void*> allocated{nullptr};
  std::thread allocator([&] { allocated = msg_queue_alloc(&q); });
  // The slot received above has not been freed yet, so this allocator has to wait.
  WaitFor([&] { return __atomic_load_n(&q.free_waiters, __ATOMIC_SEQ_CST) == 1; });
  msg_queue_free(&q, slot);
  allocator.join();
  EXPECT_EQ(allocated.load(), slot);
  msg_queue_free(&q, slot);
  msg_queue_destroy(&q);
}

TEST(MsgQueue, SemaphoreNamesDifferAndNoneStaysBehind) {
  msg_queue_t q1{}, q2{};
  ASSERT_EQ(msg_queue_init(&q1, 8, 4), 0);
  ASSERT_EQ(msg_queue_init(&q2, 8, 4), 0);
  std::set<std::string> names = {SemName(q1, 1), SemName(q1, 0), SemName(q2, 1), SemName(q2, 0)};
  EXPECT_EQ(names.size(), 4u);
  // The names are already gone while both queues are alive, so a process that dies leaves nothing
  // behind.
  for (const std::string& n : names) EXPECT_FALSE(NameExists(n.c_str())) << n;
  EXPECT_EQ(q1.free_sem_unnamed, 0) << "the named semaphore is the first choice";
  msg_queue_destroy(&q1);
  msg_queue_destroy(&q2);
}

TEST(MsgQueue, TakenNameFallsBackToAnUnnamedSemaphore) {
  msg_queue_t q{};
  std::string name = SemName(q, 1);
  // Takes the name of the free side before init runs. Only that side then falls back, and the
  // queued side keeps its named semaphore.
  sem_t* squatter = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
  ASSERT_NE(squatter, SEM_FAILED);
  ASSERT_EQ(msg_queue_init(&q, 8, 2), 0);
  EXPECT_EQ(q.free_sem_unnamed, 1);
  EXPECT_EQ(q.queued_sem_unnamed, 0);
  void* s = msg_queue_alloc(&q);
  msg_queue_post(&q, s);
  EXPECT_EQ(msg_queue_recv(&q), s);
  msg_queue_free(&q, s);
  msg_queue_destroy(&q);
  sem_close(squatter);
  // The test created this name itself, so it has to remove it as well.
  sem_unlink(name.c_str());
}

TEST(MsgQueue, InitFailingAtAnyStepReleasesEverything) {
  for (int step = 1; step <= 5; ++step) {
    // Left uninitialised on purpose: after a failed init, storage must have been set to null by
    // init itself.
    msg_queue_t q;
    msg_queue_test_fail_step(step);
    EXPECT_EQ(msg_queue_init(&q, 8, 16), -1) << step;
    EXPECT_EQ(q.storage, nullptr);
    EXPECT_FALSE(NameExists(SemName(q, 1).c_str()));
    EXPECT_FALSE(NameExists(SemName(q, 0).c_str()));
    msg_queue_test_fail_step(0);
    ASSERT_EQ(msg_queue_init(&q, 8, 16), 0) << "the queue record is reusable after a failure";
    msg_queue_destroy(&q);
  }
}

// 4 producers and 4 consumers through a small queue: every message arrives
// once, and each consumer sees each producer's messages in order.
TEST(MsgQueue, ManyProducersAndConsumersLoseNothing) {
  // 20000 messages pass through 8 slots, so producers and consumers keep running into a full or an
  // empty queue.
  constexpr int kProducers = 4, kConsumers = 4, kPerProducer = 5000;
  struct Msg {
    int producer;
    int seq;
  };
  msg_queue_t q{};
  ASSERT_EQ(msg_queue_init(&q, sizeof(Msg), 8), 0);
  std::vector<std::thread> threads;
  // Sized before the threads start. Each consumer appends to its own vector, so no lock is needed,
  // and the results are read after the join.
  std::vector<std::vector<Msg>> got(kConsumers);
  for (int p = 0; p < kProducers; ++p)
    threads.emplace_back([&q, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        Msg* m = static_cast<Msg*>(msg_queue_alloc(&q));
        m->producer = p;
        m->seq = i;
        msg_queue_post(&q, m);
      }
    });
  for (int c = 0; c < kConsumers; ++c)
    threads.emplace_back([&q, &got, c] {
      for (;;) {
        Msg* m = static_cast<Msg*>(msg_queue_recv(&q));
        // Copied before the free, because a producer may take and overwrite the slot as soon as it
        // is returned.
        Msg copy = *m;
        msg_queue_free(&q, m);
        if (copy.producer < 0) return;
        got[c].push_back(copy);
      }
    });
  // Producers occupy the first four places in threads. Joining them first puts the stop messages
  // behind all real ones, and each consumer takes exactly one stop before it returns.
  for (int p = 0; p < kProducers; ++p) threads[p].join();
  for (int c = 0; c < kConsumers; ++c) {
    Msg* stop = static_cast<Msg*>(msg_queue_alloc(&q));
    // Only the producer field is set. The consumer tests it before it stores the copy, so the
    // stale seq is never looked at.
    stop->producer = -1;
    msg_queue_post(&q, stop);
  }
  for (size_t t = kProducers; t < threads.size(); ++t) threads[t].join();

  std::vector<std::vector<int>> seen(kProducers, std::vector<int>(kPerProducer, 0));
  for (int c = 0; c < kConsumers; ++c) {
    // Starts at -1 so that seq 0 counts as an advance.
    std::vector<int> last(kProducers, -1);
    for (const Msg& m : got[c]) {
      EXPECT_GT(m.seq, last[m.producer]) << "consumer " << c << " producer " << m.producer;
      last[m.producer] = m.seq;
      ++seen[m.producer][m.seq];
    }
  }
  for (int p = 0; p < kProducers; ++p)
    for (int i = 0; i < kPerProducer; ++i) ASSERT_EQ(seen[p][i], 1) << p << ":" << i;
  // All 8 slots are back, so no message and no stop was left unfreed.
  EXPECT_EQ(msg_queue_free_slots(&q), 8);
  msg_queue_destroy(&q);
}

}  // namespace
