/*
 * Puts each stream wrapper around an in-memory stream and checks what gets through it: events,
 * bytes, positions and the moment of deletion. WatchedStream reports its own destruction and can
 * be made to fail writes, while EventSink keeps the last event it received. The tests hold raw
 * pointers to inner streams that a wrapper owns, so such a pointer may be used only until the
 * wrapper, or the last reference, is destroyed, unless the stream was detached first.
 */
#include "streamadapters.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "logging.h"
#include "memorystream.h"

namespace {

std::vector<char> Bytes(size_t n) {
  std::vector<char> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<char>(i & 0xFF);
  return v;
}

// Tells when it is destroyed; fails writes once told to.
class WatchedStream : public MemoryStream {
 public:
  WatchedStream(bool* gone, const void* data = nullptr, size_t len = 0) : gone_(gone) {
    if (data) SetContents(data, len);
  }
  ~WatchedStream() override {
    if (gone_) *gone_ = true;
  }
  // A failing write leaves the count in w untouched and reports 28 only if the caller passed an
  // error pointer.
  StreamResult Write(const void* d, size_t n, size_t* w, int* e) override {
    if (fail) {
      if (e) *e = 28;
      return RESULT_ERROR;
    }
    return MemoryStream::Write(d, n, w, e);
  }
  // Raises the event with this stream as source, so a wrapper that forwarded it unchanged would
  // show up in the sink as the inner pointer.
  void Emit(int events, int err) { SignalEvent(this, events, err); }
  bool fail = false;
  // Not owned, may be null. The destructor writes through it, so the bool must outlive the stream;
  // the tests declare it before the wrapper because locals are destroyed in reverse order.
  bool* gone_;
};

struct EventSink : sigslot::has_slots<sigslot::single_threaded> {
  StreamInterface* source = nullptr;
  int events = 0, error = 0;
  void On(StreamInterface* s, int ev, int er) {
    source = s;
    events = ev;
    error = er;
  }
};

TEST(StreamAdapter, EventsCarryTheAdapterAsSourceAndMoveWithAttachDetach) {
  bool gone = false;
  auto* inner = new WatchedStream(&gone);
  StreamAdapterInterface adapter(inner, true);
  EventSink sink;
  adapter.SignalEvent.connect(&sink, &EventSink::On);
  inner->Emit(SE_READ, 0);
  EXPECT_EQ(sink.source, &adapter);
  EXPECT_EQ(sink.events, SE_READ);

  EXPECT_EQ(adapter.Detach(), inner);
  // Cleared so that a late event would show as a non-null source.
  sink.source = nullptr;
  inner->Emit(SE_WRITE, 0);
  EXPECT_EQ(sink.source, nullptr);  // no longer listening
  // No stream: closed results, no crash.
  char buf[4];
  EXPECT_EQ(adapter.GetState(), STREAM_CLOSED);
  EXPECT_EQ(adapter.Read(buf, 4, nullptr, nullptr), RESULT_ERROR);
  EXPECT_EQ(adapter.Write(buf, 4, nullptr, nullptr), RESULT_ERROR);
  EXPECT_FALSE(adapter.Flush());
  size_t pos;
  EXPECT_FALSE(adapter.GetPosition(&pos));
  adapter.Close();
  EXPECT_FALSE(gone);  // detached: not deleted with the adapter later

  // The sink is connected to the adapter's signal, not to the stream's, so it needs no new
  // connection after Attach.
  adapter.Attach(inner, true);
  inner->Emit(SE_CLOSE, 9);
  EXPECT_EQ(sink.source, &adapter);
  EXPECT_EQ(sink.error, 9);
}

TEST(StreamAdapter, DetachedStreamSurvivesTheAdapter) {
  bool gone = false;
  auto* inner = new WatchedStream(&gone);
  {
    StreamAdapterInterface adapter(inner, true);
    adapter.Detach();
  }
  EXPECT_FALSE(gone);
  // Detach took ownership away from the adapter, so the test has to free the stream itself.
  delete inner;
  EXPECT_TRUE(gone);
}

TEST(StreamTap, CopiesTrafficUntilTheTapFailsOnce) {
  auto* tap = new WatchedStream(nullptr);
  auto data = Bytes(32);
  StreamTap t(new MemoryStream(data.data(), data.size()), tap);
  char buf[16];
  size_t n = 0;
  ASSERT_EQ(t.Read(buf, 10, &n, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(t.Write("xy", 2, nullptr, nullptr), RESULT_SUCCESS);  // no count asked for
  size_t size = 0;
  tap->GetSize(&size);
  // 10 bytes read plus 2 written: traffic in both directions lands in the tap.
  EXPECT_EQ(size, 12u);

  tap->fail = true;
  ASSERT_EQ(t.Read(buf, 4, &n, nullptr), RESULT_SUCCESS);  // the tapped read goes on
  // The tap could take bytes again from here. The size still stays at 12, not 16, because the
  // first failure ends the copying for good.
  tap->fail = false;
  ASSERT_EQ(t.Read(buf, 4, &n, nullptr), RESULT_SUCCESS);
  tap->GetSize(&size);
  EXPECT_EQ(size, 12u);  // nothing more after the failure
  int err = 0;
  EXPECT_EQ(t.GetTapStatus(&err), RESULT_ERROR);
  EXPECT_EQ(err, 28);

  // Released: reads go on without a tap to copy to.
  StreamTap t2(new MemoryStream(data.data(), data.size()), new MemoryStream);
  delete t2.ReleaseTap();
  EXPECT_EQ(t2.Read(buf, 4, &n, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(t2.GetTapStatus(nullptr), RESULT_SUCCESS);
}

TEST(StreamSegment, WindowRules) {
  auto data = Bytes(1000);
  auto* inner = new MemoryStream(data.data(), data.size());
  // The segment starts where the inner stream stands when it is wrapped, so this one covers inner
  // positions 100 to 109.
  ASSERT_TRUE(inner->SetPosition(100));
  StreamSegment seg(inner, 10);
  char buf[16];
  size_t n = 0;
  ASSERT_EQ(seg.Read(buf, 16, &n, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(buf[0], static_cast<char>(100));
  EXPECT_EQ(seg.Read(buf, 16, &n, nullptr), RESULT_END);
  size_t size = 0;
  ASSERT_TRUE(seg.GetSize(&size));
  EXPECT_EQ(size, 10u);
  // The position just past the last byte is allowed: 100 + 10 is inner position 110. One further
  // is refused.
  EXPECT_TRUE(seg.SetPosition(10));
  size_t inner_pos = 0;
  inner->GetPosition(&inner_pos);
  EXPECT_EQ(inner_pos, 110u);
  EXPECT_FALSE(seg.SetPosition(11));
  ASSERT_TRUE(seg.SetPosition(4));
  size_t pos = 0;
  ASSERT_TRUE(seg.GetPosition(&pos));
  EXPECT_EQ(pos, 4u);
  ASSERT_TRUE(seg.GetReadableSize(&size));
  EXPECT_EQ(size, 6u);

  // A segment to the end.
  auto* inner2 = new MemoryStream(data.data(), data.size());
  inner2->SetPosition(990);
  // Without a length the segment takes what is left: 1000 - 990 = 10.
  StreamSegment tail(inner2);
  ASSERT_TRUE(tail.GetSize(&size));
  EXPECT_EQ(size, 10u);
}

TEST(StreamSegment, WithoutAStartItStillReads) {
  // A stream that cannot tell its position.
  struct NoPosition : MemoryStream {
    using MemoryStream::MemoryStream;
    bool GetPosition(size_t*) const override { return false; }
  };
  StreamSegment seg(new NoPosition("abcdef"), 4);
  EXPECT_FALSE(seg.SetPosition(0));
  size_t pos;
  EXPECT_FALSE(seg.GetPosition(&pos));
  char buf[8];
  size_t n = 0;
  // The length limit holds even with no known start: 4 of the 6 bytes come out.
  ASSERT_EQ(seg.Read(buf, 8, &n, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(std::string(buf, n), "abcd");
}

TEST(StreamReference, LastReferenceDeletesTheStream) {
  bool gone = false;
  auto* first = new StreamReference(new WatchedStream(&gone));
  StreamReference* second = first->CloneReference();
  EXPECT_EQ(first->GetStream(), second->GetStream());
  EventSink sink;
  second->SignalEvent.connect(&sink, &EventSink::On);
  static_cast<WatchedStream*>(first->GetStream())->Emit(SE_OPEN, 0);
  // Each reference forwards the shared stream's events under its own address.
  EXPECT_EQ(sink.source, second);
  delete first;
  EXPECT_FALSE(gone);
  EXPECT_EQ(second->Write("ab", 2, nullptr, nullptr), RESULT_SUCCESS);
  delete second;
  EXPECT_TRUE(gone);
}

TEST(StreamReference, ReferencesReleasedFromManyThreads) {
  bool gone = false;
  auto* root = new StreamReference(new WatchedStream(&gone));
  std::vector<StreamReference*> refs;
  for (int i = 0; i < 8; ++i) refs.push_back(root->CloneReference());
  std::vector<std::thread> ts;
  // Eight threads each drop a different reference at about the same time, so the shared count must
  // be thread-safe. The root still holds one, which keeps the stream alive until after the joins.
  for (auto* r : refs) ts.emplace_back([r] { delete r; });
  for (auto& t : ts) t.join();
  EXPECT_FALSE(gone);
  delete root;
  EXPECT_TRUE(gone);
}

TEST(LoggingAdapter, Texts) {
  std::string log;
  auto* sink = new StringStream(log);
  LogLine::AddSink(sink, LS_VERBOSE);
  bool gone = false;
  auto* inner = new WatchedStream(&gone);
  {
    LoggingAdapter adapter(inner, LS_INFO, "tcp");
    EXPECT_EQ(adapter.label(), "[tcp]");
    inner->Emit(SE_OPEN, 0);
    inner->Emit(SE_CLOSE, 5);
    adapter.Close();
  }
  // The sink is unregistered before it is deleted, so no later log line can reach a freed stream.
  LogLine::RemoveSink(sink);
  delete sink;
  EXPECT_TRUE(gone);
  EXPECT_NE(log.find("[tcp] Open"), std::string::npos) << log;
  EXPECT_NE(log.find("[tcp] Closed with error: 5"), std::string::npos) << log;
  EXPECT_NE(log.find("[tcp] Closed locally"), std::string::npos) << log;
}

}  // namespace
