/*
 * Checks that events posted to a Thread wait in its queue and are raised through the stream's
 * SignalEvent once that thread runs. Recorder keeps each event with its error in order of arrival.
 * Events are posted before the thread starts, so the queue size can be checked without a race.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "stream.h"
#include "thread.h"

namespace {

struct Recorder : sigslot::has_slots<sigslot::single_threaded> {
  std::vector<std::pair<int, int>> seen;
  void On(StreamInterface*, int events, int error) { seen.emplace_back(events, error); }
};

TEST(StreamEvents, SeveralEventsArriveInPostingOrder) {
  Thread t;
  NullStream stream;
  Recorder r;
  stream.SignalEvent.connect(&r, &Recorder::On);
  stream.PostEvent(&t, SE_OPEN, 0);
  stream.PostEvent(&t, SE_READ, 0);
  stream.PostEvent(&t, SE_WRITE, 0);
  stream.PostEvent(&t, SE_CLOSE, 54);
  EXPECT_EQ(t.size(), 4u);
  ASSERT_TRUE(t.Start());
  // The recorder is read only after Stop, when the other thread no longer writes to it.
  t.Stop();
  EXPECT_EQ(r.seen, (std::vector<std::pair<int, int>>{{SE_OPEN, 0}, {SE_READ, 0}, {SE_WRITE, 0}, {SE_CLOSE, 54}}));
}

TEST(StreamEvents, NoTargetThreadPostsNothing) {
  NullStream stream;
  Recorder r;
  stream.SignalEvent.connect(&r, &Recorder::On);
  stream.PostEvent(nullptr, SE_READ, 0);
  ThreadManager::Instance();  // the manager exists; the new thread below has no Thread
  std::thread([&] { stream.PostEvent(SE_READ, 0); }).join();
  EXPECT_TRUE(r.seen.empty());
}

TEST(StreamEvents, ADestroyedStreamTakesItsQueuedEventsWithIt) {
  Thread t;
  Recorder r;
  {
    NullStream stream;
    stream.SignalEvent.connect(&r, &Recorder::On);
    stream.PostEvent(&t, SE_READ, 0);
    EXPECT_EQ(t.size(), 1u);
  }
  EXPECT_EQ(t.size(), 0u);  // removed (and freed) with the stream
  // Running the thread now shows that nothing queued still refers to the destroyed stream.
  ASSERT_TRUE(t.Start());
  t.Stop();
  EXPECT_TRUE(r.seen.empty());
}

}  // namespace
