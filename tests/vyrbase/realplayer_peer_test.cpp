// The live player against loopback peers: a camera (logged in through the
// device library, replaying a capture of GStreamer's RTSP server) and an NVR
// login whose stream comes from such a camera. Pictures reach the window, a
// record taken meanwhile plays, and stops go through the library that started
// the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "support/fake_camera_host.h"
#include "support/fake_nvr.h"
#include "support/host_window.h"
#include "support/media_probe.h"
#include "support/replay_capture.h"
#include "support/temp_dir.h"
#include "vyrbase/RealPlayer.h"

using vyrbasetest::HostWindow;

namespace {

class RealPlayerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    capture_ = &vyrbasetest::ReplayCapture(&why);
    ASSERT_FALSE(capture_->media.empty()) << why;
    ASSERT_EQ(KX_NET_Init(), 0);
    ASSERT_EQ(NVR_NET_Init(), 0);
  }
  void TearDown() override {
    NVR_NET_DeInit();
    KX_NET_DeInit();
  }
  FakeCameraHost::Profile Replay() const {
    FakeCameraHost::Profile p;
    p.sdp = capture_->sdp;
    p.media = capture_->media;
    return p;
  }
  // The camera knows the user by the tests' canary password.
  static void Accept(FakeCameraHost& cam) {
    cam.SetCmdReply("userpasswd -act list", "[Success]user0=admin;passwd0=canary-pw;group0=1;");
  }
  const RtpCapture* capture_ = nullptr;
};

TEST_F(RealPlayerPeer, PlaysAndRecordsADeviceChannel) {
  FakeCameraHost cam(Replay());
  Accept(cam);
  HostWindow window;
  vyrtest::TempDir dir("vyrbase-live");
  CRealPlayer player;
  // Channel 7 of a device with two: the first is played.
  ASSERT_EQ(player.StartPlay(7, "admin", "canary-pw", "127.0.0.1", cam.port(), 0, window.hwnd(), ""),
            CRealPlayer::kStarted);
  EXPECT_TRUE(player.IsPlay());
  ASSERT_EQ(player.GetChannelCount(), 2);
  EXPECT_EQ(player.GetCurChannel(), player.GetChannel(0));
  EXPECT_EQ(player.GetCurrentChannelIndex(), 0);
  EXPECT_NE(player.GetDevHandle(), 0u);
  EXPECT_NE(player.GetStreamHandle(), 0u);
  ASSERT_EQ(player.StartRecord(dir.Path("cam/rec.mp4")), 1);
  const int shownAtRecord = window.pictures();
  ASSERT_TRUE(window.WaitFor([&] { return window.pictures() > 5; })) << window.pictures();
  unsigned width = 0;
  unsigned height = 0;
  ASSERT_EQ(player.GetPicSize(width, height), 1);
  EXPECT_EQ(width, 320u);
  EXPECT_EQ(player.StartPlay(7, "admin", "canary-pw", "127.0.0.1", cam.port(), 0, window.hwnd(), ""),
            CRealPlayer::kRunning);
  // Twenty pictures shown since the record began: at least ten of them from
  // the key picture (one in ten) the recording starts at.
  ASSERT_TRUE(window.WaitFor(
      [&] { return window.pictures() > shownAtRecord + 20 && player.GetRecordFileSize() > 20000; }))
      << window.pictures() - shownAtRecord << " pictures, " << player.GetRecordFileSize() << " bytes";
  player.StopPlay();  // stops the record too
  EXPECT_FALSE(player.IsPlay());
  EXPECT_EQ(player.IsRecording(), 0);
  EXPECT_EQ(player.GetStreamHandle(), 0u);
  EXPECT_NE(player.GetDevHandle(), 0u) << "the login stays";
  ASSERT_TRUE(window.WaitFor([&] { return !window.Messages(VYRBASE_MSG_NET_STATUS).empty(); }));
  EXPECT_EQ(window.Messages(VYRBASE_MSG_NET_STATUS).back().lparam, LIVE_NET_STOPPED);
  const auto streams = media_probe::ProbeStreams(dir.Path("cam/rec.mp4"));
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].codec, "h264");
  EXPECT_GT(streams[0].decoded, 5);
  player.Clear();
  EXPECT_EQ(player.GetDevHandle(), 0u);
  EXPECT_EQ(player.GetChannelCount(), 0);
  EXPECT_EQ(player.GetPlayerHandle(), 0u);
}

// The options of the first command that begins with prefix: "-key value"
// pairs; nullopt when no such command came.
std::optional<std::map<std::string, std::string>> Options(const std::vector<std::string>& commands,
                                                          const std::string& prefix) {
  for (const std::string& c : commands) {
    if (c.rfind(prefix, 0) != 0) continue;
    std::map<std::string, std::string> options;
    std::istringstream words(c.substr(prefix.size()));
    std::string key;
    std::string value;
    while (words >> key >> value) options[key] = value;
    return options;
  }
  return std::nullopt;
}

// The time record goes to the camera with the server the profile names, the
// built-in one when it names none; an empty name turns it off. A 3.0 camera
// gets every field of the record (clock, then NTP).
TEST_F(RealPlayerPeer, TimeSyncHandsTheCameraTheWholeTimeRecord) {
  struct Case {
    std::optional<std::string> setting;  // [VyrBase] TimeSyncServer, none: not in the profile
    std::string sent;                    // empty: nothing sent
  };
  const Case cases[] = {
      {std::nullopt, "pool.ntp.org"},
      {"time.lan.example", "time.lan.example"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(none)"));
    vyrtest::TempDir dir("vyrbase-ntp");
    platform::SetAppProfilePath(dir.Path("profile.ini"));
    if (c.setting) {
      ASSERT_TRUE(platform::AppProfile().WriteString("VyrBase", "TimeSyncServer", *c.setting));
    }
    FakeCameraHost::Profile profile = Replay();
    profile.version = "3.0";
    FakeCameraHost cam(profile);
    Accept(cam);
    HostWindow window;
    CRealPlayer player;
    ASSERT_EQ(player.StartPlay(0, "admin", "canary-pw", "127.0.0.1", cam.port(), 0, window.hwnd(), ""),
              CRealPlayer::kStarted);
    const size_t before = cam.Commands().size();
    const long long from = platform::WallClockMs() / 1000;  // the clock the command is stamped from
    const int sent = player.TimeSync();
    const long long to = platform::WallClockMs() / 1000;
    player.Clear();
    platform::SetAppProfilePath("");
    const std::vector<std::string> all = cam.Commands();
    const std::vector<std::string> commands(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    auto clock = Options(commands, "timecfg  -act set");
    auto ntp = Options(commands, "ntpcfg -act set");
    if (c.sent.empty()) {
      EXPECT_EQ(sent, 0);
      EXPECT_FALSE(clock || ntp);
      continue;
    }
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(clock.has_value() && ntp.has_value());
    EXPECT_EQ((*clock)["-timezone"], "29");
    const long long at = std::stoll((*clock)["-time"]);
    EXPECT_GE(at, from);
    EXPECT_LE(at, to);
    EXPECT_EQ(*ntp, (std::map<std::string, std::string>{
                        {"-ntpen", "0"}, {"-ntphost", c.sent}, {"-interval", "6"}, {"-ntpport", "123"}}));
  }
}

TEST_F(RealPlayerPeer, AFailedLoginReportsAndClears) {
  uint16_t closed = 0;
  {
    FakeCameraHost gone;
    closed = gone.port();
  }
  HostWindow window;
  CRealPlayer player;
  EXPECT_EQ(player.StartPlay(0, "admin", "canary-pw", "127.0.0.1", closed, 0, window.hwnd(), ""),
            CRealPlayer::kFailed);
  ASSERT_TRUE(window.WaitFor([&] { return !window.Messages(VYRBASE_MSG_NET_STATUS).empty(); }));
  // The device library's report, then the player's own (handle 0).
  ASSERT_TRUE(window.WaitFor([&] {
    for (const auto& m : window.Messages(VYRBASE_MSG_NET_STATUS)) {
      if (m.wparam == 0 && m.lparam == LIVE_NET_CONNECT_FAILED) return true;
    }
    return false;
  }));
  EXPECT_EQ(player.GetDevHandle(), 0u);
}

TEST_F(RealPlayerPeer, PlaysAStreamOfAnNvrLogin) {
  FakeNvr nvr;
  ASSERT_TRUE(nvr.ok());
  FakeCameraHost cam(Replay());
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  snprintf(info.address, sizeof info.address, "127.0.0.1");
  snprintf(info.userName, sizeof info.userName, "admin");
  snprintf(info.password, sizeof info.password, "canary-pw");
  info.port = nvr.port();
  info.timeoutSec = 5;
  KX_HANDLE login = 0;
  ASSERT_EQ(NVR_NET_Login(&login, &info), 0);
  HostWindow window;
  {
    CRealPlayer player;
    ASSERT_EQ(player.StartPlayNvr(login, "live", "", "", "127.0.0.1", cam.port(), 0, window.hwnd()),
              CRealPlayer::kStarted);
    EXPECT_EQ(player.GetChannelCount(), 1);
    EXPECT_STREQ(player.GetChannel(), "live");
    ASSERT_TRUE(window.WaitFor([&] { return window.pictures() > 5; }));
    ASSERT_TRUE(cam.WaitForPlaying(1, 5000));
    player.StopPlay();
    EXPECT_TRUE(cam.WaitForPlaying(0, 5000)) << "the NVR stream was stopped";
    player.Clear();
  }
  // The login is the caller's: Clear left it.
  EXPECT_EQ(NVR_NET_Logout(login), 0);
}

}  // namespace
