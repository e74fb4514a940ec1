// The NVR and cloud record players over a scripted camera device: what they
// ask of the device for open, seek, speed and progress, what they learn from
// its events and what they tell their pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NvrFilePlayerImpl.h"
#include "VumoCloudPlayerImpl.h"
#include "support/scripted_device.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

// The expected media= times, begin times and END_TIME are built by adding seconds to this value,
// so changing it moves them together.
constexpr int kBegin = 1752566400;  // 2025-07-15 08:00:00 UTC

// The span `seconds` becomes the totalSecond of the progress text: 120 here reads back as
// totalSecond=120. `extra` goes in as it stands after END_TIME, so it has to bring its own line
// ends.
std::string OpenText(const std::string& url, int seconds, const std::string& extra = "") {
  return "IP=10.0.0.5\r\nPORT=80\r\nUSER=admin\r\nPASSWORD=pw\r\nURL=" + url + "\r\nBEGIN_TIME=" +
         std::to_string(kBegin) + "\r\nEND_TIME=" + std::to_string(kBegin + seconds) + "\r\n" + extra;
}

// What `path` must be differs by player: the NVR player reports the URL it was opened with, the
// cloud player the whole open text, line breaks included.
std::string PlayDone(const std::string& path) { return "event=EVT_PlayDone\r\nerror=0\r\nfilePath=" + path + "\r\n"; }

// This gives just the event text. A test that needs the device itself in a given state sets the
// device's `status` field as well.
std::string Status(const char* status) {
  return std::string("event=EVT_DeviceStatusChanged\r\nstatus=") + status + "\r\n";
}

// A player of type P whose devices are ScriptedDevices; device() is the newest.
template <typename P>
struct Rig {
  // The maker captures `this`, so a Rig must stay where it was built and not be copied. `player`
  // is declared last and is therefore destroyed first, while the `host` it reports to and the
  // `last` its maker writes are still there.
  Rig() : player([this] { return last = new ScriptedDevice; }) { player.SetLocalFilePlayerCB(&host); }
  // It asks the player instead of returning `last`, because the player destroys its devices on
  // close or reopen and `last` would then dangle. The downcast holds since the maker creates
  // nothing but ScriptedDevices.
  ScriptedDevice* device() { return static_cast<ScriptedDevice*>(player.GetDevice()); }
  ScriptedDevice* last = nullptr;
  HostRecorder host;
  P player;
};

// The level is the power of two: 32 = 2^5 gives 5 and 1/32 gives -5. Backward moves it 10 further
// from zero, so 16 gives 4 + 10 = 14 and 0.5 gives -(1 + 10) = -11. Speeds that are no such step
// (3, 0.3) or lie beyond 32 give 0, in which case the direction is lost too.
TEST(RecordSpeed, LevelsOfTheSpeedItems) {
  struct Case {
    double speed;
    bool backward;
    int level;
  } cases[] = {{1, false, 0},   {2, false, 1},    {32, false, 5},    {0.5, false, -1},  {1.0 / 32, false, -5},
               {3, false, 0},   {1, true, 10},    {16, true, 14},    {0.5, true, -11},  {1.0 / 16, true, -14},
               {0.3, true, 0},  {1.0000004, false, 0}, {64, false, 0}};
  for (const Case& c : cases) EXPECT_EQ(RecordSpeedLevel(c.speed, c.backward), c.level) << c.speed << " " << c.backward;
}

TEST(NvrFilePlayer, OpenConnectsAFreshDeviceToTheRecordingsStream) {
  Rig<NvrFilePlayerImpl> rig;
  const std::string url = "media=" + std::to_string(kBegin) + "/channel=1&level=1";
  ASSERT_EQ(rig.player.Open(OpenText(url, 600).c_str(), 1, 0), 0);
  ScriptedDevice* first = rig.device();
  ASSERT_NE(first, nullptr);
  // The NVR player connects first and names the stream afterwards; the cloud player does it the
  // other way round.
  EXPECT_EQ(first->Calls(), (Lines{"StartConnect 10.0.0.5 80 admin pw", "SetStreamUrl " + url}));
  EXPECT_EQ(rig.player.GetBeginTime(), kBegin);
  // Every open starts with a new device; the old one is gone.
  ASSERT_EQ(rig.player.Open(OpenText(url, 600).c_str(), 1, 0), 0);
  // The count is static and so shared by the whole process: one living device proves that the
  // reopen destroyed the previous one. `first` dangles from here on.
  EXPECT_EQ(ScriptedDevice::alive.load(), 1);
  rig.player.Close();
  EXPECT_EQ(ScriptedDevice::alive.load(), 0);
  EXPECT_EQ(rig.player.Play(), -1);
  vyrtest::TempDir dir("recordplayers");
  EXPECT_EQ(rig.player.Snap(dir.Path("x.jpg").c_str()), -1);
  // Checks that the failed snapshot did not leave an empty file behind either.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("x.jpg")));
  EXPECT_EQ(rig.player.GetPlayStatus(), 0);
}

// The number after media= is a start time, so a seek adds whole seconds to it and keeps the rest
// of the URL: 90.5 becomes +90 and 7.9 becomes +7, cut off and not rounded. A plain path holds no
// time, so the seek turns into a frame number, 10 s * 25 = 250.
TEST(NvrFilePlayer, SeekRestartsAMediaStreamAtTheTimeElseAsksForTheFrame) {
  struct Case {
    std::string url;
    double seconds;
    std::string call;
  } cases[] = {
      {"media=" + std::to_string(kBegin) + "/channel=2&level=1", 90.5,
       "SeekNvr media=" + std::to_string(kBegin + 90) + "/channel=2&level=1"},
      {"media=" + std::to_string(kBegin), 7.9, "SeekNvr media=" + std::to_string(kBegin + 7)},
      {"/mnt/sda1/rec/ch01_0800.264", 10, "SetParam videoframeno 250"},
  };
  for (const Case& c : cases) {
    Rig<NvrFilePlayerImpl> rig;
    rig.player.Open(OpenText(c.url, 600).c_str(), 1, 0);
    rig.device()->ClearCalls();
    rig.player.Seek(c.seconds, true);
    EXPECT_EQ(rig.device()->Calls(), Lines{c.call}) << c.url;
    // Still seeking, because the scripted device has not reported a connected channel.
    EXPECT_TRUE(rig.player.IsSeeking());
  }
}

TEST(NvrFilePlayer, ProgressCountsFromTheSeekAndEndsThePlayOnce) {
  Rig<NvrFilePlayerImpl> rig;
  const std::string url = "media=" + std::to_string(kBegin) + "/channel=1&level=1";
  rig.player.Open(OpenText(url, 120).c_str(), 1, 0);
  ScriptedDevice* dev = rig.device();
  dev->Fire("event=EVT_QivCmd\r\nrequest=frametime\r\n\r\nack=frametime:30\r\n\r\n");
  // curDuration is the second times 90,000: 30 * 90,000 = 2,700,000.
  EXPECT_EQ(std::string(rig.player.GetVodProgressInfo().c_str()),
            "totalSecond=120\r\ncurSecond=30\r\ncurDuration=2700000\r\n");
  EXPECT_EQ(dev->CallsOf("GetPlayPos").size(), 1u);

  // While seeking the play is not over, even at the end.
  rig.player.Seek(100, true);
  dev->Fire("event=EVT_QivCmd\r\nrequest=frametime\r\n\r\nack=frametime:25\r\n\r\n");
  // The reply counts from the seek target, so 100 + 25 = 125. It is not clamped to the total of
  // 120.
  EXPECT_EQ(std::string(rig.player.GetVodProgressInfo().c_str()),
            "totalSecond=120\r\ncurSecond=125\r\ncurDuration=11250000\r\n");
  EXPECT_TRUE(rig.host.Texts().empty());
  // The channel is connected again: the seek is over.
  dev->Fire(Status("deviceStatus_ChannelConnected"));
  EXPECT_FALSE(rig.player.IsSeeking());
  rig.player.GetVodProgressInfo();
  // No new position came in: the same 125 of 120 now ends the play because the seek is over. The
  // event carries the URL given to Open, not the one moved by the seek.
  EXPECT_EQ(rig.host.Texts(), Lines{PlayDone(url)});
}

// With a total of 20 s, frame 499 is second 19 (19.96 cut off) and does not end the play, while
// 500 is second 20 and does. Frame 250000 is second 10000, far past the end, yet gives no event.
// `playDones` is a running total, as the host's texts are not cleared between steps.
TEST(NvrFilePlayer, FrameNumbersCountAtTwentyFivePerSecondAndNoPlayDoneFromTenThousand) {
  Rig<NvrFilePlayerImpl> rig;
  rig.player.Open(OpenText("/rec/a.264", 20).c_str(), 1, 0);
  struct Step {
    int frame;
    int second;
    size_t playDones;
  } steps[] = {{250000, 10000, 0}, {499, 19, 0}, {500, 20, 1}};
  for (const Step& s : steps) {
    rig.device()->Fire("event=EVT_QivCmd\r\nrequest=videoframeno\r\n\r\nack=videoframeno:" + std::to_string(s.frame) +
                       "\r\n\r\n");
    const std::string progress = rig.player.GetVodProgressInfo().c_str();
    EXPECT_NE(progress.find("curSecond=" + std::to_string(s.second) + "\r\n"), std::string::npos) << progress;
    EXPECT_EQ(rig.host.Texts().size(), s.playDones) << s.frame;
  }
  EXPECT_EQ(rig.host.Texts(), Lines{PlayDone("/rec/a.264")});
}

TEST(NvrFilePlayer, OnlySnapshotAndPlayDoneEventsReachThePane) {
  Rig<NvrFilePlayerImpl> rig;
  rig.player.Open(OpenText("/rec/a.264", 5).c_str(), 1, 0);
  const std::string snap = "event=EVT_SnapAck\r\nerror=0\r\nfilePath=/tmp/s.jpg\r\n";
  for (const std::string& text : {Status("deviceStatus_Connecting"), snap, PlayDone("x"), std::string("event=EVT_Other\r\n")})
    rig.device()->Fire(text);
  // The texts arrive unchanged and in order; even the path "x", which is not the opened one, is
  // passed on as it came.
  EXPECT_EQ(rig.host.Texts(), (Lines{snap, PlayDone("x")}));
}

// A running seek counts as playing (1) even on a disconnected device. Otherwise the device must be
// Connected, and pause then decides between 1 and 2; ChannelConnected is not enough and gives 0.
TEST(RecordPlayers, PlayStateFollowsSeekConnectionAndPause) {
  struct Case {
    bool seeking;
    CameraDeviceStatus status;
    bool paused;
    int state;
  } cases[] = {
      {false, deviceStatus_Connected, false, 1},   {false, deviceStatus_Connected, true, 2},
      {false, deviceStatus_Connecting, false, 0},  {false, deviceStatus_ChannelConnected, false, 0},
      {true, deviceStatus_Disconnected, false, 1},
  };
  for (const Case& c : cases) {
    Rig<NvrFilePlayerImpl> nvr;
    Rig<VumoCloudPlayerImpl> cloud;
    for (LocalFilePlayer* p : {static_cast<LocalFilePlayer*>(&nvr.player), static_cast<LocalFilePlayer*>(&cloud.player)}) {
      p->Open(OpenText("/rec/a.264", 5).c_str(), 1, 0);
      if (c.seeking) p->Seek(1, true);
    }
    // The fields are set after Open, which creates the devices, and without firing an event, since
    // a connected event would end the seek under test.
    for (ScriptedDevice* d : {nvr.device(), cloud.device()}) {
      d->status = c.status;
      d->paused = c.paused;
    }
    EXPECT_EQ(nvr.player.GetPlayStatus(), c.state) << c.status << c.paused << c.seeking;
    EXPECT_EQ(cloud.player.GetPlayStatus(), c.state) << c.status << c.paused << c.seeking;
  }
}

TEST(NvrFilePlayer, SpeedGoesToTheDeviceAsALevel) {
  Rig<NvrFilePlayerImpl> rig;
  EXPECT_EQ(rig.player.SetSpeed(2.0), 0);  // no device yet: kept only
  rig.player.Open(OpenText("/rec/a.264", 5).c_str(), 1, 0);
  rig.player.SetSpeed(0.5, true);
  rig.player.SetSpeed(3.0);
  // The 2.0 set before the open is not sent when the device appears. 3.0 has no level, so the
  // device gets 0 while GetSpeed still returns 3.0.
  EXPECT_EQ(rig.device()->CallsOf("SetParam speed"), (Lines{"SetParam speed -11", "SetParam speed 0"}));
  EXPECT_DOUBLE_EQ(rig.player.GetSpeed(), 3.0);
}

TEST(VumoCloudPlayer, FirstOpenMakesTheDeviceInItsModeAndLaterOpensReuseIt) {
  Rig<VumoCloudPlayerImpl> rig;
  const std::string camera = OpenText("media=5/channel=1", 60, "CHANNELNUM=1\r\nCLOUDE=0\r\n");
  ASSERT_EQ(rig.player.Open(camera.c_str(), 0, 0), 0);
  ScriptedDevice* dev = rig.device();
  // The cloud player hands over the whole open text as the stream URL, not just its URL line.
  EXPECT_EQ(dev->Calls(), (Lines{"SetStreamUrl " + camera, "StartConnect 10.0.0.5 80 admin pw"}));
  const std::string cloud = OpenText("media=9/channel=1", 60, "CLOUDE=1\r\n");
  ASSERT_EQ(rig.player.Open(cloud.c_str(), 0, 0), 0);
  EXPECT_EQ(rig.device(), dev);
  // The mode is settled when the device is made, so CLOUDE=1 on a later open does not switch it.
  EXPECT_TRUE(dev->CallsOf("UseCloudRecords").empty());

  Rig<VumoCloudPlayerImpl> storage;
  storage.player.Open(cloud.c_str(), 0, 0);
  // On a first open the mode has to be set before the stream URL and the connection.
  EXPECT_EQ(storage.device()->Calls().front(), "UseCloudRecords");
}

TEST(VumoCloudPlayer, WithoutADeviceMakerOpenFails) {
  VumoCloudPlayerImpl player;  // the program's maker is not bound in tests
  EXPECT_EQ(player.Open(OpenText("media=5/channel=1", 60).c_str(), 0, 0), -1);
  EXPECT_EQ(player.Play(), -1);
  EXPECT_EQ(player.GetPlayStatus(), 0);
}

TEST(VumoCloudPlayer, SeekSpeedAndPositionReplies) {
  Rig<VumoCloudPlayerImpl> rig;
  rig.player.Open(OpenText("media=5/channel=1", 60).c_str(), 0, 0);
  ScriptedDevice* dev = rig.device();
  dev->ClearCalls();
  rig.player.Seek(12.75, true);
  rig.player.SetSpeed(0.25);
  // The device gets the fraction of the seek time, while the progress below cuts it to second 12.
  EXPECT_EQ(dev->Calls(), (Lines{"Seek 12.750", "SetParam speed -2"}));
  EXPECT_EQ(std::string(rig.player.GetVodProgressInfo().c_str()),
            "totalSecond=60\r\ncurSecond=12\r\ncurDuration=1080000\r\n");
  // Position and begin replies carry no event: nothing reaches the pane.
  dev->Fire("request=frametime\r\nframetime=40\r\n");
  dev->Fire("request=begintime\r\nbegintime=" + std::to_string(kBegin + 3) + "\r\n");
  EXPECT_EQ(rig.player.GetBeginTime(), kBegin + 3);
  EXPECT_TRUE(rig.host.Texts().empty());
  // Status events go on to the pane; connected ends the seek.
  dev->Fire(Status("deviceStatus_ChannelConnected"));
  EXPECT_FALSE(rig.player.IsSeeking());
  EXPECT_EQ(rig.host.Texts(), Lines{Status("deviceStatus_ChannelConnected")});
  // The position is absolute here: 40 replaces the seek target and is not added to it as with the
  // NVR player. It arrived during the seek and was kept.
  EXPECT_EQ(std::string(rig.player.GetVodProgressInfo().c_str()),
            "totalSecond=60\r\ncurSecond=40\r\ncurDuration=3600000\r\n");
}

TEST(VumoCloudPlayer, PlayDoneOncePerQueryAndEachTimeTheDeviceRewinds) {
  Rig<VumoCloudPlayerImpl> rig;
  const std::string text = OpenText("media=5/channel=1", 60);
  rig.player.Open(text.c_str(), 0, 0);
  ScriptedDevice* dev = rig.device();
  dev->Fire("request=frametime\r\nframetime=60\r\n");
  dev->ClearCalls();
  rig.player.GetVodProgressInfo();
  rig.player.GetVodProgressInfo();
  // The rewind does not touch the stored position. It stays at 60 of 60 until the device replies
  // again, so the second query ends the play once more.
  EXPECT_EQ(dev->CallsOf("Seek"), (Lines{"Seek 1.000", "Seek 1.000"}));
  EXPECT_EQ(rig.host.Texts(), (Lines{PlayDone(text), PlayDone(text)}));
  // Beyond a day there is no end.
  dev->Fire("request=frametime\r\nframetime=86401\r\n");
  rig.player.GetVodProgressInfo();
  EXPECT_EQ(rig.host.Texts().size(), 2u);
}

// The event text is the same for both failures, so the player has to take the reason from the
// device; ConnectFail brings no new request.
TEST(VumoCloudPlayer, ARecordingNotFoundIsAskedForAgainAfterItsBegin) {
  Rig<VumoCloudPlayerImpl> rig;
  const std::string text = OpenText("media=5/channel=1&level=1", 60);
  rig.player.Open(text.c_str(), 0, 0);
  ScriptedDevice* dev = rig.device();
  dev->ClearCalls();
  dev->status = deviceStatus_Disconnected;
  dev->reason = disconnectReason_ConnectFail;
  dev->Fire(Status("deviceStatus_Disconnected"));
  EXPECT_TRUE(dev->CallsOf("SetStreamUrl").empty());
  dev->reason = disconnectReason_NotFound;
  dev->Fire(Status("deviceStatus_Disconnected"));
  // The new URL is the begin time plus 2 s, not the opened media=5, followed by the open text from
  // its first slash on. That slash lies inside the URL, so the BEGIN_TIME and END_TIME lines go
  // along.
  EXPECT_EQ(dev->CallsOf("SetStreamUrl"),
            Lines{"SetStreamUrl media=" + std::to_string(kBegin + 2) + text.substr(text.find('/'))});
}

}  // namespace
