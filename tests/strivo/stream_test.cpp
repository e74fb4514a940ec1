/*
 * Checks the stream helpers and the file, memory, string and null streams through their result
 * codes, byte counts and positions. ScriptStream plays back prepared results, which lets ReadLine,
 * WriteFully, ReadFully and PumpStream be driven into partial transfers, blocks and errors. The
 * concrete streams are then tested against real files and buffers, including the circular file,
 * whose read order differs from its layout on disk. The last part posts stream events through a
 * Thread and checks on which thread and in what order they come out.
 */
#include "stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>

#include "filestream.h"
#include "memorystream.h"
#include "support/temp_dir.h"

namespace {

// A stream that answers from a script: each entry is a result and, for reads,
// the bytes to deliver (for writes, how many bytes to accept).
class ScriptStream : public StreamInterface {
 public:
  struct Step {
    StreamResult result;
    std::string bytes;  // read: data; write: its size is the count accepted
  };
  std::deque<Step> reads, writes;
  std::string written;
  int write_calls = 0;

  StreamState GetState() const override { return STREAM_OPEN; }
  // An exhausted script means the end of the stream. A data step stays at the front until its
  // bytes are used up, so a short buffer gets the rest on the next call.
  StreamResult Read(void* buffer, size_t len, size_t* read, int* error) override {
    if (reads.empty()) return RESULT_END;
    Step& s = reads.front();
    if (s.result != RESULT_SUCCESS) {
      StreamResult r = s.result;
      if (r == RESULT_ERROR && error) *error = 5;
      // A block stays in the script, so each later read blocks too; the second ReadLine on the
      // blocking stream depends on that. Other results are used once.
      if (r != RESULT_BLOCK) reads.pop_front();
      return r;
    }
    size_t n = std::min(len, s.bytes.size());
    memcpy(buffer, s.bytes.data(), n);
    s.bytes.erase(0, n);
    if (s.bytes.empty()) reads.pop_front();
    if (read) *read = n;
    return RESULT_SUCCESS;
  }
  // With no script left, everything is accepted. Unlike in Read, a block is used up here, so the
  // next write can go through, which the second PumpStream call needs.
  StreamResult Write(const void* data, size_t len, size_t* written_out, int* error) override {
    ++write_calls;
    if (writes.empty()) {
      written.append(static_cast<const char*>(data), len);
      if (written_out) *written_out = len;
      return RESULT_SUCCESS;
    }
    // A copy, since popping the queue would leave a reference dangling.
    Step s = writes.front();
    writes.pop_front();
    if (s.result != RESULT_SUCCESS) {
      if (s.result == RESULT_ERROR && error) *error = 7;
      return s.result;
    }
    size_t n = std::min(len, s.bytes.size());
    written.append(static_cast<const char*>(data), n);
    if (written_out) *written_out = n;
    return RESULT_SUCCESS;
  }
  void Close() override {}
};

// Lines end at the line feed alone, so the carriage return stays in the text. An unterminated last
// line is still a success, and after it the end clears the string.
TEST(StreamInterface, ReadLineKeepsCarriageReturn) {
  MemoryStream s("ab\r\ncd");
  std::string line;
  EXPECT_EQ(s.ReadLine(&line), RESULT_SUCCESS);
  EXPECT_EQ(line, "ab\r");
  EXPECT_EQ(s.ReadLine(&line), RESULT_SUCCESS);
  EXPECT_EQ(line, "cd");
  EXPECT_EQ(s.ReadLine(&line), RESULT_END);
  EXPECT_EQ(line, "");

  MemoryStream lf("\n");
  // An empty line is a success, which is how a caller tells it from the end of the stream.
  EXPECT_EQ(lf.ReadLine(&line), RESULT_SUCCESS);
  EXPECT_EQ(line, "");

  ScriptStream blocking;
  // Characters read before the block are returned as a line with success; the block itself is
  // reported only when there is nothing to give.
  blocking.reads = {{RESULT_SUCCESS, "xy"}, {RESULT_BLOCK, ""}};
  EXPECT_EQ(blocking.ReadLine(&line), RESULT_SUCCESS);
  EXPECT_EQ(line, "xy");
  EXPECT_EQ(blocking.ReadLine(&line), RESULT_BLOCK);
  EXPECT_EQ(line, "");
}

TEST(StreamInterface, WriteFullyAndReadFullyAlwaysSetCounts) {
  ScriptStream s;
  // Starts at 99 so that the zero below must have been written by the call. A length of 0 does not
  // reach Write at all.
  size_t count = 99;
  EXPECT_EQ(s.WriteFully("x", 0, &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(s.write_calls, 0);

  // Of 30 bytes the sink takes 10, then fails: the count reports the 10 already gone along with
  // error 7.
  s.writes = {{RESULT_SUCCESS, std::string(10, '.')}, {RESULT_ERROR, ""}};
  int error = 0;
  std::string data(30, 'a');
  EXPECT_EQ(s.WriteFully(data.data(), data.size(), &count, &error), RESULT_ERROR);
  EXPECT_EQ(count, 10u);
  EXPECT_EQ(error, 7);

  ScriptStream r;
  r.reads = {{RESULT_SUCCESS, "abc"}, {RESULT_SUCCESS, "de"}};
  char buf[8];
  // 3 + 2 bytes arrive before the script ends, so 5 of 8 are counted even though the result is the
  // end.
  EXPECT_EQ(r.ReadFully(buf, sizeof buf, &count, nullptr), RESULT_END);
  EXPECT_EQ(count, 5u);
}

TEST(StreamInterface, PumpStreamKeepsUnsentTail) {
  ScriptStream source, sink;
  source.reads = {{RESULT_SUCCESS, "01234567"}, {RESULT_SUCCESS, "89"}};
  // The sink takes 3 of the 8 bytes and then blocks. The other 5, "34567", move to the front of
  // the buffer and pending says how many they are, so the caller must pass the same buffer and
  // count again.
  sink.writes = {{RESULT_SUCCESS, "xxx"}, {RESULT_BLOCK, ""}};
  char buffer[8];
  size_t pending = 0;
  EXPECT_EQ(PumpStream(&source, buffer, sizeof buffer, &sink, &pending), RESULT_BLOCK);
  EXPECT_EQ(pending, 5u);
  EXPECT_EQ(std::string(buffer, 5), "34567");
  EXPECT_EQ(PumpStream(&source, buffer, sizeof buffer, &sink, &pending), RESULT_SUCCESS);
  EXPECT_EQ(pending, 0u);
  EXPECT_EQ(sink.written, "0123456789");
}

TEST(StreamInterface, PumpStreamReportsSourceError) {
  ScriptStream source, sink;
  source.reads = {{RESULT_SUCCESS, "ab"}, {RESULT_ERROR, ""}};
  char buffer[8];
  size_t pending = 0;
  EXPECT_EQ(PumpStream(&source, buffer, sizeof buffer, &sink, &pending), RESULT_ERROR);
  // The sink would have accepted everything, so 2 pending bytes show that the buffer is filled by
  // repeated reads before it is written, and that an error keeps what was read.
  EXPECT_EQ(pending, 2u);
}

// Writes are swallowed in full, reads fail with error -1, and there is no size to report.
TEST(StreamInterface, NullStream) {
  NullStream n;
  size_t count = 0;
  int error = 0;
  char buf[1000] = {};
  EXPECT_EQ(n.Write(buf, 1000, &count, &error), RESULT_SUCCESS);
  EXPECT_EQ(count, 1000u);
  EXPECT_EQ(n.Read(buf, 10, &count, &error), RESULT_ERROR);
  EXPECT_EQ(error, -1);
  EXPECT_EQ(n.GetState(), STREAM_OPEN);
  EXPECT_FALSE(n.GetSize(&count));
  EXPECT_TRUE(n.Reserve(10));
}

class FileStreamTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  // Must be declared before dir_, which is initialised from it; members are built in declaration
  // order.
  vyrtest::TempDir tmp_{"vyr-stream"};
  std::string dir_ = tmp_.path();
};

TEST_F(FileStreamTest, ReadWriteSizesAndErrors) {
  FileStream f;
  size_t count = 0;
  int error = 0;
  EXPECT_EQ(f.GetState(), STREAM_CLOSED);
  // Reading a closed stream reports the end, not an error.
  EXPECT_EQ(f.Read(&count, 1, &count, &error), RESULT_END);
  EXPECT_FALSE(f.Open(Path("missing/x"), "rb", &error));
  EXPECT_EQ(error, ENOENT);

  ASSERT_TRUE(f.Open(Path("a"), "wb", &error));
  EXPECT_TRUE(f.SetUnbuffered());
  std::string data = "0123456789abcdefghijklmno";  // 25 bytes
  EXPECT_EQ(f.WriteFully(data.data(), data.size(), &count, &error), RESULT_SUCCESS);
  ASSERT_TRUE(f.Open(Path("a"), "rb", &error));
  char buf[10];
  EXPECT_EQ(f.Read(buf, 0, &count, &error), RESULT_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(f.Read(buf, 10, &count, &error), RESULT_SUCCESS);
  size_t readable = 0;
  EXPECT_TRUE(f.GetReadableSize(&readable));
  // 25 bytes less the 10 just read.
  EXPECT_EQ(readable, 15u);
  // The position right behind the last byte is allowed; the read there reports the end.
  EXPECT_TRUE(f.SetPosition(25));
  EXPECT_EQ(f.Read(buf, 10, &count, &error), RESULT_END);
  size_t size = 0;
  EXPECT_TRUE(FileStream::GetFileSize(Path("a"), &size));
  EXPECT_EQ(size, 25u);
  f.Close();
  EXPECT_EQ(f.GetState(), STREAM_CLOSED);
  EXPECT_FALSE(f.SetPosition(0));
}

TEST_F(FileStreamTest, OffsetsBeyond4GiB) {
  FileStream f;
  int error = 0;
  ASSERT_TRUE(f.Open(Path("big"), "wb+", &error));
  // 5 GiB + 7. An offset cut to 32 bits would land at 1 GiB + 7, so the position and sizes below
  // would expose it.
  const size_t far = (size_t{5} << 30) + 7;  // sparse; only one page is real
  ASSERT_TRUE(f.SetPosition(far));
  size_t count = 0;
  EXPECT_EQ(f.Write("z", 1, &count, &error), RESULT_SUCCESS);
  size_t pos = 0, size = 0;
  EXPECT_TRUE(f.GetPosition(&pos));
  EXPECT_EQ(pos, far + 1);
  // The sizes are asked for only after the flush, since the byte may still sit in the stdio
  // buffer.
  EXPECT_TRUE(f.Flush());
  EXPECT_TRUE(f.GetSize(&size));
  EXPECT_EQ(size, far + 1);
  EXPECT_TRUE(FileStream::GetFileSize(Path("big"), &size));
  EXPECT_EQ(size, far + 1);
}

// The 7-byte buffer forces several reads, so chunks cross the internal seams of a stream. Any
// result but success ends the loop, so an error looks like the end here.
std::string ReadAll(StreamInterface* s) {
  std::string out;
  char buf[7];
  size_t n = 0;
  while (s->Read(buf, sizeof buf, &n, nullptr) == RESULT_SUCCESS) out.append(buf, n);
  return out;
}

TEST_F(FileStreamTest, CircularKeepsMarkedHalfAndReadsInTimeOrder) {
  std::string data;
  for (int i = 0; i < 130; ++i) data.push_back(static_cast<char>(i));
  // Of 100 bytes the first 50 are kept for good and the rest is the ring. Bytes 0 to 99 fill the
  // file, then writing goes on at offset 50, so 100 to 129 replace 50 to 79.
  CircularFileStream c(100);
  ASSERT_TRUE(c.Open(Path("ring"), "wb", nullptr));
  size_t count = 0;
  EXPECT_EQ(c.WriteFully(data.data(), data.size(), &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(count, 130u);
  ASSERT_TRUE(c.OpenShared(Path("ring"), "rb", 0, nullptr));  // reaches the circular Open
  // Time order is the kept half, then the oldest survivors 80 to 99, then the newest 100 to 129:
  // 50 + 20 + 30 = 100 bytes.
  std::string expected = data.substr(0, 50) + data.substr(80, 20) + data.substr(100, 30);
  EXPECT_EQ(ReadAll(&c), expected);

  // The file itself: bytes 100..129 overwrote offsets 50..79.
  FileStream raw;
  ASSERT_TRUE(raw.Open(Path("ring"), "rb", nullptr));
  std::string file = ReadAll(&raw);
  EXPECT_EQ(file, data.substr(0, 50) + data.substr(100, 30) + data.substr(80, 20));
}

TEST_F(FileStreamTest, CircularWithoutWrapReadsWhatWasWritten) {
  CircularFileStream c(100);
  ASSERT_TRUE(c.Open(Path("ring"), "wb", nullptr));
  std::string data(40, 'q');
  EXPECT_EQ(c.WriteFully(data.data(), data.size(), nullptr, nullptr), RESULT_SUCCESS);
  ASSERT_TRUE(c.Open(Path("ring"), "rb", nullptr));
  // With 40 of 100 bytes written there is no wrap, and reading must stop at 40 rather than run on
  // to the capacity.
  EXPECT_EQ(ReadAll(&c), data);
  char b;
  EXPECT_EQ(c.Read(&b, 1, nullptr, nullptr), RESULT_END);
}

TEST(MemoryStream, GrowsOnlyWhenFull) {
  MemoryStream m;
  std::string ten(10, 'a'), three_hundred(300, 'b');
  size_t count = 0;
  EXPECT_EQ(m.Write(ten.data(), ten.size(), &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(m.GetCapacity(), 256u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m.GetBuffer()) % 16, 0u);
  EXPECT_EQ(m.Write(three_hundred.data(), three_hundred.size(), &count, nullptr), RESULT_SUCCESS);
  // 256 - 10 = 246 bytes are free, so the write is cut short instead of growing the buffer.
  // Callers that need everything written have to repeat, as WriteFully does.
  EXPECT_EQ(count, 246u);
  EXPECT_EQ(m.GetCapacity(), 256u);
  EXPECT_EQ(m.Write(three_hundred.data(), 54, &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(count, 54u);
  // The buffer was exactly full, so this write grows it; 10 + 246 + 54 gives the size of 310.
  EXPECT_EQ(m.GetCapacity(), 512u);
  size_t size = 0;
  EXPECT_TRUE(m.GetSize(&size));
  EXPECT_EQ(size, 310u);
}

struct ProbeStream : MemoryStream {
  using MemoryStream::EnsureCapacity;
  using MemoryStream::MemoryStream;
};

TEST(MemoryStream, OutOfMemoryIsErrorTwelveAndKeepsData) {
  ProbeStream m("abc");
  int error = 0;
  // Sizes no allocator can give.
  EXPECT_FALSE(m.Reserve(SIZE_MAX - 8));
  EXPECT_EQ(m.EnsureCapacity(SIZE_MAX / 2, &error), RESULT_ERROR);
  EXPECT_EQ(error, 12);
  size_t count = 0;
  ASSERT_TRUE(m.SetPosition(0));
  // The int merely serves as room for three bytes; what counts is that the contents survived the
  // failed growth.
  EXPECT_EQ(m.Read(&error, 3, &count, &error), RESULT_SUCCESS);
  EXPECT_EQ(count, 3u);
}

TEST(MemoryStream, ContentsPositionsAndEmptyReads) {
  MemoryStream m("abc");
  size_t size = 0, count = 9;
  EXPECT_TRUE(m.GetSize(&size));
  EXPECT_EQ(size, 3u);
  char buf[4];
  EXPECT_EQ(m.Read(buf, 0, &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadAll(&m), "abc");
  // Position 4 is beyond the 3 bytes; the refusal leaves the position at 3, where ReadAll ended.
  EXPECT_FALSE(m.SetPosition(4));
  size_t pos = 0;
  EXPECT_TRUE(m.GetPosition(&pos));
  EXPECT_EQ(pos, 3u);
  EXPECT_TRUE(m.SetPosition(1));
  // Overwrites in place, so the size stays 3.
  EXPECT_EQ(m.Write("X", 1, &count, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(m.GetSize(&size));
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(m.GetBuffer(), 3), "aXc");
}

TEST(MemoryStream, ExternalBufferCannotGrow) {
  char buf[8] = {};
  ExternalMemoryStream e(buf, sizeof buf);
  EXPECT_TRUE(e.Reserve(8));
  EXPECT_FALSE(e.Reserve(9));
  EXPECT_TRUE(e.SetPosition(8));
  size_t count = 0;
  // At the end of a caller's buffer a write reports the end instead of allocating.
  EXPECT_EQ(e.Write("x", 1, &count, nullptr), RESULT_END);
}

TEST(StringStream, ReadAppendAndReadOnly) {
  std::string s = "xy";
  StringStream ss(s);
  char buf[5];
  size_t count = 0;
  // A zero-length read reports the end here, while MemoryStream and FileStream call it a success.
  EXPECT_EQ(ss.Read(buf, 0, &count, nullptr), RESULT_END);
  EXPECT_TRUE(ss.SetPosition(1));
  // Writes append to the string whatever the position is; the position of 1 serves reads alone, so
  // the next read gives "yz".
  EXPECT_EQ(ss.Write("z", 1, &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(ss.Read(buf, 5, &count, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(std::string(buf, count), "yz");

  const std::string fixed = "ro";
  // A const string makes the stream read-only, so writing fails with -1 and reserving is refused.
  StringStream ro(fixed);
  int error = 0;
  EXPECT_EQ(ro.Write("a", 1, &count, &error), RESULT_ERROR);
  EXPECT_EQ(error, -1);
  EXPECT_FALSE(ro.Reserve(10));
  EXPECT_FALSE(ro.SetPosition(3));
}

}  // namespace

#include "thread.h"

namespace {

// Notes the event, the thread it ran on, and a -1 in the order list that Marker also fills with
// message ids, so events and messages can be compared in one sequence.
struct EventListener : sigslot::has_slots<sigslot::single_threaded> {
  void OnEvent(StreamInterface* s, int events, int error) {
    source = s;
    this->events = events;
    this->error = error;
    on = Thread::Current();
    order.push_back(-1);
  }
  StreamInterface* source = nullptr;
  int events = 0, error = 0;
  Thread* on = nullptr;
  std::vector<int> order;
};

struct Marker : MessageHandler {
  std::vector<int>* order = nullptr;
  void OnMessage(Message* m) override { order->push_back(static_cast<int>(m->id)); }
};

TEST(StreamEvents, PostedEventIsEmittedOnTheTargetThreadInOrder) {
  Thread t;
  NullStream stream;
  EventListener l;
  Marker marker;
  marker.order = &l.order;
  stream.SignalEvent.connect(&l, &EventListener::OnEvent);
  // All three are queued before the thread starts, which fixes the order as 1, -1, 2.
  t.Post(&marker, 1);
  stream.PostEvent(&t, SE_READ, 0);
  t.Post(&marker, 2);
  ASSERT_TRUE(t.Start());
  // The results are read only after Stop, so the listener needs no lock.
  t.Stop();
  EXPECT_EQ(l.source, &stream);
  EXPECT_EQ(l.events, SE_READ);
  EXPECT_EQ(l.on, &t);
  EXPECT_EQ(l.order, (std::vector<int>{1, -1, 2}));

  // Another id reaching the stream emits nothing and keeps its payload.
  MessageData payload;
  Message other;
  other.handler = &stream;
  other.id = 7;
  other.data = &payload;
  l.source = nullptr;
  stream.OnMessage(&other);
  EXPECT_EQ(l.source, nullptr);

  // Posted to a quitting thread: dropped and freed (the leak checker watches).
  stream.PostEvent(&t, SE_WRITE, 0);
  EXPECT_TRUE(t.empty());
}

}  // namespace
