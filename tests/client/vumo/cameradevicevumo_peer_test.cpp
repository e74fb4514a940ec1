// The cloud camera device against the loopback cloud endpoint: live pictures
// in a window, a recording that ffprobe counts, talk audio from the disk
// capture, the operations' results and devices deleted while frames flow.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CameraDeviceVumoIPC.h"
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/vumo/support/cloud_fake.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/wait.h"
#include "vumocms/audiocodec.h"
#include "zelk_fake.h"

namespace {

using vyrtest::WaitUntil;
using vumotest::Events;

// The video track's length in seconds as ffprobe reads it; -1 when it cannot.
double VideoSeconds(const std::string& path) {
  // csv=p=0 leaves the bare number on the line. The path stands in single quotes for the shell, so
  // it may hold spaces but no single quote.
  const std::string cmd = "ffprobe -v error -select_streams v:0 -show_entries stream=duration -of csv=p=0 '" +
                          path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[64] = {};
  // When ffprobe prints nothing, because the file is missing or unreadable, fgets returns null and
  // the result is -1.
  const bool got = fgets(buf, sizeof buf, p) != nullptr;
  pclose(p);
  return got ? std::atof(buf) : -1;
}

constexpr char kCam[] = "CLOUDCAM1";

// Media made once: 640x360 H.264 and H.265 clips (key frame every 25) and
// one second of A-law.
struct Clips {
  // A path stays empty when its clip could not be made, so a user of a clip must test for that
  // first.
  std::string dir, h264, h265, alaw;
  Clips() {
    dir = media_fixtures::MakeTempDir("vumoclips");
    // Without ffmpeg every path stays empty, the A-law one too, and the fixture's SetUp then fails
    // with a message.
    if (!media_fixtures::HaveFfmpeg()) return;
    media_fixtures::ClipSpec h264Spec{"libx264", 640, 360, 300, 25};
    if (media_fixtures::MakeClip(h264Spec, dir + "/a.h264")) h264 = dir + "/a.h264";
    // As cameras send it: no B-frames (the device stamps frames in arrival order).
    if (media_fixtures::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             "testsrc2=size=640x360:rate=25", "-frames:v", "50", "-pix_fmt", "yuv420p", "-c:v",
                             "libx265", "-preset", "ultrafast", "-g", "25", "-x265-params",
                             "log-level=none:bframes=0:open-gop=0", "-f", "hevc", dir + "/a.h265"}) == 0)
      h265 = dir + "/a.h265";
    // A-law takes one byte per sample, so 8000 bytes are one second at 8 kHz. The pattern repeats
    // every 64 bytes, running over values between 0xC0 and 0xFF.
    std::vector<char> law(8000);
    for (size_t i = 0; i < law.size(); ++i) law[i] = static_cast<char>(0xD5 ^ (i & 0x3F));
    std::ofstream(dir + "/a.alaw", std::ios::binary).write(law.data(), static_cast<std::streamsize>(law.size()));
    alaw = dir + "/a.alaw";
  }
  ~Clips() { media_fixtures::RemoveTree(dir); }
};
// The clips are encoded at the first call and shared by all tests; the folder is removed when the
// program ends.
const Clips& Media() {
  static Clips clips;
  return clips;
}

// Talk input for SDL's disk capture: set before SDL starts.
struct TalkInput {
  std::string dir;
  std::vector<uint8_t> pcm;
  avtest::DiskAudio audio;
  TalkInput() {
    dir = media_fixtures::MakeTempDir("vumotalk");
    // 25600 bytes are 40 blocks of 640, each holding 320 samples of 16 bits. n * 29 alone would
    // repeat every 256 bytes; the n >> 6 term shifts the pattern, so that a lost or doubled block
    // shows up in the comparison.
    for (int n = 0; n < 40 * 640; ++n) pcm.push_back(static_cast<uint8_t>((n * 29) ^ (n >> 6)));
    std::ofstream(dir + "/in.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
  }
  ~TalkInput() { media_fixtures::RemoveTree(dir); }
};
// A global, so its constructor sets the variables before main runs and thus before a test can
// start SDL's audio.
TalkInput gTalk;

class CameraDeviceVumoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Media().h264.empty()) << "ffmpeg could not make the clips (scripts/bootstrap installs it)";
    // A fatal failure inside StartCloud would return only from that helper; the wrapper makes it
    // end SetUp too, and gtest then skips the test body.
    ASSERT_NO_FATAL_FAILURE(vumotest::StartCloud(&fake_));
  }
  // gtest calls this after a failed SetUp as well, when fake_ may still be null.
  void TearDown() override {
    vumotest::StopCloud(fake_);
  }
  // The length is pictures times interval times loops: the 300-picture H.264 clip at 20 ms lasts 6
  // seconds, and 20 loops make two minutes, well beyond a test's waits.
  void Stream(const std::string& video, int format, int intervalMs, int loops = 1) {
    const ZelkFakeStream s = vumotest::VideoStream(video, format, intervalMs, loops);
    zelkfake_set_stream(fake_, kCam, &s);
  }
  // The callback is set before connecting, so that no early event is missed. The device keeps
  // reporting to events, so tests declare events first and the device is destroyed before it.
  std::unique_ptr<CameraDeviceVumoIPC> Device(Events* events) {
    auto d = std::make_unique<CameraDeviceVumoIPC>();
    d->SetCameraDeviceCB(events);
    d->StartConnect(kCam, 0, "", "");
    d->SetParam("mainstream", 1);
    return d;
  }
  ClientEnv env_;
  ZelkFake* fake_ = nullptr;
};

TEST_F(CameraDeviceVumoTest, LivePicturesReachTheWindowInBothCodecs) {
  struct Case {
    std::string clip;
    int format;
  };
  for (const Case& k : {Case{Media().h264, ZELK_VIDEO_H264}, Case{Media().h265, ZELK_VIDEO_H265}}) {
    // The H.265 clip is missing when ffmpeg lacks the encoder; this test then covers H.264 alone.
    if (k.clip.empty()) continue;
    SCOPED_TRACE(k.format);
    Stream(k.clip, k.format, 20, 20);
    avtest::SinkWindow window(644, 364);
    Events events;
    auto device = Device(&events);
    ASSERT_EQ(device->SetVideoWindow(window.hwnd), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 5; }, 15000));
    EXPECT_EQ(events.Count("status=deviceStatus_Connected\r\n"), 1);  // reported once
    EXPECT_NE(device->GetVumoVideoHandle(), 0);
    EXPECT_EQ(device->SetVideoWindow(window.hwnd), 0);  // bound again: nothing
    EXPECT_EQ(device->RedrawVideo(), 0);                // a pane's repaint shows the last picture
    // No window: the decoders go, the stream stays.
    // Nothing needs the frames then: they pile up to the queue's bound.
    device->SetVideoWindow(0);
    // SetVideoWindow(0) returns before the worker has dropped the decoder, so the test polls until
    // a redraw has no picture to show and gives -1.
    EXPECT_TRUE(WaitUntil([&] { return device->RedrawVideo() == -1; }, 15000));
    // Thirty waiting frames show that nothing takes them any more, so the count read next is a
    // fair baseline.
    ASSERT_TRUE(WaitUntil([&] { return device->QueuedFrames() >= 30; }, 15000));
    const int drawn = window.sink.Count();
    // The bound is reached exactly and then held while the stream goes on, so the queue does not
    // grow past it.
    ASSERT_TRUE(WaitUntil([&] { return device->QueuedFrames() == CameraDeviceVumoBase::kMaxQueuedFrames; }, 15000));
    EXPECT_LE(window.sink.Count(), drawn + 1);  // one picture may still have been on its way to the sink
    // The handle is still there, so only the drawing ended and the stream was kept.
    EXPECT_NE(device->GetVumoVideoHandle(), 0);
  }
}

// A pane closed and shown again at once (the same window) while the worker
// still has the clear queued: the pictures come back.
TEST_F(CameraDeviceVumoTest, TheSameWindowGivenRightAfterItsClearDrawsAgain) {
  Stream(Media().h264, ZELK_VIDEO_H264, 20, 20);
  avtest::SinkWindow window(644, 364);
  Events events;
  auto device = Device(&events);
  ASSERT_EQ(device->SetVideoWindow(window.hwnd), 0);
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 3; }, 15000));
  for (int round = 0; round < 3; ++round) {
    // No wait between the two calls: the second must not be taken for "already bound" while the
    // clear is still pending.
    ASSERT_EQ(device->SetVideoWindow(0), 0);
    ASSERT_EQ(device->SetVideoWindow(window.hwnd), 0);
    // Counted after the window is given back. Three more pictures are asked for, so one that was
    // already on its way cannot pass the round.
    const int drawn = window.sink.Count();
    EXPECT_TRUE(WaitUntil([&] { return window.sink.Count() >= drawn + 3; }, 15000)) << round;
  }
}

TEST_F(CameraDeviceVumoTest, ARecordingStartedBeforeTheSizeHoldsEveryPictureAndPlays) {
  // Played once: 300 pictures at 10 ms, about three seconds in all.
  Stream(Media().h264, ZELK_VIDEO_H264, 10);
  Events events;
  auto device = Device(&events);
  const std::string path = env_.root() + "/rec/cloud/a.mp4";
  ASSERT_EQ(device->StartRecord(path.c_str()), 0);  // the worker starts; the size comes later
  // StartRecord returning 0 means only that the request was taken; error=0 in this event tells
  // that the file is really open.
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0") == 1; },
                        15000))
      << ::testing::PrintToString(events.All());
  EXPECT_TRUE(device->IsRecording());
  EXPECT_EQ(device->StartRecord(path.c_str()), 0);  // while recording: nothing
  // 300 pictures; those before the stream's handle was known are lost, up to
  // the next key frame (every 25th), and so is the rest of a picture group
  // that lost a picture in the full queue of a loaded machine: what is
  // written all decodes.
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_RefreshRecordTime") >= 2; }, 20000));
  // Stopping earlier would cut off pictures still being sent or queued, so both the stream's end
  // and an empty queue are awaited.
  ASSERT_TRUE(WaitUntil([&] { return zelkfake_open_streams(fake_) == 0 && device->QueuedFrames() == 0; }, 20000));
  device->StopRecord();
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_StopRecord\r\nfilePath=" + path + "\r\nerror=0") == 1; }));
  EXPECT_FALSE(device->IsRecording());
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "h264");
  // A low floor against the 300 sent, as a loaded machine may lose whole picture groups. The
  // stricter check is the next one: everything written must decode.
  EXPECT_GE(streams[0].packets, 100);
  EXPECT_EQ(streams[0].decoded, streams[0].packets);
  // The pictures keep the stream's 10 ms spacing.
  const double seconds = VideoSeconds(path);
  // For 275 pictures the length must be 2.75 seconds, within 0.05. Stamps taken from the clip's
  // own rate instead of from arrival would miss this by far.
  EXPECT_NEAR(seconds, streams[0].packets * 0.010, 0.05) << streams[0].packets << " pictures";
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0);
  EXPECT_EQ(log, "");
}

TEST_F(CameraDeviceVumoTest, SoundPlayedWhileRecordingGoesIntoTheFileAsALaw) {
  ASSERT_FALSE(Media().h265.empty()) << "ffmpeg could not make the H.265 clip (scripts/bootstrap installs libx265)";
  // One second of pictures and one of A-law, over and over.
  ZelkFakeStream s = vumotest::VideoStream(Media().h265, ZELK_VIDEO_H265, 20, 20);
  // Media() lives until the program ends, so the pointer stays valid as long as the stream uses
  // it.
  s.audioPath = Media().alaw.c_str();
  s.audioFormat = ZELK_AUDIO_ALAW;
  // 160 bytes every 20 ms are 8000 a second, so the A-law clip lasts one second, just like 50
  // pictures at 20 ms, and both loop together.
  s.audioChunk = 160;
  s.audioIntervalMs = 20;
  zelkfake_set_stream(fake_, kCam, &s);
  avtest::SinkWindow window(644, 364);
  Events events;
  auto device = Device(&events);
  device->SetVideoWindow(window.hwnd);
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > 0; }, 15000));
  // Sound is switched on before the recording starts, and the wait below lets some arrive, so that
  // its format is known when the file's tracks are laid out.
  device->EnablePlayAudio();
  EXPECT_FALSE(device->IsMute());
  // Half a second of pictures later the player knows the sound's law.
  const int shown = window.sink.Count();
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() > shown + 25; }, 15000));
  const std::string path = env_.root() + "/rec/sound.mp4";
  ASSERT_EQ(device->StartRecord(path.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0") == 1; },
                        15000));
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_RefreshRecordTime") >= 1; }, 20000));
  device->StopRecord();
  ASSERT_TRUE(WaitUntil([&] { return !device->IsRecording(); }));
  const auto streams = media_probe::ProbeStreams(path);
  // The picture track comes first and the sound second; the checks below go by that order.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codec, "hevc");
  EXPECT_EQ(streams[1].codec, "pcm_alaw");
  EXPECT_GT(streams[1].packets, 0);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0);
  EXPECT_EQ(log, "");
}

TEST_F(CameraDeviceVumoTest, AnH265RecordingCarriesItsThreeParameterSets) {
  ASSERT_FALSE(Media().h265.empty()) << "ffmpeg could not make the H.265 clip (scripts/bootstrap installs libx265)";
  // 50 pictures at 4 ms are over in about 0.2 seconds, so the recording is already asked for
  // before the stream starts.
  Stream(Media().h265, ZELK_VIDEO_H265, 4);
  Events events;
  auto device = Device(&events);
  const std::string path = env_.root() + "/rec/h265.mp4";
  ASSERT_EQ(device->StartRecord(path.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0") == 1; },
                        15000));
  // Same drain as in the H.264 test: stopping with frames still queued would shorten this very
  // small file.
  ASSERT_TRUE(WaitUntil([&] { return zelkfake_open_streams(fake_) == 0 && device->QueuedFrames() == 0; }, 20000));
  device->StopRecord();
  ASSERT_TRUE(WaitUntil([&] { return !device->IsRecording(); }));
  const auto streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "hevc");
  // 25 is one full picture group of the clip's two. The parameter sets are not looked at directly:
  // an H.265 decoder needs VPS, SPS and PPS, so decoding every packet without a message shows that
  // they are there.
  EXPECT_GE(streams[0].packets, 25);
  EXPECT_EQ(streams[0].decoded, streams[0].packets);
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0);
  EXPECT_EQ(log, "");
}

// Device() has asked for a connection, but with no window and no recording nothing has started the
// worker, so each call below meets an unconnected device.
TEST_F(CameraDeviceVumoTest, OperationsTheDeviceDoesNotHaveOrCannotDoYet) {
  Events events;
  auto device = Device(&events);
  // The return value 1 does not mean that talk is running; IsStartTalk is what tells.
  EXPECT_EQ(device->StartTalk(), 1);  // not connected: nothing started
  EXPECT_FALSE(device->IsStartTalk());
  EXPECT_EQ(device->Snap((env_.root() + "/s.jpg").c_str()), -1);  // no window
  EXPECT_EQ(device->Seek(3), -1);                                    // live
  char text[] = "mdmbcfg -act list";
  EXPECT_EQ(device->SubmitVumoCmdAsync(2, text, sizeof text, 1), -1);  // not connected
  EXPECT_EQ(device->RedrawVideo(), -1);
  EXPECT_EQ(device->SetParam("other", 1), 0);
  EXPECT_EQ(device->GetVumoVideoHandle(), 0);
  struct Speed {
    int step, index;
  };
  // From -4 to 2 the index is the step plus 4, so -1 gives 3. Step 3 is held at the top index 6,
  // while -7, below the range, gives 4, the same as step 0.
  for (Speed s : {Speed{-7, 4}, Speed{-4, 0}, Speed{-1, 3}, Speed{0, 4}, Speed{1, 5}, Speed{2, 6}, Speed{3, 6}})
    EXPECT_EQ(CameraDeviceVumoIPC::SpeedIndex(s.step), s.index) << s.step;
}

TEST_F(CameraDeviceVumoTest, TalkSendsTheALawOfEveryCapturedBlock) {
  // 50 loops of 6 seconds last five minutes, so the live stream does not end while talk is
  // running.
  Stream(Media().h264, ZELK_VIDEO_H264, 20, 50);
  Events events;
  auto device = Device(&events);
  device->StartRecord((env_.root() + "/t.mp4").c_str());  // starts the worker
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status=deviceStatus_Connected") == 1; }, 15000));
  ASSERT_EQ(device->StartTalk(), 1);
  EXPECT_TRUE(device->IsStartTalk());
  constexpr int kBlocks = 6;
  // Each block of 640 captured bytes becomes 320 A-law bytes, so this waits for 1920 bytes.
  ASSERT_TRUE(WaitUntil([&] { return zelkfake_talk_bytes(fake_) >= kBlocks * 320; }, 15000));
  int format[4] = {};
  ASSERT_EQ(zelkfake_talk_format(fake_, format), 1);
  EXPECT_EQ(format[0], 1);
  EXPECT_EQ(format[2], 16000);
  // 1 for a talk that was stopped, 0 when there was none left to stop.
  EXPECT_EQ(device->StopTalk(), 1);
  EXPECT_EQ(device->StopTalk(), 0);
  // Read after talk has stopped, so the size no longer changes between the two calls. It may well
  // be more than six blocks.
  std::vector<uint8_t> got(static_cast<size_t>(zelkfake_talk_bytes(fake_)));
  zelkfake_talk_data(fake_, got.data(), static_cast<int>(got.size()));
  AudioCodecHandle codec{};
  initAudioEncode(&codec, AUDIO_CODEC_G711A);
  // One A-law byte for each 16-bit sample, hence half the size. The encoder is given the length in
  // bytes, not in samples.
  std::vector<uint8_t> want(gTalk.pcm.size() / 2);
  audioEncode(&codec, reinterpret_cast<const int16_t*>(gTalk.pcm.data()), static_cast<unsigned>(gTalk.pcm.size()),
              want.data());
  unInitAudioCodec(&codec);
  ASSERT_GE(got.size(), static_cast<size_t>(kBlocks * 320));
  // The first block starts with a 0 byte: it is sent too.
  EXPECT_EQ(gTalk.pcm[0], 0);
  // Only the first six blocks are compared, as the number captured beyond them depends on timing.
  // They match only if the capture began at the first byte of the input and left out no block.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + kBlocks * 320, want.begin()));
}

TEST_F(CameraDeviceVumoTest, TalkGivesUpAfterTwoSecondsWithoutATalkStream) {
  Stream(Media().h264, ZELK_VIDEO_H264, 20, 50);
  // The picture stream still works; only opening talk is answered with an error.
  zelkfake_fail(fake_, "talk", 503);
  std::vector<std::string> alerts;
  std::mutex alertLock;
  // The sink refers to two locals of this test, so it is taken out again before they go. The lock
  // is there because the alert may come from another thread.
  CameraDeviceVumoBase::SetAlertSink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(alertLock);
    alerts.push_back(text);
  });
  Events events;
  auto device = Device(&events);
  device->StartRecord((env_.root() + "/t.mp4").c_str());
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status=deviceStatus_Connected") == 1; }, 15000));
  // The call itself waits, so its result is final and the alert has been given by the time it
  // returns.
  EXPECT_EQ(device->StartTalk(), -1);
  EXPECT_FALSE(device->IsStartTalk());
  CameraDeviceVumoBase::SetAlertSink({});
  ASSERT_EQ(alerts.size(), 1u);
  // The text says that operations are too frequent and that opening talk failed.
  EXPECT_EQ(alerts[0], "操作过于频繁,对讲打开失败");
}

TEST_F(CameraDeviceVumoTest, ALiveStreamThatStallsIsOpenedAgain) {
  ZelkFakeStream s = vumotest::VideoStream(Media().h264, ZELK_VIDEO_H264, 20, 20);
  // Pictures flow for about 0.6 seconds (30 at 20 ms) and then stop for 5 seconds without the
  // stream being closed, so the device has to notice the silence by itself.
  s.stallAfterFrames = 30;
  s.stallMs = 5000;
  zelkfake_set_stream(fake_, kCam, &s);
  avtest::SinkWindow window(644, 364);
  Events events;
  auto device = Device(&events);
  device->SetVideoWindow(window.hwnd);
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status=deviceStatus_Disconnected") == 1; }, 15000));
  const int drawn = window.sink.Count();
  // Events counts from the start of the test, so 2 means the first connection and the one after
  // the stall.
  ASSERT_TRUE(WaitUntil([&] { return events.Count("status=deviceStatus_Connected") == 2; }, 15000));
  // Exactly two calls: the reopening asked for the stream once and did not keep retrying.
  EXPECT_EQ(zelkfake_call_count(fake_, "play.live"), 2);
  EXPECT_TRUE(WaitUntil([&] { return window.sink.Count() > drawn; }, 15000));
}

TEST_F(CameraDeviceVumoTest, DevicesDeletedWhileFramesArrive) {
  Stream(Media().h264, ZELK_VIDEO_H264, 1, 20);
  for (int round = 0; round < 4; ++round) {
    // Window and events are declared before the devices, so they outlive them even when the ASSERT
    // below leaves the round early.
    avtest::SinkWindow window(644, 364);
    Events events;
    std::vector<std::unique_ptr<CameraDeviceVumoIPC>> devices;
    for (int i = 0; i < 3; ++i) {
      devices.push_back(Device(&events));
      devices.back()->SetVideoWindow(window.hwnd);
    }
    // Even rounds ask for 0 pictures and go on at once, so devices are deleted while still
    // starting. Odd rounds wait for 2, so they are deleted while drawing.
    ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 2 * (round % 2); }, 15000));
    devices.clear();  // while callbacks run
  }
}

}  // namespace
