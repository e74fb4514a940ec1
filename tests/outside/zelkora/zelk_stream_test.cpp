// Streams and talk of the cloud streaming library and the play control of
// the play library, against the loopback fake endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZelkoraPlaysdk.h"
#include "ZelkoraPullStream.h"
#include "outside_env.h"
#include "zelk_fake.h"

namespace {

using Clock = std::chrono::steady_clock;

// `f` is a plain copy of the callback's struct, so its data pointer still refers to the library's
// buffer. Tests compare the bytes in `data`, which were copied while the callback ran, and use
// `at`, the arrival time, to measure pacing.
struct Frame {
  int32_t handle;
  ZelkStreamFrame f;
  std::string data;
  Clock::time_point at;
};

struct Event {
  int32_t handle;
  int32_t type;
  std::string text;
};

// Collects what the callbacks deliver. `decide` may refuse a frame (false).
struct Collector {
  // Guards frames, events and offers, which the callbacks fill while the test body waits or reads.
  // `onFrame` is read without it, so tests assign it only while no stream is delivering.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Frame> frames;
  std::vector<Event> events;
  // Counts each call of OnFrame, refused frames included, so it is at least frames.size().
  int offers = 0;
  std::function<bool(const ZelkStreamFrame&, int offer)> decide;
  std::function<void(int32_t handle, int count)> onFrame;  // after storing, unlocked

  template <typename Pred>
  bool WaitFor(Pred pred, int ms = 10000) {
    std::unique_lock<std::mutex> l(lock);
    // The predicate runs with the lock held and must read the fields directly: calling
    // FrameCount() in it would lock the same non-recursive mutex twice. On timeout the result is
    // the predicate's last value.
    return changed.wait_for(l, std::chrono::milliseconds(ms), [&] { return pred(); });
  }
  size_t FrameCount() {
    std::lock_guard<std::mutex> l(lock);
    return frames.size();
  }
  // For WaitFor predicates, which run with the lock held.
  size_t VideoCountLocked(int32_t handle) const {
    size_t n = 0;
    for (auto& f : frames) n += f.handle == handle && f.f.kind == ZELK_FRAME_VIDEO ? 1 : 0;
    return n;
  }
};

Collector* g_events = nullptr;  // the event callback carries no context

// Returns 1 when the frame is taken and 0 when `decide` refuses it. A refused frame is counted as
// an offer but neither stored nor announced to waiters.
uint8_t OnFrame(int32_t handle, const ZelkStreamFrame* f, void* ctx) {
  auto* c = static_cast<Collector*>(ctx);
  int count;
  {
    std::lock_guard<std::mutex> l(c->lock);
    int offer = c->offers++;
    if (c->decide && !c->decide(*f, offer)) return 0;
    c->frames.push_back({handle, *f, std::string(reinterpret_cast<const char*>(f->data), size_t(f->size)),
                         Clock::now()});
    count = int(c->frames.size());
  }
  c->changed.notify_all();
  if (c->onFrame) {
    // Runs without the lock because the hook may close the stream or call Zelk_Stream_Exit, which
    // joins the other stream threads. One of those could be waiting for this very lock, and
    // neither side would ever go on.
    c->onFrame(handle, count);
    // Without taking the lock here, the notification could fall between a waiter's check of its
    // predicate and its going to sleep, and be lost.
    std::lock_guard<std::mutex> l(c->lock);  // what onFrame changed is seen by waiters
    c->changed.notify_all();
  }
  return 1;
}

void OnEvent(int32_t handle, int32_t type, const char* text, int32_t, int32_t) {
  Collector* c = g_events;
  if (c == nullptr) return;
  {
    std::lock_guard<std::mutex> l(c->lock);
    c->events.push_back({handle, type, text});
  }
  c->changed.notify_all();
}

// A file that can't be opened reads as an empty string, not as an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ZelkStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Media().h264.empty()) << "ffmpeg could not make the clips";
    Zelk_Stream_Init();
    fake_ = zelkfake_start();
    ASSERT_NE(fake_, nullptr);
    Oauth2SessionInfo info{};
    strcpy(info.openId, "open-1");
    ASSERT_EQ(Zelk_Stream_CreateSessionByOauth2(&info), 1);
    // Set before OnEvent is registered, so that the first event already finds its collector.
    g_events = &c_;
    Zelk_Stream_SetStreamCallBack(OnFrame, &c_);
    Zelk_Stream_SetEventCallBack(OnEvent, nullptr);
  }
  void TearDown() override {
    Zelk_Stream_Exit();  // joins every stream thread: no callback after this
    Zelk_Stream_SetStreamCallBack(nullptr, nullptr);
    Zelk_Stream_SetEventCallBack(nullptr, nullptr);
    // OnEvent reads this pointer without a lock, so it is cleared only after Exit has joined the
    // threads that could call it.
    g_events = nullptr;
    // TearDown also runs when an assertion in SetUp failed, possibly before the fake was started.
    if (fake_ != nullptr) zelkfake_stop(fake_);
  }
  // Stores only the pointer from video.c_str(), so the string passed in must outlive the use of
  // the script. Fields not set here stay zero; endEvent needs -1 because 0 is itself an event, the
  // one for a lost connection.
  ZelkFakeStream Script(const std::string& video, int format, int intervalMs) {
    ZelkFakeStream s{};
    s.videoPath = video.c_str();
    s.videoFormat = format;
    s.frameIntervalMs = intervalMs;
    s.endEvent = -1;
    return s;
  }
  // Reads the events without locking, so it belongs inside a WaitFor predicate, where the lock is
  // already held.
  bool HasEvent(int32_t handle, int32_t type) {
    for (auto& e : c_.events) {
      if (e.handle == handle && e.type == type) return true;
    }
    return false;
  }

  // Both scopes are built before SetUp and destroyed after TearDown, so the library starts up and
  // shuts down entirely within them.
  ScopedConfigHome config_;
  ScopedRuntimeDir runtime_;
  ZelkFake* fake_ = nullptr;
  Collector c_;
};

TEST_F(ZelkStreamTest, ClipsArriveWholeAndInOrderWithTheirFrameFields) {
  struct Case {
    std::string path;
    int format;
    size_t pictures;
  };
  const Case cases[] = {{Media().h264, ZELK_VIDEO_H264, 50}, {Media().h265, ZELK_VIDEO_H265, 30}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.format);
    ASSERT_FALSE(k.path.empty());
    ZelkFakeStream s = Script(k.path, k.format, 2);
    s.audioPath = Media().alaw.c_str();
    s.audioFormat = ZELK_AUDIO_ALAW;
    s.audioChunk = 160;
    s.audioIntervalMs = 1;
    zelkfake_set_stream(fake_, "cam-1", &s);
    int32_t h = Zelk_Stream_RealPlay("cam-1", 0, 0);
    ASSERT_NE(h, 0);
    // 8000 bytes of A-law in chunks of 160 make 50 audio frames, so the wait below is for 50 + 50
    // = 100 frames with H.264 and 30 + 50 = 80 with H.265.
    const size_t audioFrames = 8000 / 160;
    ASSERT_TRUE(c_.WaitFor([&] { return c_.frames.size() >= k.pictures + audioFrames; }));
    // The loop below reads the frames without the lock, so the stream has to be closed first.
    ASSERT_EQ(Zelk_Stream_Close(h), 1);
    std::string video;
    std::string audio;
    uint32_t lastVideoTs = 0;
    size_t pictures = 0;
    for (const Frame& f : c_.frames) {
      EXPECT_EQ(f.handle, h);
      if (f.f.kind == ZELK_FRAME_VIDEO) {
        EXPECT_EQ(f.f.format, k.format);
        // The clips have a key frame every ten pictures: 0, 10, 20 and so on.
        EXPECT_EQ(f.f.keyFrame, pictures % 10 == 0 ? 1 : 0) << pictures;
        // Time stamps count milliseconds from 0 at the scripted interval of 2, so picture 7
        // carries 14.
        EXPECT_EQ(f.f.timeStamp, pictures * 2);
        EXPECT_GE(f.f.timeStamp, lastVideoTs);
        lastVideoTs = f.f.timeStamp;
        video += f.data;
        ++pictures;
      } else {
        EXPECT_EQ(f.f.kind, ZELK_FRAME_AUDIO);
        EXPECT_EQ(f.f.format, ZELK_AUDIO_ALAW);
        EXPECT_EQ(f.f.bitsPerSample, 8);
        EXPECT_EQ(f.f.samplesPerSecond, 8000);
        EXPECT_EQ(f.f.channels, 1);
        audio += f.data;
      }
    }
    EXPECT_EQ(pictures, k.pictures);
    EXPECT_EQ(video, ReadFile(k.path));  // every byte, in order
    EXPECT_EQ(audio, ReadFile(Media().alaw));
    std::lock_guard<std::mutex> l(c_.lock);
    // The next case counts pictures from zero and expects its own handle on each frame, so nothing
    // may remain from this one.
    c_.frames.clear();
  }
}

TEST_F(ZelkStreamTest, AFrameRefusedByAFullQueueIsOfferedAgainAndNoneIsLost) {
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 1);
  // Four rounds of the 50 pictures give 200 frames. At 1 ms a picture the time stamps run from 0
  // to 199 and equal the index, so a lost, repeated or swapped frame shows up at its place.
  s.loops = 4;
  zelkfake_set_stream(fake_, "cam-1", &s);
  // Refuse every third offer: each refused frame must come again, once taken.
  c_.decide = [](const ZelkStreamFrame&, int offer) { return offer % 3 != 2; };
  int32_t h = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.frames.size() >= 200; }));
  std::lock_guard<std::mutex> l(c_.lock);
  ASSERT_EQ(c_.frames.size(), 200u);
  for (size_t i = 0; i < c_.frames.size(); ++i) EXPECT_EQ(c_.frames[i].f.timeStamp, i) << i;
  // Two of three offers are taken. 99 full rounds are 297 offers and 198 frames, and the next two
  // offers bring the last two frames, which makes 299.
  EXPECT_GE(c_.offers, 299);
}

TEST_F(ZelkStreamTest, SpeedIndexPacesDeliveryByTimeStamps) {
  // 1 s of media at 25 ms a picture, played at 1x, 4x and 1/4x.
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 25);
  s.loops = 4;  // 5 s in all
  zelkfake_set_stream(fake_, "cam-1", &s);
  // Milliseconds between the arrivals of two frames of one handle, by index. `to` must already
  // have arrived, so callers first wait for at least to + 1 pictures.
  auto span = [&](int32_t h, size_t from, size_t to) {
    std::lock_guard<std::mutex> l(c_.lock);
    std::vector<Clock::time_point> at;
    for (auto& f : c_.frames) {
      if (f.handle == h) at.push_back(f.at);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(at[to] - at[from]).count();
  };
  int32_t normal = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(normal, 0);
  ASSERT_EQ(Zelk_Play_SetSpeed(normal, ZELK_PLAY_SPEED_NORMAL), 1);
  // 41 pictures enclose 40 gaps of 25 ms, 1000 ms of media; the check below leaves 50 ms of
  // tolerance.
  ASSERT_TRUE(c_.WaitFor([&] { return c_.VideoCountLocked(normal) >= 41; }, 20000));
  EXPECT_GE(span(normal, 0, 40), 950);  // 40 pictures of 25 ms
  ASSERT_EQ(Zelk_Stream_Close(normal), 1);

  int32_t fast = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(fast, 0);
  ASSERT_EQ(Zelk_Play_SetSpeed(fast, 6), 1);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.VideoCountLocked(fast) >= 161; }, 20000));
  // 4 s of media at four times the pace: about 1 s, never the full 4 s.
  EXPECT_GE(span(fast, 1, 161 - 1), 900);
  EXPECT_LT(span(fast, 1, 161 - 1), 3500);
  ASSERT_EQ(Zelk_Stream_Close(fast), 1);

  int32_t slow = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(slow, 0);
  ASSERT_EQ(Zelk_Play_SetSpeed(slow, 2), 1);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.VideoCountLocked(slow) >= 6; }, 20000));
  // Four gaps of 25 ms stretch to about 400 ms; 380 leaves some tolerance.
  EXPECT_GE(span(slow, 1, 5), 380);  // 100 ms of media at a quarter of the pace
  // Out of range indices change nothing; the clock can be restarted.
  EXPECT_EQ(Zelk_Play_SetSpeed(slow, -1), 0);
  EXPECT_EQ(Zelk_Play_SetSpeed(slow, 7), 0);
  EXPECT_EQ(Zelk_Play_Reset(slow), 1);
  // 0 is what a failed open returns, so it never names a stream; the number below is a handle that
  // was not given out here.
  EXPECT_EQ(Zelk_Play_SetSpeed(0, 4), 0);
  EXPECT_EQ(Zelk_Play_Reset(987654), 0);
}

TEST_F(ZelkStreamTest, PauseHoldsDeliveryAndResumeGoesOn) {
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 10);
  // 20 rounds of 50 pictures at 10 ms last 10 s, so the stream can't run dry during the pause. If
  // the pause did not hold, the 300 ms window would let in about 30 frames.
  s.loops = 20;
  zelkfake_set_stream(fake_, "cam-1", &s);
  int32_t h = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.frames.size() >= 5; }));
  ASSERT_EQ(Zelk_Stream_Pause(h, 1), 1);
  size_t held = c_.FrameCount();
  // A negative check needs a window: at most the frame in flight arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(c_.FrameCount(), held + 1);
  ASSERT_EQ(Zelk_Stream_Pause(h, 0), 1);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.frames.size() >= held + 10; }));
}

TEST_F(ZelkStreamTest, PlaybackStartsAndSeeksAtTheKeyFrameBeforeThePosition) {
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 40);  // key frames every 400 ms
  zelkfake_set_stream(fake_, "https://127.0.0.1/rec.m3u8", &s);
  zelkfake_set_stream(fake_, "cam-1", &s);
  int32_t hls = Zelk_Stream_Open_HLS("https://127.0.0.1/rec.m3u8", 1000, 0);
  ASSERT_NE(hls, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return !c_.frames.empty(); }));
  {
    std::lock_guard<std::mutex> l(c_.lock);
    // Key frames lie at 0, 400, 800, 1200 and 1600 ms. A start at 1000 goes back to 800, and the
    // seek to 1700 further down goes back to 1600.
    EXPECT_EQ(c_.frames[0].f.timeStamp, 800u);
    EXPECT_EQ(c_.frames[0].f.keyFrame, 1);
  }
  ASSERT_EQ(Zelk_Stream_Close(hls), 1);

  int32_t vod = Zelk_Stream_LocalVod("cam-1", 1700000000, 1700086399, 0, 2, 0);
  ASSERT_NE(vod, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.VideoCountLocked(vod) >= 1; }));
  ASSERT_EQ(Zelk_Stream_Seek(vod, 1700), 1);
  ASSERT_TRUE(c_.WaitFor([&] {
    // Pictures from before the seek are in the list as well, so the whole list is searched instead
    // of one index.
    for (auto& f : c_.frames) {
      if (f.handle == vod && f.f.timeStamp == 1600 && f.f.keyFrame == 1) return true;
    }
    return false;
  }));
  EXPECT_EQ(Zelk_Stream_Seek(vod, -5), 0);
  char call[256];
  int n = zelkfake_call_count(fake_, nullptr);
  // The last recorded call is still the seek to 1700, which shows that the refused seek to -5
  // never reached the endpoint.
  ASSERT_EQ(zelkfake_call(fake_, n - 1, call, sizeof call), 1);
  EXPECT_STREQ(call, "play.local cam-1 1700000000 1700086399 offset=0 type=2 seek=1700");
}

TEST_F(ZelkStreamTest, EventsComeOnTheStreamsHandle) {
  // Scripted auth error after 3 frames, a stall with a pushed event inside,
  // then the record's end.
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 1);
  s.eventAfterFrames = 3;
  s.eventType = ZELK_EVENT_AUTH;
  s.eventText = "auth error";
  s.stallAfterFrames = 5;
  s.stallMs = 1500;
  s.endEvent = ZELK_EVENT_CLOUD_RECORD_END;
  zelkfake_set_stream(fake_, "https://127.0.0.1/r.m3u8", &s);
  int32_t h = Zelk_Stream_Open_HLS("https://127.0.0.1/r.m3u8", -1, 0);
  ASSERT_NE(h, 0);
  // Waiting for the fifth frame places the push below inside the 1500 ms stall, when no frames are
  // coming.
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(h, ZELK_EVENT_AUTH) && c_.frames.size() >= 5; }));
  zelkfake_push_event(fake_, ZELK_EVENT_11, "pushed");
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(h, ZELK_EVENT_11); }));
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(h, ZELK_EVENT_CLOUD_RECORD_END); }));
  {
    std::lock_guard<std::mutex> l(c_.lock);
    EXPECT_EQ(c_.frames.size(), 50u);  // the stall lost nothing
    for (auto& e : c_.events) {
      if (e.type == ZELK_EVENT_AUTH) {
        EXPECT_EQ(e.text, "auth error");
      }
    }
  }

  // A connection lost without its end: event 0.
  ZelkFakeStream d = Script(Media().h264, ZELK_VIDEO_H264, 1);
  // endEvent stays at -1 here, so the lost connection alone has to produce the event.
  d.dropAtEnd = 1;
  zelkfake_set_stream(fake_, "cam-2", &d);
  int32_t live = Zelk_Stream_RealPlay("cam-2", 0, 0);
  ASSERT_NE(live, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(live, ZELK_EVENT_DISCONNECT); }));
  // A stream that has ended keeps its handle until it is closed, so both closes still succeed.
  EXPECT_EQ(Zelk_Stream_Close(live), 1);
  EXPECT_EQ(Zelk_Stream_Close(h), 1);
}

TEST_F(ZelkStreamTest, LastRegistrationWinsAndGarbageAnnexBGivesNoFrames) {
  Collector other;
  // Replaces the registration made in SetUp, context included. Events still go to c_ through
  // g_events.
  Zelk_Stream_SetStreamCallBack(OnFrame, &other);
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 1);
  zelkfake_set_stream(fake_, "cam-1", &s);
  ZelkFakeStream g = Script(Media().garbage, ZELK_VIDEO_H264, 1);
  g.endEvent = ZELK_EVENT_STREAM_ERROR;
  zelkfake_set_stream(fake_, "cam-g", &g);
  int32_t h = Zelk_Stream_RealPlay("cam-1", 0, 0);
  int32_t bad = Zelk_Stream_RealPlay("cam-g", 0, 0);
  ASSERT_NE(h, 0);
  ASSERT_NE(bad, 0);
  ASSERT_TRUE(other.WaitFor([&] { return other.frames.size() >= 50; }));
  // The scripted end event shows that the garbage clip was played through, so the absence of its
  // frames in the checks below means something.
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(bad, ZELK_EVENT_STREAM_ERROR); }));
  EXPECT_EQ(c_.FrameCount(), 0u);
  for (auto& f : other.frames) EXPECT_EQ(f.handle, h);
  // `other` is destroyed when this body ends, before TearDown runs, so the streams must be joined
  // here. TearDown then calls Exit a second time.
  Zelk_Stream_Exit();  // before `other` goes
}

TEST_F(ZelkStreamTest, TalkAnnouncesReadyAndCarriesFormatAndData) {
  int32_t t = Zelk_Stream_Talk("cam-1");
  ASSERT_NE(t, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return HasEvent(t, ZELK_EVENT_TALK_READY); }));
  const uint8_t chunk[4] = {9, 8, 7, 6};
  EXPECT_EQ(Zelk_Stream_SendTalkData(t, chunk, 4, 1), 0);  // no format yet
  // 12 bits a sample and, on the next line, a rate of 100 are refused. Neither attempt stops the
  // valid format after them from being set.
  EXPECT_EQ(Zelk_Stream_SetTalkFormat(t, 1, 12, 16000, 1), 0);
  EXPECT_EQ(Zelk_Stream_SetTalkFormat(t, 1, 16, 100, 1), 0);
  ASSERT_EQ(Zelk_Stream_SetTalkFormat(t, 1, 16, 16000, 1), 1);
  // One byte more than 64 KiB, which is too much for a single send.
  std::vector<uint8_t> big(64 * 1024 + 1, 1);
  EXPECT_EQ(Zelk_Stream_SendTalkData(t, big.data(), int32_t(big.size()), 1), 0);
  EXPECT_EQ(Zelk_Stream_SendTalkData(t, chunk, 0, 1), 0);
  EXPECT_EQ(Zelk_Stream_SendTalkData(t, nullptr, 4, 1), 0);
  std::string sent;
  for (int i = 0; i < 20; ++i) {
    uint8_t b[1] = {uint8_t(i)};
    // Each chunk is one byte with its own value, 0 to 19, so a swap would show. The times run from
    // 1000 to 1019, and the fake must report the last one.
    ASSERT_EQ(Zelk_Stream_SendTalkData(t, b, 1, 1000 + i), 1);
    sent.push_back(char(i));
  }
  struct Arg {
    ZelkFake* fake;
  } arg{fake_};
  // The wait takes a plain function pointer, so the lambda captures nothing and gets the fake
  // through `arg`.
  ASSERT_EQ(zelkfake_wait([](void* a) { return int(zelkfake_talk_bytes(static_cast<Arg*>(a)->fake) >= 20); },
                          &arg, 10000),
            1);
  uint8_t got[32];
  // Exactly 20 bytes: none of the refused sends above left anything behind.
  ASSERT_EQ(zelkfake_talk_data(fake_, got, sizeof got), 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 20), sent);
  EXPECT_EQ(zelkfake_talk_seconds(fake_), 1019);
  int fmt[4];
  ASSERT_EQ(zelkfake_talk_format(fake_, fmt), 1);
  EXPECT_EQ(fmt[2], 16000);
  // Talk handles do not play.
  EXPECT_EQ(Zelk_Stream_Pause(t, 1), 0);
  EXPECT_EQ(Zelk_Play_SetSpeed(t, 4), 0);
  EXPECT_EQ(Zelk_Stream_Close(t), 1);
  EXPECT_EQ(Zelk_Stream_SendTalkData(t, chunk, 4, 1), 0);
}

// Condition for zelkfake_wait: true once the fake has no stream open, not while some are.
int OpenStreams(void* fake) { return zelkfake_open_streams(static_cast<ZelkFake*>(fake)) == 0; }

TEST_F(ZelkStreamTest, ExitWithStreamsOpenJoinsThemAndNoCallbackFollows) {
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 5);
  // 1000 rounds of 50 pictures at 5 ms last 250 s, so the streams are still running when Exit is
  // called.
  s.loops = 1000;
  zelkfake_set_stream(fake_, "cam-1", &s);
  std::vector<int32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(Zelk_Stream_RealPlay("cam-1", 0, 0));
  handles.push_back(Zelk_Stream_Talk("cam-1"));
  for (int32_t h : handles) ASSERT_NE(h, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return c_.frames.size() >= 30; }));
  Zelk_Stream_Exit();
  size_t frames = c_.FrameCount();
  size_t events;
  {
    std::lock_guard<std::mutex> l(c_.lock);
    events = c_.events.size();
  }
  for (int32_t h : handles) EXPECT_EQ(Zelk_Stream_Close(h), 0);  // all gone
  // Once the fake sees no open stream, the counts are compared with those taken right after Exit;
  // a late callback would have raised them.
  EXPECT_EQ(zelkfake_wait(OpenStreams, fake_, 10000), 1);
  EXPECT_EQ(c_.FrameCount(), frames);
  std::lock_guard<std::mutex> l(c_.lock);
  EXPECT_EQ(c_.events.size(), events);
  // Exit also ended the session.
  auto list = std::make_unique<ZelkDeviceList>();
  EXPECT_EQ(Zelk_Stream_GetDeviceList(list.get()), 0);
  EXPECT_EQ(list->code, ZELK_CODE_NO_SESSION);
}

TEST_F(ZelkStreamTest, ExitOrCloseFromInsideACallbackEndsDeliveryWithoutDeadlock) {
  ZelkFakeStream s = Script(Media().h264, ZELK_VIDEO_H264, 1);
  s.loops = 1000;
  zelkfake_set_stream(fake_, "cam-1", &s);

  std::atomic<int> closedAt{0};
  c_.onFrame = [&](int32_t handle, int count) {
    // The frame in hand is already stored and counted, so closing at the third must leave exactly
    // three.
    if (count == 3) {
      EXPECT_EQ(Zelk_Stream_Close(handle), 1);
      closedAt = count;
    }
  };
  int32_t h = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(h, 0);
  ASSERT_TRUE(c_.WaitFor([&] { return closedAt.load() == 3; }));
  EXPECT_EQ(zelkfake_wait(OpenStreams, fake_, 10000), 1);
  EXPECT_EQ(c_.FrameCount(), 3u);

  // Exit from the callback of one of two open streams.
  std::atomic<bool> armed{false};
  // Frames of both streams reach the hook, possibly at once; the exchange lets just one of them
  // call Exit.
  std::atomic<bool> exited{false};
  std::atomic<size_t> atExit{0};
  c_.onFrame = [&](int32_t, int) {
    if (armed.load() && !exited.exchange(true)) {
      Zelk_Stream_Exit();
      // Exit has joined the other stream: what has arrived by now is all.
      atExit = c_.FrameCount();
    }
  };
  int32_t a = Zelk_Stream_RealPlay("cam-1", 0, 0);
  int32_t b = Zelk_Stream_RealPlay("cam-1", 0, 0);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  // Armed only after both handles are known to be good; otherwise Exit could run before the second
  // stream was open.
  armed = true;
  ASSERT_TRUE(c_.WaitFor([&] { return atExit.load() != 0; }));
  EXPECT_EQ(zelkfake_wait(OpenStreams, fake_, 10000), 1);
  size_t after = c_.FrameCount();
  EXPECT_EQ(Zelk_Stream_Close(a), 0);
  EXPECT_EQ(Zelk_Stream_Close(b), 0);
  // The stream whose callback called Exit was not joined by it, so this also checks that it
  // delivers nothing after that callback returns.
  EXPECT_EQ(after, atExit.load());
}

}  // namespace
