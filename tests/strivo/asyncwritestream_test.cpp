/*
 * Tests a stream that gathers writes in memory and has a separate Thread hand them to a file, then
 * covers the Buffer class. Write queues bytes and posts a message to the thread; the bytes reach
 * the file when that message runs, or earlier when Flush or Close drains them on the caller's
 * side. Several tests leave the thread unstarted or start it late, which makes the queue length
 * and the number of file writes predictable. The Thread is declared before the stream so that it
 * outlives it.
 */
#include "asyncwritestream.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <string>

#include "buffer.h"
#include "filestream.h"
#include "support/wait.h"
#include "thread.h"

namespace {

// The process id keeps test runs going on at the same time from sharing a file.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
}

// Reads through a handle of its own, so while a stream is open it sees just what has already left
// that stream's buffers.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Counts how often the write thread hands it bytes.
class CountingFileStream : public FileStream {
 public:
  // The counters live in the fixture and must be set before the first Write or Flush. Keeping them
  // outside lets a test read them without touching the file object it handed over.
  std::atomic<int>* writes;
  std::atomic<int>* flushes;
  StreamResult Write(const void* d, size_t n, size_t* w, int* e) override {
    ++*writes;
    return FileStream::Write(d, n, w, e);
  }
  bool Flush() override {
    ++*flushes;
    return FileStream::Flush();
  }
};

class AsyncWriteStreamTest : public ::testing::Test {
 protected:
  CountingFileStream* NewFile(const std::string& path) {
    auto* f = new CountingFileStream;
    f->writes = &writes_;
    f->flushes = &flushes_;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(f->Open(path, "wb", nullptr));
    return f;
  }
  std::atomic<int> writes_{0};
  std::atomic<int> flushes_{0};
};

TEST_F(AsyncWriteStreamTest, ThreeQuickWritesDrainInOneBatch) {
  const std::string path = TempPath("aws_batch");
  Thread writer;  // not started yet: the writes gather
  {
    AsyncWriteStream s(NewFile(path), &writer);
    EXPECT_EQ(s.GetState(), STREAM_OPEN);
    size_t n = 0;
    ASSERT_EQ(s.Write("one,", 4, &n, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(n, 4u);
    ASSERT_EQ(s.Write("two,", 4, nullptr, nullptr), RESULT_SUCCESS);
    ASSERT_EQ(s.Write("three", 5, nullptr, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(writer.size(), 1u);  // one message for the batch
    ASSERT_TRUE(writer.Start());
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return writes_ > 0; })) << "the write thread never drained";
    // The wait ends at the first file write. Exactly one, with the full text found later, shows
    // that the three pieces were joined.
    EXPECT_EQ(writes_, 1);
    s.Close();
    EXPECT_EQ(s.Write("late", 4, nullptr, nullptr), RESULT_ERROR);
    EXPECT_FALSE(s.Flush());
  }
  writer.Stop();
  EXPECT_EQ(Slurp(path), "one,two,three");
  unlink(path.c_str());
}

TEST_F(AsyncWriteStreamTest, CloseAndFlushDrainFirst) {
  const std::string path = TempPath("aws_close");
  Thread writer;  // never runs: only Flush and Close drain
  AsyncWriteStream s(NewFile(path), &writer);
  s.Write("abc", 3, nullptr, nullptr);
  EXPECT_TRUE(s.Flush());
  EXPECT_EQ(writes_, 1);
  EXPECT_EQ(flushes_, 1);
  EXPECT_EQ(Slurp(path), "abc");
  s.Write("def", 3, nullptr, nullptr);
  // Flush drained the bytes but left its message in the queue. The new write starts a new batch
  // and posts another, which makes 2.
  EXPECT_EQ(writer.size(), 2u);  // the first message was not taken yet
  s.Close();
  EXPECT_EQ(writer.size(), 0u);  // the queued messages went
  EXPECT_EQ(Slurp(path), "abcdef");
  EXPECT_EQ(s.GetState(), STREAM_CLOSED);
  unlink(path.c_str());
}

// Many writers while the write thread drains, then destruction right away:
// every byte arrives once and in each writer's order, and the destructor does
// not race the drain running on the write thread.
TEST_F(AsyncWriteStreamTest, WritersAndDestructionRaceTheDrain) {
  const std::string path = TempPath("aws_race");
  Thread writer;
  ASSERT_TRUE(writer.Start());
  for (int round = 0; round < 5; ++round) {
    {
      // Each round opens the same path with "wb", which truncates it, so the file holds this
      // round's records alone.
      AsyncWriteStream s(NewFile(path), &writer);
      std::vector<std::thread> ts;
      for (int t = 0; t < 3; ++t) {
        ts.emplace_back([&s, t] {
          for (int i = 0; i < 300; ++i) {
            // A record is the writer's letter and a running digit: writer 1 at i = 12 writes "b2".
            char rec[2] = {static_cast<char>('a' + t), static_cast<char>(i % 10 + '0')};
            s.Write(rec, 2, nullptr, nullptr);
          }
        });
      }
      // The writers are finished, but the write thread may still be draining when the scope ends
      // and the stream is destroyed.
      for (auto& t : ts) t.join();
    }
    std::string out = Slurp(path);
    ASSERT_EQ(out.size(), 3u * 300 * 2);
    int next[3] = {0, 0, 0};
    for (size_t i = 0; i < out.size(); i += 2) {
      int t = out[i] - 'a';
      ASSERT_GE(t, 0);
      ASSERT_LT(t, 3);
      // Records of different writers may interleave, so each writer has its own counter. A lost,
      // repeated or reordered record would break its digit sequence.
      ASSERT_EQ(out[i + 1], static_cast<char>(next[t]++ % 10 + '0'));
    }
  }
  writer.Stop();
  unlink(path.c_str());
}

TEST(Buffer, GrowsExactlyAndMovesWhole) {
  Buffer b;
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.capacity(), 0u);
  b.Append("abc", 3);
  EXPECT_EQ(b.capacity(), 3u);
  b.Append("de", 2);
  EXPECT_EQ(b.capacity(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), b.size()), "abcde");
  // Shrinking changes the size but keeps the 5-byte block, which the move below then passes on.
  b.Resize(1);
  EXPECT_EQ(b.capacity(), 5u);
  EXPECT_EQ(b.size(), 1u);
  Buffer other;
  other.Append("zz", 2);
  // The target loses its "zz" and takes over size 1 and capacity 5, while the source is left
  // without storage.
  b.MoveTo(&other);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.capacity(), 0u);
  EXPECT_EQ(other.size(), 1u);
  EXPECT_EQ(other.capacity(), 5u);
  EXPECT_EQ(other.data()[0], 'a');
  b.Assign(nullptr, 0);  // no data, length 0: accepted
  EXPECT_EQ(b.size(), 0u);
}

}  // namespace
