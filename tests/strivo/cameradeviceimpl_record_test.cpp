// The camera device's recorder against the scripted camera: a recording started
// in the middle of a GOP begins at the oldest buffered key frame, with the
// description's parameter sets where they belong and never the same ones twice
// in a row; audio is recorded while muted; the events of start, stop and
// refused starts; a device deleted while recording leaves a finished file;
// snapshots of the last picture; the collector on its own.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base_trace_capture.h"
#include "cameradevicefactory.h"
#include "cameradeviceimpl_windows.h"
#include "debugtrace.h"
#include "mp4collector.h"
#include "platform/clock.h"
#include "platform/winmsg.h"
#include "support/av_output.h"
#include "support/base64_oracle.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/recording_check.h"

namespace {

namespace mf = media_fixtures;
using devtest::EventRecorder;
using devtest::WaitUntil;
using reccheck::Bytes;

// Counts video frames and keeps the stamp of the last one.
class VideoRecorder : public CameraDeviceVideoCB {
 public:
  void OnVideoData(CameraDevice*, const char*, int, int, int, unsigned long, unsigned long stamp) override {
    last_ = stamp;
    ++frames_;
  }
  int frames() const { return frames_.load(); }
  unsigned long last_timestamp() const { return last_.load(); }
  bool WaitFrames(int count, int timeoutMs) const {
    return WaitUntil([&] { return frames_.load() >= count; }, timeoutMs);
  }

 private:
  std::atomic<int> frames_{0};
  std::atomic<unsigned long> last_{0};
};

class RecordDevice : public CameraDeviceImpl_Windows {
 public:
  // The device thread calls virtual operations: it goes before this part does.
  ~RecordDevice() override {
    if (IsRunning()) StopConnect();
  }
  size_t QueuedWriters() { return mCollector.QueuedCount(); }
};

std::string B64(const Bytes& b) {
  return vyrtest::OracleBase64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// In band the set as sent; from the description with the zero bytes that
// the Base64 fill characters stand for.
void ExpectSet(const Bytes& stored, const Bytes& sent) {
  ASSERT_GE(stored.size(), sent.size());
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), stored.begin()));
  EXPECT_LT(stored.size() - sent.size(), 3u);
  EXPECT_TRUE(std::all_of(stored.begin() + static_cast<long>(sent.size()), stored.end(),
                          [](uint8_t b) { return b == 0; }));
}

// The units of the samples in file order.
std::vector<Bytes> AllUnits(const std::vector<reccheck::Sample>& samples) {
  std::vector<Bytes> out;
  for (const auto& s : samples) {
    for (Bytes& u : reccheck::Units(s.data)) out.push_back(std::move(u));
  }
  return out;
}

std::vector<int> Types(const std::vector<reccheck::Sample>& samples) {
  std::vector<int> out;
  for (const Bytes& u : AllUnits(samples)) out.push_back(reccheck::NalType(u, false));
  return out;
}

class RecordTest : public devtest::DeviceTest {
 protected:
  static constexpr int kGop = 25;
  static void SetUpTestSuite() {
    if (!mf::HaveFfmpeg()) return;
    clipDir_ = mf::MakeTempDir("rec-clip");
    std::string clip = clipDir_ + "/c.h264";
    if (!mf::MakeClip({"libx264", 320, 240, 75, kGop}, clip)) return;
    for (const Bytes& au : mf::SplitAccessUnits(mf::ReadFile(clip), false)) {
      pictures_.push_back(reccheck::SplitNalUnits(au));
    }
  }
  static void TearDownTestSuite() { mf::RemoveTree(clipDir_); }

  void SetUp() override {
    devtest::DeviceTest::SetUp();
    ASSERT_FALSE(pictures_.size() < 75) << "no ffmpeg with libx264 (scripts/bootstrap installs it)";
    hwnd_ = platform::CreateWindowHandle("rec", platform::Rect{0, 0, 324, 244});
    out_ = (home_ / "rec").string();
  }
  void TearDown() override {
    if (hwnd_ != 0) platform::DestroyWindowHandle(hwnd_);
    devtest::DeviceTest::TearDown();
  }

  static Bytes Set(int type) {
    for (const Bytes& n : pictures_[0]) {
      if ((n[0] & 0x1F) == type) return n;
    }
    return {};
  }
  static std::string Sdp(bool withSets) {
    std::string fmtp = withSets ? "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + B64(Set(7)) + "," +
                                      B64(Set(8)) + "\r\n"
                                : "";
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Fake\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\na=framesize:96 320-240\r\n" +
           fmtp +
           "a=control:trackID=0\r\n"
           "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=1\r\n";
  }
  // Picture i, without its parameter sets and SEI when `strip` is set, with
  // two 20 ms mu-law packets.
  static void Push(fakecam::FakeCamera& cam, size_t i, bool strip) {
    std::vector<Bytes> nals;
    for (const Bytes& n : pictures_[i]) {
      int t = n[0] & 0x1F;
      if (strip && (t == 7 || t == 8 || t == 6)) continue;
      nals.push_back(n);
    }
    for (size_t k = 0; k < nals.size(); ++k) {
      cam.PushRtp(0, 96, k + 1 == nals.size(), static_cast<uint32_t>(3600 * i),
                  std::string(nals[k].begin(), nals[k].end()));
    }
    for (int k = 0; k < 2; ++k) {
      cam.PushRtp(2, 0, true, static_cast<uint32_t>(320 * (2 * i + k)), std::string(160, '\x7F'));
    }
  }
  void Start(CameraDevice& dev, fakecam::FakeCamera& cam, EventRecorder& events, VideoRecorder& video) {
    dev.SetCameraDeviceCB(&events);
    dev.SetCameraDeviceVideoCB(&video);
    dev.SetVideoWindow(static_cast<long>(hwnd_));
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
    ASSERT_TRUE(cam.WaitForRequest("PLAY", 3000));
  }
  // Pushes pictures [from, to) and waits until the device has taken them.
  static void PushRange(fakecam::FakeCamera& cam, VideoRecorder& video, size_t from, size_t to, bool strip) {
    for (size_t i = from; i < to; ++i) {
      int before = video.frames();
      Push(cam, i, strip);
      ASSERT_TRUE(video.WaitFrames(before + 1, 3000));
      // All units of the picture (one frame each, or one access unit).
      ASSERT_TRUE(WaitUntil([&] { return video.last_timestamp() == 3600 * i; }, 3000));
    }
  }
  static bool WaitFinished(const std::string& path) {
    return WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000);
  }
  static std::string StartText(const std::string& path) {
    return "event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0\r\n";
  }

  static inline std::string clipDir_;
  static inline std::vector<std::vector<Bytes>> pictures_;
  HWND hwnd_ = 0;
  std::string out_;
};

TEST_F(RecordTest, MidGopStartBeginsAtTheOldestBufferedKeyFrameWithEachSetOnce) {
  // In-band sets; sets only in the description (fed once before the first
  // IDR, and written by the recorder before every key frame).
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "description sets" : "in-band sets");
    fakecam::FakeCamera cam;
    cam.SetSdp(Sdp(true));
    EventRecorder events;
    VideoRecorder video;
    RecordDevice dev;
    Start(dev, cam, events, video);
    // 40 pictures: the newest 30 frames hold the key frame of picture 25 but
    // not that of picture 0.
    PushRange(cam, video, 0, 40, strip);
    const std::string path = out_ + (strip ? "/d/a.mp4" : "/i/a.mp4");
    ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
    EXPECT_TRUE(events.WaitFor(StartText(path), 1000));
    EXPECT_TRUE(dev.IsRecording());
    PushRange(cam, video, 40, 60, strip);
    ASSERT_EQ(dev.StopRecord(), 0);
    EXPECT_FALSE(dev.IsRecording());
    EXPECT_TRUE(events.WaitFor("event=EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0\r\n", 1000));
    ASSERT_TRUE(WaitFinished(path));
    dev.StopConnect();

    std::vector<reccheck::Sample> samples = reccheck::ReadVideoSamples(path);
    std::vector<int> types = Types(samples);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{7, 8, 5}));
    const std::vector<Bytes> units = AllUnits(samples);
    ExpectSet(units[0], Set(7));
    ExpectSet(units[1], Set(8));
    // One sample a picture, the sets in the key pictures' samples, which are
    // the sync samples.
    ASSERT_EQ(samples.size(), 35u);
    EXPECT_TRUE(samples[0].key);
    EXPECT_TRUE(samples[25].key);
    EXPECT_EQ(std::count_if(samples.begin(), samples.end(), [](const reccheck::Sample& x) { return x.key; }), 2);
    // Pictures 25 to 59, the key frame of picture 50 again behind SPS and PPS.
    EXPECT_EQ(std::count_if(types.begin(), types.end(), [](int t) { return t == 1 || t == 5; }), 35);
    std::vector<int> keys;
    for (size_t i = 0; i < types.size(); ++i) {
      if (types[i] == 5) keys.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(types[static_cast<size_t>(keys[1]) - 1], 8);
    EXPECT_EQ(types[static_cast<size_t>(keys[1]) - 2], 7);
    EXPECT_EQ(std::count(types.begin(), types.end(), 7), 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), 8), 2);
    // Muted and never asked to play sound: the audio is recorded all the same.
    EXPECT_GE(reccheck::CountAudioSamples(path), 2 * 20 - 2);
    reccheck::Probe probe = reccheck::ProbeFile(path);
    EXPECT_EQ(probe.video, "h264");
    EXPECT_EQ(probe.audio, "pcm_mulaw");
    EXPECT_NEAR(probe.duration, 35 / 25.0, 0.15);
    std::string log;
    EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
    EXPECT_EQ(log, "");
  }
}

TEST_F(RecordTest, StartedWhileTheDescriptionSetsAreFedHoldsThemOnceBeforeTheKeyFrame) {
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp(true));
  EventRecorder events;
  VideoRecorder video;
  RecordDevice dev;
  Start(dev, cam, events, video);
  const std::string path = out_ + "/early.mp4";
  // Before the stream's first frame: the sets fed before its IDR start it.
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  ASSERT_TRUE(events.WaitFor(StartText(path), 1000));
  PushRange(cam, video, 0, 30, true);
  dev.StopRecord();
  ASSERT_TRUE(WaitFinished(path));
  dev.StopConnect();
  std::vector<int> types = Types(reccheck::ReadVideoSamples(path));
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{7, 8, 5}));
  // Picture 25 gets the description's sets once more.
  EXPECT_EQ(std::count(types.begin(), types.end(), 7), 2);
  EXPECT_EQ(std::count(types.begin(), types.end(), 8), 2);
  for (size_t i = 1; i < types.size(); ++i) {
    EXPECT_FALSE(types[i] == types[i - 1] && (types[i] == 7 || types[i] == 8)) << i;
  }
}

TEST_F(RecordTest, EventsOfStartsStopsAndRefusedStarts) {
  BaseTraceCapture trace;
  _CDT::enableDT(true);
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp(false));
  EventRecorder events;
  VideoRecorder video;
  RecordDevice dev;
  // Not running yet: the request cannot reach the device thread.
  EXPECT_EQ(dev.StartRecord((out_ + "/x.mp4").c_str()), -1);
  Start(dev, cam, events, video);
  // No parameter sets anywhere: no picture of this stream can be decoded.
  // Decoding is off, or the device, rightly, reconnects for the failures
  // once a second-tick finds more than five (on a slow machine, in the
  // middle of the pictures below), and the picture sent meanwhile is lost.
  dev.DisableDecodeRender();

  // A stop with no recording reports the (empty) last path.
  EXPECT_EQ(dev.StopRecord(), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_StopRecord\r\nfilePath=\r\nerror=0\r\n", 1000));

  // A folder that cannot be made: refused, traced, an event with the error,
  // nothing held.
  const std::string blocked = out_ + "/file";
  std::filesystem::create_directories(out_);
  mf::Run({"touch", blocked});
  EXPECT_EQ(dev.StartRecord((blocked + "/a.mp4").c_str()), -1);
  EXPECT_FALSE(dev.IsRecording());

  // Sets neither in the description nor in the stream: the recording waits
  // for them, and a recording of nothing leaves no file; its stop says so.
  const std::string path = out_ + "/b.mp4";
  EXPECT_EQ(dev.StartRecord(path.c_str()), 0);
  EXPECT_EQ(dev.StartRecord((out_ + "/c.mp4").c_str()), -1);  // already recording
  PushRange(cam, video, 0, 30, true);
  EXPECT_EQ(cam.Connections(), 1);  // one session throughout
  EXPECT_EQ(dev.StopRecord(), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=-1\r\n", 1000));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(out_ + "/c.mp4"));
  dev.StopConnect();

  std::vector<std::string> starts;
  for (const auto& e : events.Events()) {
    if (e.text.find("event=EVT_StartRecord") == 0) starts.push_back(e.text);
  }
  const auto refused = [](const std::string& p) {
    return "event=EVT_StartRecord\r\nfilePath=" + p + "\r\nerror=-1\r\n";
  };
  // The folder's fault (a plain file where it must be: ENOTDIR) goes with
  // its refusal.
  EXPECT_EQ(starts, (std::vector<std::string>{refused(blocked + "/a.mp4") + "writeError=20\r\n", StartText(path),
                                              refused(out_ + "/c.mp4")}));
  auto lines = trace.Take();
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("3|fail to recording " + blocked + "/a.mp4,please make sure it is writable"));
  EXPECT_TRUE(has("3|fail to StartRecord,current is recoding already"));
}

TEST_F(RecordTest, DeletedWhileRecordingOrAfterAStopLeavesFinishedFiles) {
  const std::string held = out_ + "/held.mp4", stopped = out_ + "/stopped.mp4";
  {
    fakecam::FakeCamera cam;
    cam.SetSdp(Sdp(true));
    EventRecorder events;
    VideoRecorder video;
    auto dev = std::make_unique<RecordDevice>();
    Start(*dev, cam, events, video);
    PushRange(cam, video, 0, 10, false);
    ASSERT_EQ(dev->StartRecord(stopped.c_str()), 0);
    PushRange(cam, video, 10, 20, false);
    ASSERT_EQ(dev->StopRecord(), 0);
    ASSERT_EQ(dev->StartRecord(held.c_str()), 0);
    PushRange(cam, video, 20, 40, false);
    dev.reset();  // one writer possibly still queued, one held
  }
  for (const std::string& path : {stopped, held}) {
    EXPECT_EQ(reccheck::Marker(path), "QIVK") << path;
    EXPECT_EQ(reccheck::ProbeFile(path).video, "h264") << path;
  }
}

TEST_F(RecordTest, SnapshotOfTheLastPictureAndWithoutAWindow) {
  avtest::SizeSink sink;
  platform::AttachFrameSink(hwnd_, &sink);
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp(false));
  EventRecorder events;
  VideoRecorder video;
  RecordDevice dev;
  const std::string early = out_ + "/s/early.jpg";
  Start(dev, cam, events, video);
  // Before the first picture.
  EXPECT_EQ(dev.Snap(early.c_str()), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_SnapAck\r\nerror=-1\r\nfilePath=" + early + "\r\n", 1000));
  PushRange(cam, video, 0, 5, false);
  ASSERT_TRUE(WaitUntil([&] { return sink.Count() >= 3; }, 3000));
  const std::string path = out_ + "/s/a/b.jpg";
  EXPECT_EQ(dev.Snap(path.c_str()), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_SnapAck\r\nerror=0\r\nfilePath=" + path + "\r\n", 1000));
  mf::Bytes jpeg = mf::ReadFile(path);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  dev.SetVideoWindow(0);
  PushRange(cam, video, 5, 8, false);
  const std::string none = out_ + "/s/none.jpg";
  EXPECT_EQ(dev.Snap(none.c_str()), 0);
  EXPECT_TRUE(events.WaitFor("event=EVT_SnapAck\r\nerror=-1\r\nfilePath=" + none + "\r\n", 1000));
  EXPECT_FALSE(std::filesystem::exists(none));
  dev.StopConnect();
  platform::AttachFrameSink(hwnd_, nullptr);
}

}  // namespace

namespace {

// The collector on its own: one start, writers finished by its ticks, and by
// Stop on the calling thread whether or not the thread ever ran.
TEST(MP4CollectorTest, FinishesEveryWriterItIsHanded) {
  const std::string dir = media_fixtures::MakeTempDir("collector");
  auto writer = [&](const std::string& name) {
    auto* w = new MP4::CMP4Write();
    EXPECT_EQ(w->Open((dir + "/" + name).c_str(), 1), 0);
    w->AddVideoTrack(96, 320, 240, "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==");
    unsigned char idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
    w->WriteFrame(1, idr, sizeof idr, 0);
    return w;
  };
  {
    MP4Collector idle;  // never started: Stop still closes
    MP4::CMP4Write* w = writer("idle.mp4");
    idle.Push(&w);
    EXPECT_EQ(w, nullptr);
    MP4::CMP4Write* none = nullptr;
    idle.Push(&none);
    idle.Push(nullptr);
    EXPECT_EQ(idle.QueuedCount(), 1u);
    idle.Stop();
    EXPECT_EQ(idle.QueuedCount(), 0u);
  }
  EXPECT_EQ(reccheck::Marker(dir + "/idle.mp4"), "QIVK");

  MP4Collector c;
  EXPECT_EQ(c.Start(), 0);
  EXPECT_TRUE(c.IsRunning());
  EXPECT_EQ(c.Start(), -1);
  MP4::CMP4Write* a = writer("a.mp4");
  c.Push(&a);
  EXPECT_TRUE(WaitUntil([&] { return reccheck::Marker(dir + "/a.mp4") == "QIVK"; }, 3000));
  MP4::CMP4Write* b = writer("b.mp4");
  c.Push(&b);
  c.Stop();
  EXPECT_FALSE(c.IsRunning());
  EXPECT_EQ(reccheck::Marker(dir + "/b.mp4"), "QIVK");
  EXPECT_EQ(c.Start(), 0);  // a stopped collector starts again
  c.Stop();
  media_fixtures::RemoveTree(dir);
}

// Times a thread of this process was woken so far; -1 when unreadable.
long Wakeups(pid_t tid) {
  FILE* f = fopen(("/proc/self/task/" + std::to_string(tid) + "/status").c_str(), "r");
  if (f == nullptr) return -1;
  long n = -1;
  char line[256];
  while (fgets(line, sizeof line, f) != nullptr) {
    if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1) break;
  }
  fclose(f);
  return n;
}

// Every recording camera has a collector: with nothing to close its thread
// sleeps, and a writer handed to it wakes it.
TEST(MP4CollectorTest, SleepsWhileNothingIsQueued) {
  const std::string dir = media_fixtures::MakeTempDir("collector-idle");
  // The device tests' jump clock makes every idle wait look every 10 ms; the
  // program's waits do not.
  struct RealWaits {
    const int saved = platform::ClockJumpLookMs();
    RealWaits() { platform::SetClockJumpLookMs(0); }
    ~RealWaits() { platform::SetClockJumpLookMs(saved); }
  } realWaits;
  MP4Collector c;
  ASSERT_EQ(c.Start(), 0);
  // The collector's own thread tells its id.
  struct TidProbe : MessageHandler {
    std::atomic<pid_t> tid{0};
    void OnMessage(Message*) override { tid = static_cast<pid_t>(syscall(SYS_gettid)); }
  } probe;
  ASSERT_TRUE(c.Post(&probe));
  ASSERT_TRUE(WaitUntil([&] { return probe.tid.load() != 0; }, 3000));
  const pid_t tid = probe.tid.load();
  const long woken = Wakeups(tid);
  ASSERT_GE(woken, 0);
  // Half a second of nothing to do, measured: a 10 ms tick would wake it
  // 50 times.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(Wakeups(tid) - woken, 2);

  auto* w = new MP4::CMP4Write();
  ASSERT_EQ(w->Open((dir + "/w.mp4").c_str(), 1), 0);
  w->AddVideoTrack(96, 320, 240, "Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==");
  unsigned char idr[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00};
  w->WriteFrame(1, idr, sizeof idr, 0);
  c.Push(&w);
  EXPECT_TRUE(WaitUntil([&] { return reccheck::Marker(dir + "/w.mp4") == "QIVK"; }, 3000));
  EXPECT_EQ(c.QueuedCount(), 0u);
  c.Stop();
  media_fixtures::RemoveTree(dir);
}

}  // namespace
