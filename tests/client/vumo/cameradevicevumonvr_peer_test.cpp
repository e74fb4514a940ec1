// Cloud NVR channels against the loopback cloud endpoint: channels sharing
// one NVR object, the channel buffers, live pictures of the channel shown
// last, and the settings commands of channels and cameras answered as
// message 1724.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CameraDeviceVumoIPC.h"
#include "CameraDeviceVumoNvrDev.h"
#include "CameraDeviceVumoNvrIpc.h"
#include "VumoCmdResult.h"
#include "ZelkoraPullStream.h"
#include "client/support/client_env.h"
#include "client/vumo/support/cloud_fake.h"
#include "support/av_output.h"
#include "support/media_fixtures.h"
#include "support/wait.h"
#include "zelk_fake.h"

namespace {

using vyrtest::WaitUntil;
using vumotest::Calls;

// Each test drives real channel or camera objects against a loopback fake that SetUp starts and
// TearDown stops, then compares what the object reports with the calls the fake logged. Channel()
// only connects and names a channel number; giving the result a window is what makes it take an
// NVR object and play. Streams and replies have to be scripted on the fake before the object asks
// for them. Command answers arrive as window messages, so Answers sees them only while the test's
// own thread pumps.
constexpr char kNvr[] = "NVR-1";
constexpr char kCam[] = "CLOUDCAM1";

// Keeps the answers posted to its window (on the test's thread).
class Answers : public platform::IWindowHandler {
 public:
  Answers() { hwnd = platform::CreateWindowHandle("answers", platform::Rect{}, this); }
  ~Answers() override { platform::DestroyWindowHandle(hwnd); }
  int64_t OnWindowMessage(platform::WindowMessage& msg) override {
    if (msg.message == kMsgVumoCmdResult) {
      // The fields are copied out here, so a test can read them long after the message has been
      // handled.
      auto* r = static_cast<VumoCmdResult*>(msg.payload);
      results.push_back({r->cmd, r->channel, r->data});
    }
    return 0;
  }
  // The count is cumulative since construction: WaitFor(2) after WaitFor(1) waits for one more
  // answer. It returns false once the scaled deadline passes, which a test can also use to show
  // that no further answer comes.
  bool WaitFor(size_t n, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(ms));
    while (results.size() < n && std::chrono::steady_clock::now() < end) platform::PumpWindowMessages(20);
    return results.size() >= n;
  }
  struct Result {
    int cmd, channel;
    std::vector<uint8_t> data;
  };
  std::vector<Result> results;
  HWND hwnd = 0;
};

class VumoNvrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = media_fixtures::MakeTempDir("vumonvr");
    media_fixtures::ClipSpec spec{"libx264", 640, 360, 60, 10};
    // Short-circuiting keeps MakeClip from running without ffmpeg. A failure here skips the test
    // body, but TearDown still runs, with fake_ null, which StopCloud accepts.
    ASSERT_FALSE(!media_fixtures::HaveFfmpeg() || !media_fixtures::MakeClip(spec, dir_ + "/a.h264"))
      << "ffmpeg could not make the clip (scripts/bootstrap installs it)";
    clip_ = dir_ + "/a.h264";
    // The ASSERTs inside StartCloud leave only that function; the wrapper carries a failure on, so
    // that SetUp stops and no test runs without a session.
    ASSERT_NO_FATAL_FAILURE(vumotest::StartCloud(&fake_));
  }
  void TearDown() override {
    // Channels are locals of the test bodies, so they are gone before the fake stops. The
    // directory goes last because scripted streams name the clip inside it.
    vumotest::StopCloud(fake_);
    media_fixtures::RemoveTree(dir_);
  }
  // Gives a connected channel without a window, so it holds no NVR object yet. Channel(3), for
  // example, sets the text CHANNELNUM=3 followed by a line end.
  std::unique_ptr<CameraDeviceVumoNvrIpc> Channel(int channel) {
    auto d = std::make_unique<CameraDeviceVumoNvrIpc>();
    d->StartConnect(kNvr, -1, "", "");
    d->SetStreamUrl(("CHANNELNUM=" + std::to_string(channel) + "\r\n").c_str());
    return d;
  }
  ClientEnv env_;
  // VideoStream keeps a pointer into clip_, so the string must not change or go away while a
  // stream script is in use.
  std::string dir_, clip_;
  ZelkFake* fake_ = nullptr;
};

// Index i holds channel i + 1: entries 0 and 31 are channels 1 and 32, which share a handle, and
// entry 32 is channel 33, which gets another one. All of them draw to the same window, so the
// split does not depend on the window.
TEST_F(VumoNvrTest, ThirtyThreeChannelsOfOneNvrMakeTwoObjects) {
  avtest::SinkWindow window;
  std::vector<std::unique_ptr<CameraDeviceVumoNvrIpc>> channels;
  for (int i = 1; i <= 33; ++i) {
    channels.push_back(Channel(i));
    EXPECT_EQ(channels.back()->SetVideoWindow(window.hwnd), 0);
  }
  EXPECT_EQ(CameraDeviceVumoNvrDev::Count(), 2);
  const int first = channels[0]->GetVumoVideoHandle();
  EXPECT_GT(first, 0);
  EXPECT_EQ(channels[31]->GetVumoVideoHandle(), first);
  EXPECT_GT(channels[32]->GetVumoVideoHandle(), 0);
  EXPECT_NE(channels[32]->GetVumoVideoHandle(), first);
  // A channel without a window lets its object go; the last user ends it.
  channels[32]->SetVideoWindow(0);
  EXPECT_EQ(channels[32]->GetVumoVideoHandle(), 0);
  EXPECT_EQ(CameraDeviceVumoNvrDev::Count(), 1);
  channels.clear();
  EXPECT_EQ(CameraDeviceVumoNvrDev::Count(), 0);
}

TEST_F(VumoNvrTest, TheChannelShownLastDrawsItsPictures) {
  const ZelkFakeStream s = vumotest::VideoStream(clip_, ZELK_VIDEO_H264, 20, 20);
  // The script is set before the window is given, because the window is what makes the channel
  // start the live stream.
  zelkfake_set_stream(fake_, kNvr, &s);
  avtest::SinkWindow window(644, 364);
  auto channel = Channel(2);
  channel->SetVideoWindow(window.hwnd);
  // Read directly after SetVideoWindow, the status is still Connecting: the call does not wait for
  // the stream. Connected is checked only after pictures have been drawn.
  EXPECT_EQ(channel->GetDeviceStatus(), deviceStatus_Connecting);
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 3; }, 15000));
  EXPECT_EQ(channel->GetDeviceStatus(), deviceStatus_Connected);
  // Several pictures must come from one start of the stream, not from repeated ones.
  EXPECT_EQ(Calls(fake_, "play.live").size(), 1u);
}

// Closed and shown again at once in the same window: the channel attaches
// again and draws.
TEST_F(VumoNvrTest, TheSameWindowGivenRightAfterItsClearDrawsAgain) {
  const ZelkFakeStream s = vumotest::VideoStream(clip_, ZELK_VIDEO_H264, 20, 20);
  zelkfake_set_stream(fake_, kNvr, &s);
  avtest::SinkWindow window(644, 364);
  auto channel = Channel(2);
  channel->SetVideoWindow(window.hwnd);
  ASSERT_TRUE(WaitUntil([&] { return window.sink.Count() >= 3; }, 15000));
  channel->SetVideoWindow(0);
  channel->SetVideoWindow(window.hwnd);
  // Read after the window is given again, so the pictures drawn before the clear cannot satisfy
  // the wait below.
  const int drawn = window.sink.Count();
  EXPECT_TRUE(WaitUntil([&] { return window.sink.Count() >= drawn + 3; }, 15000));
}

TEST_F(VumoNvrTest, BuffersGrowInStepsAndOverflowWaitsForTheNextKeyFrame) {
  // No window is set, so nothing is played and the only frames the channel gets are the ones this
  // test sends.
  auto channel = Channel(1);  // its thread takes buffers while the size is unknown
  const std::vector<media_fixtures::Bytes> units = media_fixtures::SplitAccessUnits(media_fixtures::ReadFile(clip_), false);
  ASSERT_GE(units.size(), 12u);
  VumoMediaFrame key;
  key.isVideo = true;
  key.keyFrame = true;
  key.data = units[0];
  VumoMediaFrame big = key;
  // resize keeps the start of the real key unit and fills up with zeros, which gives a key frame
  // of exactly 300,000 bytes.
  big.data.resize(300000);
  EXPECT_EQ(channel->VumoAVDataSend(key), 1);  // gives the size: then nothing takes buffers
  // Sending must wait until the channel's thread has emptied the buffers. A frame still held there
  // would upset the counts and the order of what VumoAVDataGet returns.
  ASSERT_TRUE(WaitUntil([&] { return channel->FilledBuffers() == 0; }));
  VumoMediaFrame delta;
  delta.isVideo = true;
  delta.data = units[1];
  EXPECT_EQ(channel->VumoAVDataSend(big), 1);
  VumoAVBuffer out;
  ASSERT_EQ(channel->VumoAVDataGet(out), 1);
  // 393,216 is 3 x 131,072; two such steps would be 262,144, too little for 300,000 bytes. The
  // length stays that of the frame, not of the buffer.
  EXPECT_EQ(out.capacity, 393216);
  EXPECT_EQ(out.length, 300000);
  // The big frame has already been fetched, so all ten places are free and the eleventh delta is
  // the first one without room.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(channel->VumoAVDataSend(delta), 1) << i;
  EXPECT_EQ(channel->VumoAVDataSend(delta), 0);  // ten waiting: dropped
  EXPECT_EQ(channel->VumoAVDataSend(delta), 0);  // and so is all up to the next key frame
  // Empties the queue, so the refusal that follows cannot be for lack of room: the channel is
  // still waiting for a key frame. Once the key is accepted, deltas are too.
  while (channel->VumoAVDataGet(out)) {
  }
  EXPECT_EQ(channel->VumoAVDataSend(delta), 0);
  EXPECT_EQ(channel->VumoAVDataSend(key), 1);
  EXPECT_EQ(channel->VumoAVDataSend(delta), 1);
  // Mu-law sound is never taken for H.265 pictures.
  VumoMediaFrame ulaw;
  ulaw.dataCode = VumoMediaFrame::kUlaw;
  ulaw.data.assign(160, 0xFF);
  EXPECT_EQ(channel->VumoAVDataSend(ulaw), 0);
}

TEST_F(VumoNvrTest, SettingsOfChannelsAndCameras) {
  Answers answers;
  zelkfake_set_thing_reply(fake_, kNvr, "RecPlanQuery",
                           "{\"code\":200,\"data\":{\"week_time\":\"1010001\",\"start_time\":\"08:00:00\","
                           "\"end_time\":\"18:00:00\"}}");
  zelkfake_set_thing_reply(fake_, kNvr, "RecPlanSet", "{\"code\":200,\"data\":{}}");
  avtest::SinkWindow window;
  auto channel = Channel(3);
  // The channel has no window yet, and the refusal comes at once as the return value, not as a
  // posted answer.
  EXPECT_EQ(channel->SubmitVumoCmdAsync(kVumoRecordPlanList, nullptr, 0, answers.hwnd), -1);  // no NVR object
  channel->SetVideoWindow(window.hwnd);
  ASSERT_EQ(channel->SubmitVumoCmdAsync(kVumoRecordPlanList, nullptr, 0, answers.hwnd), 1);
  ASSERT_TRUE(answers.WaitFor(1));
  VumoRecordPlanRecord plan{};
  // The size must match before the memcpy, or it could read past the end of the answer.
  ASSERT_EQ(answers.results[0].data.size(), sizeof plan);
  std::memcpy(&plan, answers.results[0].data.data(), sizeof plan);
  EXPECT_EQ(answers.results[0].channel, 3);
  // In the reply, the digit at index i stands for day i + 1: 1010001 has ones at indexes 0, 2 and
  // 6, which gives days 1, 3 and 7.
  EXPECT_EQ(plan.dayCount, 3);
  EXPECT_EQ(plan.days[0], 1);
  EXPECT_EQ(plan.days[1], 3);
  EXPECT_EQ(plan.days[2], 7);
  EXPECT_STREQ(plan.startTime, "08:00:00");
  // Clearing first leaves the unused days and the rest of the texts zero, so nothing of the
  // query's answer is sent back.
  plan = {};
  plan.dayCount = 3;
  plan.days[0] = 1;
  plan.days[1] = 3;
  plan.days[2] = 7;
  std::strcpy(plan.startTime, "07:00:00");
  std::strcpy(plan.endTime, "19:00:00");
  ASSERT_EQ(channel->SubmitVumoCmdAsync(kVumoRecordPlanSet, &plan, sizeof plan, answers.hwnd), 1);
  char raw[] = "mdmbcfg -act list";
  ASSERT_EQ(channel->SubmitVumoCmdAsync(kVumoRawCommand, raw, sizeof raw, answers.hwnd), 1);  // refused later
  ASSERT_TRUE(answers.WaitFor(2));
  EXPECT_EQ(answers.results[1].cmd, kVumoSaveResult);
  const auto sets = Calls(fake_, "thing.service");
  // The two calls are the query and the set; the raw command was taken with 1 but adds no call.
  ASSERT_EQ(sets.size(), 2u);
  // The sent text puts day d at index d % 7, unlike the reply above: days 7, 1 and 3 set indexes
  // 0, 1 and 3, which gives 1101000.
  EXPECT_EQ(sets[1], std::string("thing.service ") + kNvr +
                         " RecPlanSet {\"week_time\":\"1101000\",\"start_time\":\"07:00:00\",\"end_time\":\"19:00:00\"}");
  EXPECT_FALSE(answers.WaitFor(3, 300));  // no answer to the raw command
}

TEST_F(VumoNvrTest, ARawCameraCommandIsAnsweredWithItsResult) {
  const ZelkFakeStream s = vumotest::VideoStream(clip_, ZELK_VIDEO_H264, 20, 50);
  zelkfake_set_stream(fake_, kCam, &s);
  zelkfake_set_thing_reply(fake_, kCam, "DataServicesByQXP",
                           "{\"code\":200,\"data\":{\"result\":\"[Success]thresh=5;enable=1;\"}}");
  Answers answers;
  auto camera = std::make_unique<CameraDeviceVumoIPC>();
  camera->StartConnect(kCam, 0, "", "");
  // Recording gives the camera a reason to open its stream without any window.
  camera->StartRecord((env_.root() + "/r.mp4").c_str());
  // Reported connected: commands are taken from then on.
  ASSERT_TRUE(WaitUntil([&] { return camera->GetDeviceStatus() == deviceStatus_Connected; }, 15000));
  std::string command(2100, 'x');  // cut at 2,047 characters
  // The command replaced in front is 17 characters long, the same as the part it takes over, so
  // the total stays 2,100.
  command.replace(0, 17, "mdmbcfg -act list");
  // One is added to the size so that the terminating zero is passed along with the text.
  ASSERT_EQ(camera->SubmitVumoCmdAsync(kVumoRawCommand, command.data(), static_cast<unsigned>(command.size() + 1),
                                       answers.hwnd),
            1);
  ASSERT_EQ(camera->SubmitVumoCmdAsync(kVumoRawCommand, command.data(), static_cast<unsigned>(command.size() + 1),
                                       answers.hwnd),
            1);  // a repeat is still sent
  ASSERT_TRUE(answers.WaitFor(2));
  const auto& a = answers.results[0];
  EXPECT_EQ(a.cmd, kVumoRawCommand);
  // The answer holds the command in a field of fixed size, with the result text right behind it.
  // Without this check, the read at that offset could lie outside the data.
  ASSERT_GT(a.data.size(), kVumoRawCommandTextBytes);
  // The echoed command is cut to 127 characters, far shorter than the 2,047 that reach the camera.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data())), command.substr(0, 127));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data.data()) + kVumoRawCommandTextBytes),
            "[Success]thresh=5;enable=1;");
  const auto sent = Calls(fake_, "thing.service");
  ASSERT_EQ(sent.size(), 2u);
  // The closing quote and brace directly behind character 2,047 prove the cut: a longer command
  // would have another x there.
  EXPECT_NE(sent[0].find(command.substr(0, 2047) + "\"}"), std::string::npos);
  // Type 1 goes through the media worker, without an answer.
  char text[] = "reboot -act set";
  EXPECT_EQ(camera->SubmitVumoCmdAsync(kVumoQxpText, text, sizeof text, answers.hwnd), 1);
  // The return value only says that the command was taken, so the test polls the fake's log until
  // the third call shows up.
  ASSERT_TRUE(WaitUntil([&] { return Calls(fake_, "thing.service").size() == 3; }));
  EXPECT_NE(Calls(fake_, "thing.service")[2].find("reboot -act set"), std::string::npos);
}

}  // namespace
