// The cloud-recording reader: generated recordings of both forms written in
// random blocks come back frame for frame (encrypted frames checked against
// libgcrypt), with size limits, file changes, tails, cache levels, the cache
// limit, lying frames and closes from every state.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/cloud_recording.h"
#include "support/dbg_capture.h"
#include "support/wait.h"
#include "vumo_cloudreader.h"
#include "vumooqtvideo.h"

namespace {

using cloudrec::Bytes;
using cloudrec::Frame;

struct Events {
  std::atomic<int> errors{0};
  std::mutex mutex;
  std::vector<int> levels;
  static void OnError(void* user) { ++static_cast<Events*>(user)->errors; }
  static void OnLevel(void* user, int level) {
    auto* e = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(e->mutex);
    e->levels.push_back(level);
  }
  std::vector<int> Levels() {
    std::lock_guard<std::mutex> lock(mutex);
    return levels;
  }
};

struct Got {
  uint8_t type, tag, key;
  uint32_t value32;
  Bytes data;
};

class CloudReader : public ::testing::Test {
 protected:
  void Open(int form) {
    vumocloud_callbacks cb{Events::OnError, nullptr, Events::OnLevel};
    reader_ = vumocloudinit(form, &cb, &events_);
    ASSERT_NE(reader_, 0u);
  }
  void TearDown() override {
    if (reader_ != 0) {
      EXPECT_EQ(vumoclouduninit(reader_), 0);
    }
  }
  void Write(const std::vector<Bytes>& blocks, const char* index = "20261217", int whole = 0, uint8_t vtag = 7,
             uint8_t atag = 9) {
    for (const Bytes& b : blocks)
      ASSERT_EQ(vumocloudwritestream(reader_, b.data(), int32_t(b.size()), index, vtag, atag, whole, 0), 0);
  }
  void End() { ASSERT_EQ(vumocloudwritestream(reader_, nullptr, 0, nullptr, 0, 0, 0, 1), 0); }
  // Both queues read to their end markers, each with exactly the frames given
  // (tags 7 and 9), and no error reported.
  void ExpectTracks(const std::vector<const Frame*>& video, const std::vector<const Frame*>& audio,
                    bool stream);
  // Reads one queue until its end marker (or the wait gives up).
  std::vector<Got> ReadAll(bool video, bool* ended) {
    std::vector<Got> out;
    *ended = false;
    vyrtest::WaitUntil([&] {
      for (;;) {
        vumocloud_frame* f = video ? vumocloudreadvideo(reader_) : vumocloudreadaudio(reader_);
        if (f == nullptr) return false;
        if (f->length < 0) {
          vumoclouddestroyavdata(f);
          *ended = true;
          return true;
        }
        out.push_back({f->frame_type, f->stream_tag, f->key_frame, f->value32, Bytes(f->data, f->data + f->length)});
        vumoclouddestroyavdata(f);
      }
    });
    return out;
  }
  vumocloud_reader reader_ = 0;
  Events events_;
};

std::vector<Frame> StreamFrames(std::mt19937& rng, int n) {
  std::vector<Frame> frames;
  for (int i = 0; i < n; ++i) {
    uint8_t type = i % 5 == 0 ? 3 : i % 3 == 0 ? 2 : 1;
    frames.push_back({type, uint32_t(1000 + i), cloudrec::Payload(rng, 1 + rng() % 3000)});
  }
  return frames;
}

// 80 datagram-form frames, video and audio by turns, every other one with an
// encrypted head.
Bytes DgramRecording(std::mt19937& rng, std::vector<Frame>* frames) {
  Bytes all;
  for (int i = 0; i < 80; ++i) {
    Frame fr{uint8_t(i % 2 + 1), uint32_t(i), cloudrec::Payload(rng, 1 + rng() % 1500)};
    if (i % 2 == 0) fr.encrypt_head = int(std::min<size_t>(fr.payload.size(), 15));
    Bytes d = cloudrec::DgramFrame(fr);
    all.insert(all.end(), d.begin(), d.end());
    frames->push_back(fr);
  }
  return all;
}

void ExpectSame(const std::vector<Got>& got, const std::vector<const Frame*>& want, bool stream, uint8_t tag) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    uint8_t type = stream ? uint8_t(want[i]->type & 0x0F) : want[i]->type;
    EXPECT_EQ(got[i].type, type);
    EXPECT_EQ(got[i].value32, want[i]->value32);
    EXPECT_EQ(got[i].tag, tag);
    EXPECT_EQ(got[i].key, stream && type == 3 ? 1 : 0);
    EXPECT_EQ(got[i].data, want[i]->payload);
  }
}

void CloudReader::ExpectTracks(const std::vector<const Frame*>& video, const std::vector<const Frame*>& audio,
                               bool stream) {
  bool ended = false;
  ExpectSame(ReadAll(true, &ended), video, stream, 7);
  EXPECT_TRUE(ended);
  ExpectSame(ReadAll(false, &ended), audio, stream, 9);
  EXPECT_TRUE(ended);
  EXPECT_EQ(events_.errors, 0);
}

TEST_F(CloudReader, StreamFormFilesComeBackFrameForFrame) {
  std::mt19937 rng(11);
  Open(VUMOCLOUD_FORM_STREAM);
  // Three whole files: the first starts with frames, the others with a
  // header; a trailer ends each.
  std::vector<Frame> all;
  for (int file = 0; file < 3; ++file) {
    auto frames = StreamFrames(rng, 40);
    frames[1].type = 0x31;  // flag bits in the high half are not the type
    Bytes f = cloudrec::StreamFile(frames, "00000001", file > 0);
    Write({f}, "00000001", 1);
    all.insert(all.end(), frames.begin(), frames.end());
  }
  End();
  std::vector<const Frame*> video, audio;
  for (const Frame& f : all) ((f.type & 0x0F) == 2 ? audio : video).push_back(&f);
  ExpectTracks(video, audio, true);
}

TEST_F(CloudReader, StreamFormInRandomBlocksEndsAtTheFileTail) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    Open(VUMOCLOUD_FORM_STREAM);
    auto frames = StreamFrames(rng, 60);
    // The last frame's payload ends with the index text twice in order: a
    // block ending there is no tail and is queued whole.
    Bytes& last = frames.back().payload;
    for (int i = 0; i < 2; ++i) last.insert(last.end(), {'2', '0', '2', '6', '1', '2', '1', '7'});
    Bytes file = cloudrec::StreamFile(frames, "20261217", false);
    size_t cut = file.size() - 24 - 16 - 9;  // a block ends right after the doubled text
    std::vector<Bytes> blocks = cloudrec::Split(Bytes(file.begin(), file.begin() + long(cut)), rng, 700);
    blocks.back().insert(blocks.back().end(), file.begin() + long(cut), file.end() - 24);
    blocks.emplace_back(file.end() - 24, file.end());  // the tail: shortened, then the end
    Write(blocks);
    std::vector<const Frame*> video, audio;
    for (const Frame& f : frames) (f.type == 2 ? audio : video).push_back(&f);
    ExpectTracks(video, audio, true);
    EXPECT_EQ(vumoclouduninit(reader_), 0);
    reader_ = 0;
  }
}

TEST_F(CloudReader, DatagramFormDecryptsAndSkipsGapMarkersAtFileChanges) {
  std::mt19937 rng(5);
  Open(VUMOCLOUD_FORM_DGRAM);
  std::vector<Frame> all;
  std::vector<Bytes> files;
  for (int file = 0; file < 3; ++file) {
    Bytes f;
    if (file == 2) f = cloudrec::GapMarker();  // file 1 goes on without one
    for (int i = 0; i < 30; ++i) {
      Frame fr{uint8_t(i % 4 == 0 ? 1 : 2), uint32_t(file * 100 + i), cloudrec::Payload(rng, 1 + rng() % 2000)};
      if (i % 3 == 0) fr.encrypt_head = int(std::min<size_t>(fr.payload.size(), 1 + rng() % 127));
      // Inside a file the gap marker's bytes are frame data.
      if (i == 7) fr.payload.insert(fr.payload.begin(), cloudrec::GapMarker().begin(), cloudrec::GapMarker().end());
      Bytes d = cloudrec::DgramFrame(fr);
      f.insert(f.end(), d.begin(), d.end());
      all.push_back(fr);
    }
    Write({f}, nullptr, 1);
  }
  End();
  std::vector<const Frame*> video, audio;
  for (const Frame& f : all) (f.type == 2 ? video : audio).push_back(&f);
  ExpectTracks(video, audio, false);
}

TEST_F(CloudReader, DatagramFormInRandomBlocks) {
  std::mt19937 rng(8);
  Open(VUMOCLOUD_FORM_DGRAM);
  std::vector<Frame> frames;
  Bytes all = DgramRecording(rng, &frames);
  Write(cloudrec::Split(all, rng, 400));
  End();
  std::vector<const Frame*> video, audio;
  for (const Frame& f : frames) (f.type == 2 ? video : audio).push_back(&f);
  bool ended = false;
  ExpectSame(ReadAll(true, &ended), video, false, 7);
  ExpectSame(ReadAll(false, &ended), audio, false, 9);
  EXPECT_TRUE(ended);
}

// Frames at and past the size limits: the largest passes, the next ends the
// reader with one on_error after the frames before it and the end markers.
TEST_F(CloudReader, FrameSizeLimits) {
  struct Case {
    int form;
    uint32_t word;  // payload length (stream) or total length (datagram)
    uint8_t type;
    bool accepted;
  } cases[] = {
      {VUMOCLOUD_FORM_STREAM, 2097143, 1, true}, {VUMOCLOUD_FORM_STREAM, 2097144, 1, false},
      {VUMOCLOUD_FORM_STREAM, 0, 1, false},      {VUMOCLOUD_FORM_STREAM, 5, 4, false},
      {VUMOCLOUD_FORM_DGRAM, 2097152, 2, true},  {VUMOCLOUD_FORM_DGRAM, 2097153, 2, false},
      {VUMOCLOUD_FORM_DGRAM, 4, 2, false},       {VUMOCLOUD_FORM_DGRAM, 20, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.form << " " << c.word << " type " << int(c.type));
    Events events;
    vumocloud_callbacks cb{Events::OnError, nullptr, nullptr};
    reader_ = vumocloudinit(c.form, &cb, &events);
    ASSERT_NE(reader_, 0u);
    std::mt19937 rng(c.word);
    Frame before{uint8_t(c.form == VUMOCLOUD_FORM_STREAM ? 1 : 2), 77, cloudrec::Payload(rng, 33)};
    Bytes f = c.form == VUMOCLOUD_FORM_STREAM ? cloudrec::StreamFile({before}, "00000000", false)
                                              : cloudrec::DgramFrame(before);
    if (c.form == VUMOCLOUD_FORM_STREAM) f.resize(f.size() - 24);
    cloudrec::Le32(f, c.word);
    f.push_back(c.type);
    cloudrec::Le32(f, 5);
    size_t body = c.form == VUMOCLOUD_FORM_STREAM ? c.word : c.word >= 9 ? c.word - 9 : 0;
    if (c.form == VUMOCLOUD_FORM_DGRAM) f.insert(f.end(), 5, 0);  // flag 0, E 0
    // A frame of a size in range is checked for its type once it is whole.
    bool in_range = c.form == VUMOCLOUD_FORM_STREAM ? c.word >= 1 && c.word <= 2097143 : c.word >= 5 && c.word <= 2097152;
    if (in_range) f.resize(f.size() + (c.form == VUMOCLOUD_FORM_STREAM ? body : body - 5), 0x42);
    Write(cloudrec::Split(f, rng, 300000));
    if (c.accepted) End();
    bool ended = false;
    auto got = ReadAll(true, &ended);
    EXPECT_TRUE(ended);
    ASSERT_EQ(got.size(), c.accepted ? 2u : 1u);
    EXPECT_EQ(got[0].data, before.payload);
    if (c.accepted) {
      EXPECT_EQ(got[1].data.size(), c.form == VUMOCLOUD_FORM_STREAM ? c.word : c.word - 14);
    }
    ASSERT_TRUE(vyrtest::WaitUntil([&] { return events.errors == (c.accepted ? 0 : 1); }));
    EXPECT_EQ(vumoclouduninit(reader_), 0);
    reader_ = 0;
    EXPECT_EQ(events.errors, c.accepted ? 0 : 1);
  }
}

// Frames that lie about their encryption are dropped one by one; the next
// read goes on with the next frame.
TEST_F(CloudReader, DatagramFramesThatDoNotDecryptAreDropped) {
  DbgCapture log;
  Open(VUMOCLOUD_FORM_DGRAM);
  std::mt19937 rng(3);
  Frame good{2, 1, cloudrec::Payload(rng, 40), 20};
  auto with = [&](uint8_t flag, uint32_t e, const Bytes& body) {
    Bytes f;
    cloudrec::Le32(f, uint32_t(14 + body.size()));
    f.push_back(2);
    cloudrec::Le32(f, 9);
    f.push_back(flag);
    cloudrec::Le32(f, e);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  Bytes enc = cloudrec::Encrypt(Bytes(20, 1));
  Bytes wrong_key = cloudrec::Encrypt(Bytes(20, 1), std::string(32, 'k'));
  std::vector<Bytes> frames = {
      with(1, 48, enc),         // E past the bytes present
      with(1, 0, enc),          // E zero
      with(1, 20, enc),         // E not whole blocks
      with(1, 32, wrong_key),   // another key
      with(7, 0, enc),          // unknown flag
      cloudrec::DgramFrame(good),
  };
  Bytes shortest;
  cloudrec::Le32(shortest, 5);
  shortest.push_back(2);  // header cut short: type only
  frames.insert(frames.begin(), shortest);
  for (const Bytes& f : frames) Write({f});
  End();
  int nulls = 0;
  std::vector<Got> got;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    vumocloud_frame* f = vumocloudreadvideo(reader_);
    if (f == nullptr) return ++nulls, false;
    bool end = f->length < 0;
    if (!end) got.push_back({f->frame_type, f->stream_tag, f->key_frame, f->value32, Bytes(f->data, f->data + f->length)});
    vumoclouddestroyavdata(f);
    return end;
  }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, good.payload);
  EXPECT_TRUE(log.Has("vumocloud_decrypt_av_data key isnot match")) << log.Dump();
  EXPECT_TRUE(log.Has("vumocloud_decrypt_av_data data encryptflag Unkown:7"));
  EXPECT_EQ(log.Count("vumocloudreadvideo vumocloud_decrypt_av_data failed"), 6);
}

TEST_F(CloudReader, CacheLevelsReportFillingAndDraining) {
  Open(VUMOCLOUD_FORM_STREAM);
  // One small video frame per block: the parser stalls once the video queue
  // holds 128 frames, so the blocks pile up.
  Bytes frame;
  cloudrec::Le32(frame, 1);
  frame.push_back(1);
  cloudrec::Le32(frame, 0);
  frame.push_back(0xAB);
  int written = 0;
  while (vumocloudwritestream(reader_, frame.data(), int32_t(frame.size()), "x", 1, 2, 0, 0) == 0) ++written;
  EXPECT_GE(written, 2048);
  EXPECT_LT(written, 2048 + 128 + 4);
  EXPECT_EQ(events_.Levels(), (std::vector<int>{0, 1, 2, 3}));
  int read = 0;
  ASSERT_TRUE(vyrtest::WaitUntil([&] {
    while (vumocloud_frame* f = vumocloudreadvideo(reader_)) {
      ++read;
      vumoclouddestroyavdata(f);
    }
    return read == written;
  }));
  EXPECT_EQ(events_.Levels(), (std::vector<int>{0, 1, 2, 3, 2, 1, 0}));
}

TEST_F(CloudReader, CacheLimitHoldsAStarvedReaderUntilEightyFrames) {
  Open(VUMOCLOUD_FORM_STREAM);
  std::mt19937 rng(2);
  std::vector<Frame> frames;
  for (int i = 0; i < 79; ++i) frames.push_back({1, uint32_t(i), cloudrec::Payload(rng, 10)});
  frames.push_back({2, 0, cloudrec::Payload(rng, 10)});
  Bytes f = cloudrec::StreamFile(frames, "00000000", false);
  f.resize(f.size() - 24);
  Write({f});
  // The audio frame comes after the 79 video frames: once it is read, all
  // of them are queued.
  vumocloud_frame* a = nullptr;
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return (a = vumocloudreadaudio(reader_)) != nullptr; }));
  vumoclouddestroyavdata(a);
  ASSERT_EQ(vumocloudcachelimitswitch(reader_, 1), 0);
  EXPECT_EQ(vumocloudreadvideo(reader_), nullptr);
  Bytes one = cloudrec::StreamFile({{1, 79, cloudrec::Payload(rng, 10)}}, "00000000", false);
  one.resize(one.size() - 24);
  Write({one});
  vumocloud_frame* v = nullptr;
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return (v = vumocloudreadvideo(reader_)) != nullptr; }));
  EXPECT_EQ(v->value32, 0u);
  vumoclouddestroyavdata(v);
  // Off again: an empty queue no longer starves.
  ASSERT_EQ(vumocloudcachelimitswitch(reader_, 0), 0);
  int more = 0;
  while (vumocloud_frame* x = vumocloudreadvideo(reader_)) {
    ++more;
    vumoclouddestroyavdata(x);
  }
  EXPECT_EQ(more, 79);
}

// The reader run on the caller's thread, as the fuzz target runs it, gives
// the frames and end markers the threaded reader gives, call after call on
// its kept reader.
TEST(CloudReaderInline, GivesTheFramesOfTheThreadedReader) {
  struct Sink {
    std::vector<Got> frames[2];  // audio, video
    int ends[2] = {0, 0};
    static void On(void* user, int video, const vumocloud_frame* f) {
      auto* s = static_cast<Sink*>(user);
      if (f->length < 0) {
        ++s->ends[video];
        return;
      }
      s->frames[video].push_back({f->frame_type, f->stream_tag, f->key_frame, f->value32,
                                  Bytes(f->data, f->data + f->length)});
    }
  };
  std::mt19937 rng(5);
  std::vector<Frame> stream_frames = StreamFrames(rng, 60);
  const Bytes stream_file = cloudrec::StreamFile(stream_frames, "20261217", false);
  std::vector<Frame> dgram_frames;
  const Bytes dgram = DgramRecording(rng, &dgram_frames);
  struct Case {
    int form;
    const Bytes* bytes;
    int32_t block;
    const std::vector<Frame>* frames;
  } cases[] = {
      {VUMOCLOUD_FORM_STREAM, &stream_file, int32_t(stream_file.size()), &stream_frames},  // ends at its tail
      {VUMOCLOUD_FORM_DGRAM, &dgram, 400, &dgram_frames},
      {VUMOCLOUD_FORM_STREAM, &stream_file, int32_t(stream_file.size()), &stream_frames},
      {VUMOCLOUD_FORM_DGRAM, &dgram, 1, &dgram_frames},
  };
  for (const Case& c : cases) {
    const bool stream = c.form == VUMOCLOUD_FORM_STREAM;
    SCOPED_TRACE(testing::Message() << "form " << c.form << " block " << c.block);
    Sink sink;
    ASSERT_EQ(vumocloud_parse_inline(c.form, c.bytes->data(), int32_t(c.bytes->size()), c.block, "20261217", 7, 9,
                                     &Sink::On, &sink),
              c.block == 1 ? -1 : 0);
    if (c.block == 1) continue;  // more blocks than the queue holds
    std::vector<const Frame*> video, audio;
    for (const Frame& f : *c.frames) (((f.type & 0x0F) == 2) != stream ? video : audio).push_back(&f);
    ExpectSame(sink.frames[1], video, stream, 7);
    ExpectSame(sink.frames[0], audio, stream, 9);
    EXPECT_EQ(sink.ends[0], 1);
    EXPECT_EQ(sink.ends[1], 1);
  }
}

TEST(CloudReaderCalls, RefusesUnknownReadersAndMissingBytes) {
  DbgCapture log;
  EXPECT_EQ(vumoclouduninit(0), -3);
  EXPECT_EQ(vumoclouduninit(0xFFFFFFF0u), -3);
  EXPECT_EQ(vumocloudwritestream(0, reinterpret_cast<const uint8_t*>("x"), 1, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(vumocloudreadvideo(0), nullptr);
  EXPECT_EQ(vumocloudreadaudio(0), nullptr);
  EXPECT_EQ(vumocloudcachelimitswitch(0, 1), -1);
  EXPECT_EQ(vumoclouddestroyavdata(nullptr), 0);
  EXPECT_TRUE(log.Has("vumoclouduninit Invalid param"));
  EXPECT_TRUE(log.Has("vumocloudwritestream vumocloud invalid"));
  EXPECT_TRUE(log.Has("vumocloudreadvideo vumocloud invalid"));
  EXPECT_TRUE(log.Has("vumocloudreadaudio vumocloud invalid"));
  EXPECT_TRUE(log.Has("vumocloudcachelimitswitch vumocloud invalid"));

  vumocloud_reader r = vumocloudinit(VUMOCLOUD_FORM_STREAM, nullptr, nullptr);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(vumocloudwritestream(r, nullptr, 10, nullptr, 0, 0, 0, 0), -1);
  EXPECT_EQ(vumocloudwritestream(r, reinterpret_cast<const uint8_t*>("x"), 0, nullptr, 0, 0, 0, 0), -1);
  EXPECT_TRUE(log.Has("vumocloudwritestream buf invalid"));
  // A whole stream-form file shorter than its trailer.
  EXPECT_EQ(vumocloudwritestream(r, reinterpret_cast<const uint8_t*>("short"), 5, nullptr, 0, 0, 1, 0), -1);
  EXPECT_EQ(vumoclouduninit(r), 0);
  EXPECT_EQ(vumoclouduninit(r), -3);
  EXPECT_EQ(vumocloudreadvideo(r), nullptr);
}

// A close ends a reader in any state: parser waiting for blocks, parser
// stalled on a full frame queue, frames left unread.
TEST(CloudReaderCalls, ClosesFromEveryState) {
  vumocloud_reader idle = vumocloudinit(VUMOCLOUD_FORM_DGRAM, nullptr, nullptr);
  vumocloud_reader stalled = vumocloudinit(VUMOCLOUD_FORM_STREAM, nullptr, nullptr);
  ASSERT_NE(idle, 0u);
  ASSERT_NE(stalled, 0u);
  Bytes frame;
  cloudrec::Le32(frame, 3);
  frame.push_back(2);
  cloudrec::Le32(frame, 0);
  frame.insert(frame.end(), 3, 1);
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(vumocloudwritestream(stalled, frame.data(), int32_t(frame.size()), nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(vumoclouduninit(idle), 0);
  EXPECT_EQ(vumoclouduninit(stalled), 0);
}

struct SelfClose {
  vumocloud_reader reader = 0;
  std::atomic<int> result{1};
  static void OnError(void* user) {
    auto* s = static_cast<SelfClose*>(user);
    s->result = vumoclouduninit(s->reader);
  }
};

TEST(CloudReaderCalls, ACallbackCannotCloseItsOwnReader) {
  SelfClose s;
  vumocloud_callbacks cb{SelfClose::OnError, nullptr, nullptr};
  s.reader = vumocloudinit(VUMOCLOUD_FORM_STREAM, &cb, &s);
  ASSERT_NE(s.reader, 0u);
  const uint8_t bad[10] = {1, 0, 0, 0, 9, 0, 0, 0, 0, 0};  // frame type 9
  ASSERT_EQ(vumocloudwritestream(s.reader, bad, 10, nullptr, 0, 0, 0, 0), 0);
  ASSERT_TRUE(vyrtest::WaitUntil([&] { return s.result != 1; }));
  EXPECT_EQ(s.result, -1);
  EXPECT_EQ(vumoclouduninit(s.reader), 0);
}

// Writers, readers and a close on several readers at once.
TEST(CloudReaderCalls, ReadersRunSideBySide) {
  std::vector<std::thread> threads;
  std::atomic<int> frames{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      vumocloud_reader r = vumocloudinit(VUMOCLOUD_FORM_STREAM, nullptr, nullptr);
      ASSERT_NE(r, 0u);
      auto list = StreamFrames(rng, 50);
      Bytes f = cloudrec::StreamFile(list, "abcdefgh", false);
      std::thread reader([&] {
        int n = 0;
        bool video_end = false, audio_end = false;
        vyrtest::WaitUntil([&] {
          for (bool video : {true, false}) {
            bool& end = video ? video_end : audio_end;
            while (!end) {
              vumocloud_frame* x = video ? vumocloudreadvideo(r) : vumocloudreadaudio(r);
              if (x == nullptr) break;
              end = x->length < 0;
              n += !end;
              vumoclouddestroyavdata(x);
            }
          }
          return video_end && audio_end;
        });
        frames += n;
      });
      for (const Bytes& b : cloudrec::Split(Bytes(f.begin(), f.end() - 24), rng, 900))
        EXPECT_EQ(vumocloudwritestream(r, b.data(), int32_t(b.size()), "abcdefgh", 0, 0, 0, 0), 0);
      EXPECT_EQ(vumocloudwritestream(r, f.data() + f.size() - 24, 24, "abcdefgh", 0, 0, 0, 0), 0);
      reader.join();
      EXPECT_EQ(vumoclouduninit(r), 0);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(frames, 4 * 50);
}

}  // namespace
