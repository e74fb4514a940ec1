/*
 * Checks a bounded byte queue through its copying calls, its direct spans, its offset access and
 * the events it posts to an owner thread. Most cases use a capacity of 8 or 16 bytes, so that
 * every wrap of the ring can be followed by hand. An event reaches a listener only once the
 * owner's message queue is pumped, so the event case works in rounds of acting and then
 * collecting. The threaded case compares running hashes of both ends instead of keeping the data.
 */
#include "fifobuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "thread.h"

namespace {

// Records the event code and the delivering thread of each call; both vectors grow in step. The
// has_slots base disconnects on destruction, so a log on the stack leaves no dangling slot in the
// fifo.
struct EventLog : sigslot::has_slots<sigslot::single_threaded> {
  std::vector<int> events;
  std::vector<Thread*> on;
  void On(StreamInterface*, int ev, int) {
    events.push_back(ev);
    on.push_back(ThreadManager::Instance()->CurrentThread());
  }
};

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override { self_ = ThreadManager::Instance()->CurrentThread(); }
  // Emits the events posted so far (on this, the owner thread).
  std::vector<int> Events(FifoBuffer& fifo) {
    // Connecting this late loses nothing, because posted events wait in the owner's queue until
    // ProcessMessages runs. The log is local, so each call returns only what was delivered during
    // that call.
    EventLog log;
    fifo.SignalEvent.connect(&log, &EventLog::On);
    self_->ProcessMessages(0);
    for (Thread* t : log.on) EXPECT_EQ(t, self_);
    return log.events;
  }
  // Expects success, so it must not be called on an empty buffer, which answers RESULT_BLOCK. The
  // result is trimmed to the bytes that were there, so n may exceed the buffered length.
  std::string Read(FifoBuffer& fifo, size_t n) {
    std::string s(n, '\0');
    size_t got = 0;
    EXPECT_EQ(fifo.Read(s.data(), n, &got, nullptr), RESULT_SUCCESS);
    s.resize(got);
    return s;
  }
  Thread* self_ = nullptr;
};

TEST_F(FifoTest, EventsOnlyOnTheEmptyAndFullEdges) {
  FifoBuffer fifo(8, self_);
  size_t n = 0;
  // Ten bytes meet eight free ones: a partial write is still a success, and n tells how much was
  // taken.
  ASSERT_EQ(fifo.Write("0123456789", 10, &n, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(fifo.Write("x", 1, &n, nullptr), RESULT_BLOCK);
  EXPECT_EQ(Events(fifo), (std::vector<int>{SE_READ}));
  EXPECT_EQ(Read(fifo, 3), "012");
  EXPECT_EQ(Read(fifo, 1), "3");  // not full any more: no second event
  EXPECT_EQ(Events(fifo), (std::vector<int>{SE_WRITE}));
  ASSERT_EQ(fifo.Write("abcd", 4, &n, nullptr), RESULT_SUCCESS);  // wraps to the start
  EXPECT_EQ(Events(fifo), std::vector<int>{});                   // was not empty
  // "4567" sits at indices 4 to 7 and "abcd" at 0 to 3; one Read joins both pieces.
  EXPECT_EQ(Read(fifo, 8), "4567abcd");
  EXPECT_EQ(fifo.Read(&n, 1, nullptr, nullptr), RESULT_BLOCK);
}

TEST_F(FifoTest, SpansFollowTheWrap) {
  FifoBuffer fifo(8, nullptr);
  size_t n;
  fifo.Write("012345", 6, &n, nullptr);
  Read(fifo, 5);  // read position 5, one byte left
  fifo.Write("abcd", 4, &n, nullptr);  // 5 buffered: "5abcd", wrapped after "5ab"
  size_t len = 0;
  // A span covers only contiguous bytes. Indices 5 to 7 hold "5ab" and indices 0 and 1 hold "cd",
  // so the data takes two rounds of get and consume.
  auto* span = static_cast<const char*>(fifo.GetReadSpan(&len));
  EXPECT_EQ(std::string(span, len), "5ab");
  fifo.ConsumeReadSpan(len);
  span = static_cast<const char*>(fifo.GetReadSpan(&len));
  EXPECT_EQ(std::string(span, len), "cd");
  fifo.ConsumeReadSpan(len);

  // Empty with the read position at 2: the write span restarts at 0.
  auto* w = static_cast<char*>(fifo.GetWriteSpan(&len));
  // From position 2 at most 6 contiguous bytes would be left; 8 is possible only after the
  // restart.
  EXPECT_EQ(len, 8u);
  memcpy(w, "XYZ", 3);
  fifo.CommitWriteSpan(3);
  EXPECT_EQ(Read(fifo, 8), "XYZ");
}

TEST_F(FifoTest, OffsetsDoNotMoveTheData) {
  FifoBuffer fifo(16, nullptr);
  size_t n;
  fifo.Write("12345", 5, &n, nullptr);
  char buf[8] = {};
  // The offset counts from the read position: skipping 2 of 5 bytes leaves 3, although 8 were
  // asked for.
  ASSERT_EQ(fifo.ReadAtOffset(buf, 8, 2, &n), RESULT_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "345");
  size_t buffered = 0;
  fifo.GetBufferedSize(&buffered);
  EXPECT_EQ(buffered, 5u);
  EXPECT_EQ(fifo.ReadAtOffset(buf, 8, 5, &n), RESULT_BLOCK);

  // For writes the offset counts from the end of the buffered data, and the bytes stay invisible
  // to readers until CommitWriteSpan.
  ASSERT_EQ(fifo.WriteAtOffset("ab", 2, 0, &n), RESULT_SUCCESS);
  fifo.GetBufferedSize(&buffered);
  EXPECT_EQ(buffered, 5u);  // not yet part of the data
  fifo.CommitWriteSpan(2);
  EXPECT_EQ(Read(fifo, 16), "12345ab");

  fifo.Write("z", 1, &n, nullptr);
  fifo.Close();
  // Only "z" is left, so offset 1 is past the data. After Close no more can arrive, hence
  // RESULT_END where an open buffer gave RESULT_BLOCK.
  EXPECT_EQ(fifo.ReadAtOffset(buf, 8, 1, &n), RESULT_END);
}

TEST_F(FifoTest, SetCapacityKeepsWrappedBytesInOrder) {
  FifoBuffer fifo(8, nullptr);
  size_t n;
  fifo.Write("abcdefgh", 8, &n, nullptr);
  Read(fifo, 6);
  fifo.Write("ijkl", 4, &n, nullptr);  // "ghijkl", wrapped
  EXPECT_FALSE(fifo.SetCapacity(5));  // below the buffered length
  ASSERT_TRUE(fifo.SetCapacity(32));
  size_t len;
  auto* span = static_cast<const char*>(fifo.GetReadSpan(&len));
  EXPECT_EQ(std::string(span, len), "ghijkl");  // from index 0, in one piece
  // Shrinking to exactly the six buffered bytes is allowed and leaves the buffer full.
  ASSERT_TRUE(fifo.SetCapacity(6));
  EXPECT_EQ(fifo.Write("m", 1, &n, nullptr), RESULT_BLOCK);
  EXPECT_EQ(Read(fifo, 32), "ghijkl");
}

TEST_F(FifoTest, CloseDrainsThenEnds) {
  FifoBuffer fifo(8, nullptr);
  size_t n;
  fifo.Write("abc", 3, &n, nullptr);
  fifo.Close();
  EXPECT_EQ(fifo.GetState(), STREAM_CLOSED);
  EXPECT_EQ(fifo.Write("d", 1, &n, nullptr), RESULT_END);
  EXPECT_EQ(fifo.GetWriteSpan(&n), nullptr);
  EXPECT_EQ(Read(fifo, 8), "abc");
  EXPECT_EQ(fifo.Read(&n, 1, nullptr, nullptr), RESULT_END);
}

TEST_F(FifoTest, ZeroCapacityAndNoOwnerAreHarmless) {
  FifoBuffer fifo(0, nullptr);
  size_t n = 0;
  char c;
  EXPECT_EQ(fifo.Write("a", 1, &n, nullptr), RESULT_BLOCK);
  EXPECT_EQ(fifo.Read(&c, 1, &n, nullptr), RESULT_BLOCK);
  fifo.GetReadSpan(&n);
  EXPECT_EQ(n, 0u);
  fifo.GetWriteSpan(&n);
  EXPECT_EQ(n, 0u);
  fifo.ConsumeReadSpan(0);
  fifo.CommitWriteSpan(0);
  EXPECT_TRUE(fifo.SetCapacity(4));
  EXPECT_EQ(fifo.Write("ab", 2, &n, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(fifo.SetCapacity(2));
  EXPECT_EQ(Read(fifo, 4), "ab");
}

// An FNV-1a hash that carries h from call to call. The result depends on the bytes and their order
// but not on how they are cut, so writer and reader may use different chunk sizes.
uint64_t Mix(uint64_t h, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// One writer and one reader thread move 100 MB through a 64 KB buffer.
TEST(FifoBufferThreads, HundredMegabytesArriveIntact) {
  constexpr size_t kTotal = 100u << 20;
  FifoBuffer fifo(64 << 10, nullptr);
  uint64_t sent = 14695981039346656037ull, received = sent;
  std::thread writer([&] {
    // 24 KB does not divide 64 KB, so writes keep meeting the wrap at different places.
    std::vector<uint8_t> chunk(24 << 10);
    size_t done = 0;
    uint32_t x = 12345;
    while (done < kTotal) {
      size_t len = std::min(chunk.size(), kTotal - done);
      for (size_t i = 0; i < len; i += 4) {
        x = x * 1664525u + 1013904223u;
        memcpy(&chunk[i], &x, std::min<size_t>(4, len - i));
      }
      sent = Mix(sent, chunk.data(), len);
      size_t off = 0;
      while (off < len) {
        size_t n = 0;
        if (fifo.Write(&chunk[off], len - off, &n, nullptr) == RESULT_SUCCESS) {
          off += n;
        } else {
          std::this_thread::yield();
        }
      }
      done += len;
    }
    // Close serves as the end mark: the reader gets RESULT_END only after draining what is
    // buffered.
    fifo.Close();
  });
  std::vector<uint8_t> buf(32 << 10);
  size_t total = 0;
  for (;;) {
    size_t n = 0;
    StreamResult r = fifo.Read(buf.data(), buf.size(), &n, nullptr);
    if (r == RESULT_END) break;
    if (r == RESULT_BLOCK) {
      std::this_thread::yield();
      continue;
    }
    received = Mix(received, buf.data(), n);
    total += n;
  }
  // The writer updates sent without a lock, so it may be read only after the join.
  writer.join();
  EXPECT_EQ(total, kTotal);
  EXPECT_EQ(received, sent);
}

// An offset so large that data length + offset wraps must not land on the
// unread bytes.
TEST_F(FifoTest, WriteAtHugeOffsetBlocksAndKeepsUnreadBytes) {
  FifoBuffer fifo(8, self_);
  size_t n = 0;
  ASSERT_EQ(fifo.Write("abcd", 4, &n, nullptr), RESULT_SUCCESS);
  // With 4 bytes buffered, the sum for SIZE_MAX - 3 wraps to 0 and for SIZE_MAX to 3, which would
  // look like valid positions. Offset 4 gives 8, the plain case of no room.
  for (size_t offset : {SIZE_MAX, SIZE_MAX - 3, SIZE_MAX - 1, size_t{4}, size_t{100}}) {
    SCOPED_TRACE(offset);
    size_t written = 77;
    EXPECT_EQ(fifo.WriteAtOffset("XY", 2, offset, &written), RESULT_BLOCK);
    EXPECT_EQ(written, 77u);
  }
  size_t written = 0;
  // 4 + 3 = 7 leaves one byte below the capacity, so only "X" fits. It is never committed, so the
  // final read does not show it.
  EXPECT_EQ(fifo.WriteAtOffset("XY", 2, 3, &written), RESULT_SUCCESS);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(Read(fifo, 8), "abcd");
}

}  // namespace
