// The NVR surveillance point against a loopback NVR (control channel) and a
// loopback camera standing in for its RTSP streams: the play thread logs in
// and plays, a level switch runs once, configuration reads and writes keep
// their sizes and the user's rights, PTZ goes out as the NVR's action codes.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kx_net/kx_net.h"
#include "platform/clock.h"
#include "support/fake_camera_host.h"
#include "support/fake_nvr.h"
#include "support/host_window.h"
#include "support/replay_capture.h"
#include "vyrbase/NvrSurveillPoint.h"

using vyrbasetest::HostWindow;

namespace {

// The fake NVR chooses its reply by these commands and Sent() filters by them. A wrong value here
// would make the "nothing sent" checks pass without testing anything.
constexpr uint16_t kUserList = 0x4F;  // frame commands of the configuration codes
constexpr uint16_t kRecording = 0x73;
constexpr uint16_t kEncoder = 0x2F;   // 0x50000012
constexpr uint16_t kRightsWrite = 0x29;
constexpr uint16_t kAnyWrite = 0x6D;  // 0x60000034
constexpr uint16_t kPtz = 0x43;

// Opens the base class's playback test and cached user rights to the tests, without adding
// behaviour.
class NvrPoint : public CNvrSurveillPoint {
 public:
  using CNvrSurveillPoint::IsPlayback;
  int Auth() const { return mUserAuth.load(); }
};

// Builds the reply body of a user list: a 4-byte count, then 112 bytes per user with the name at
// offset 0 and the 32-bit rights at offset 104. Two users give 4 + 2 * 112 = 228 bytes. Only the
// first count byte is set, so a list can hold at most 255 users, and names must fit in 104 bytes.
std::string UserList(const std::vector<std::pair<std::string, int32_t>>& users) {
  std::string body(4 + 112 * users.size(), '\0');
  body[0] = static_cast<char>(users.size());
  for (size_t i = 0; i < users.size(); ++i) {
    // The body starts zero-filled, so a name shorter than its field is already terminated.
    memcpy(&body[4 + 112 * i], users[i].first.data(), users[i].first.size());
    const int32_t rights = users[i].second;
    memcpy(&body[4 + 112 * i + 104], &rights, 4);
  }
  return body;
}

// Wires one point to both fakes: the control channel goes to nvr_, the streams come from cam_.
// Both libraries are initialised before the point gets its addresses and are released only after
// it has been closed.
class NvrPointPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    const RtpCapture& capture = vyrbasetest::ReplayCapture(&why);
    ASSERT_FALSE(capture.media.empty()) << why;
    ASSERT_TRUE(nvr_.ok());
    ASSERT_EQ(NVR_NET_Init(), 0);
    ASSERT_EQ(KX_NET_Init(), 0);
    FakeCameraHost::Profile p;
    p.sdp = capture.sdp;
    p.media = capture.media;
    p.getParameterBody = "frametime:5\r\n";  // the playback position the NVR reports
    cam_ = std::make_unique<FakeCameraHost>(p);
    // Answers by frame command. Commands not named here get an empty body, which is enough for
    // writes and PTZ.
    nvr_.SetHandler([this](const FakeNvr::Request& r) {
      std::string body;
      if (r.header.command == kUserList) {
        // SetUsers replaces the list while the fake may be answering, so the copy is made under
        // the lock and the frame is built from the copy.
        std::lock_guard<std::mutex> hold(lock_);
        body = users_;
      } else if (r.header.command == kRecording) {
        // The explicit length keeps the zero bytes; without it the string would end after the
        // first byte.
        body = std::string("\x01\x00\x00\x00", 4);
      } else if (r.header.command == kEncoder) {
        // This reply carries 1180 bytes, the exact size ConfigurationReadsKeepTheirSizes asks for.
        return std::vector<FakeNvr::Step>{{FakeNvr::Reply(r, 1180)}};
      }
      // A reply uses the request's command plus one, so 0x4F is answered with 0x50.
      return std::vector<FakeNvr::Step>{{FakeNvr::Frame(static_cast<uint16_t>(r.header.command + 1), 0, body)}};
    });
    surveillpoint_info_t info;
    snprintf(info.address, sizeof info.address, "127.0.0.1");
    snprintf(info.user, sizeof info.user, "admin");
    snprintf(info.password, sizeof info.password, "canary-pw");
    info.nvrPort = nvr_.port();
    info.port = cam_->port();
    // This channel comes back in the tests as "channel=3" in the stream texts and as the leading
    // bytes 03 00 00 00 of the recording and PTZ bodies.
    info.nvrChannel = 3;
    point_.SetDeviceInfo(&info);
    point_.SetVideoWndHandle(window_.hwnd());
    point_.SetMsgWnd(window_.hwnd());
  }
  // The order matters: the point is closed and cleared while its camera and both libraries still
  // exist, and the libraries go down in the reverse order of SetUp.
  void TearDown() override {
    point_.CloseDevice();
    point_.Clear();
    cam_.reset();
    KX_NET_DeInit();
    NVR_NET_DeInit();
  }
  void SetUsers(const std::string& list) {
    std::lock_guard<std::mutex> hold(lock_);
    users_ = list;
  }
  // Requests of one frame command, in order.
  std::vector<FakeNvr::Request> Sent(uint16_t command) {
    std::vector<FakeNvr::Request> out;
    for (const auto& r : nvr_.Requests()) {
      if (r.header.command == command) out.push_back(r);
    }
    return out;
  }
  // StartPreview only starts the work; the login is done once the device handle is no longer 0, so
  // tests that need the control channel wait for that here.
  void Login() {
    ASSERT_EQ(point_.StartPreview(), 1);
    ASSERT_TRUE(window_.WaitFor([&] { return point_.GetDevHandle() != 0; }));
  }

  // Members are destroyed in reverse order, so point_ goes before the window whose handle it was
  // given and before the fake NVR.
  FakeNvr nvr_;
  std::unique_ptr<FakeCameraHost> cam_;
  HostWindow window_;
  NvrPoint point_;
  std::mutex lock_;
  std::string users_ = UserList({{"guest", 12}});  // guarded by lock_
};

TEST_F(NvrPointPeer, LogsInPlaysAndSwitchesTheLevelOnce) {
  point_.SetChannel("live");
  EXPECT_EQ(point_.IsPlayback(), 0) << "no player yet";
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(window_.WaitFor([&] { return window_.pictures() > 3; }));
  EXPECT_NE(point_.GetDevHandle(), 0u);
  EXPECT_EQ(point_.GetChannelCount(), 2);
  EXPECT_STREQ(point_.GetChannel(), "live");
  point_.SwitchChannel(1);
  // The text is built from nvrChannel 3 and the new level, replacing "live". Waiting for IsPlay as
  // well makes sure the handle read below belongs to the new stream.
  ASSERT_TRUE(window_.WaitFor([&] { return point_.GetCurChannel() == "media=0/channel=3&level=1" && point_.IsPlay(); }));
  EXPECT_EQ(point_.GetCurChannelIndex(), 1);
  const unsigned stream = point_.GetStreamHandle();
  // The condition is never true, so this simply lets 300 ms pass. A second start within that time
  // would show as a changed stream handle.
  window_.WaitFor([] { return false; }, 300);
  EXPECT_EQ(point_.GetStreamHandle(), stream) << "the switch ran once";
  EXPECT_EQ(point_.IsPlayback(), 0) << "media=0 is live";
  // With the preview off the thread stops the stream and logs in no more.
  point_.StopPreview();
  ASSERT_TRUE(window_.WaitFor([&] { return point_.IsPlay() == 0; }));
  point_.CloseDevice();
  EXPECT_EQ(point_.GetDevHandle(), 0u);
}

TEST_F(NvrPointPeer, MainSubMainStartsOneStreamEachUnderBothChannelTextRules) {
  for (int keep : {0, 1}) {
    // A copy of the current settings, so the two rounds differ only in keepChannelText.
    surveillpoint_info_t info = *point_.GetDeviceInfo();
    info.keepChannelText = keep;
    point_.SetDeviceInfo(&info);
    point_.SetChannel("media=0/channel=3&level=0");
    point_.SwitchChannel(0);
    ASSERT_EQ(point_.StartPreview(), 1);
    ASSERT_TRUE(window_.WaitFor([&] { return point_.IsPlay() == 1 && point_.GetStreamHandle() != 0; })) << keep;
    for (int level : {1, 0}) {
      // The old handle is part of the wait below: text and play state alone could already match
      // while the previous stream is still the current one.
      const unsigned before = point_.GetStreamHandle();
      point_.SwitchChannel(static_cast<unsigned>(level));
      const std::string text = "media=0/channel=3&level=" + std::to_string(level);
      ASSERT_TRUE(window_.WaitFor([&] {
        return point_.GetCurChannel() == text && point_.IsPlay() == 1 && point_.GetStreamHandle() != before;
      })) << keep << " " << level;
      const unsigned stream = point_.GetStreamHandle();
      window_.WaitFor([] { return false; }, 300);
      EXPECT_EQ(point_.GetStreamHandle(), stream) << "one start for the switch (" << keep << ", " << level << ")";
      EXPECT_EQ(point_.GetCurChannelIndex(), level) << keep;
      EXPECT_STREQ(point_.GetChannel(), text.c_str()) << keep;
    }
    // Ends this round's preview, so the next one starts from a cleared point with the other text
    // rule.
    point_.Clear();
  }
}

TEST_F(NvrPointPeer, PlaybackTextsAndPosition) {
  Login();
  point_.SetChannel("xmedia=1/channel=3");
  EXPECT_EQ(point_.IsPlayback(), 1);
  point_.SetChannel("media=1/channel=3");
  EXPECT_EQ(point_.IsPlayback(), 0) << "found at the first character";
  point_.VodSetPlayPos(120.0);
  // Read twice to show that reading does not move the position; it stays at 120 when no progress
  // is added.
  EXPECT_DOUBLE_EQ(point_.VodGetPlayPos(), 120.0);
  EXPECT_DOUBLE_EQ(point_.VodGetPlayPos(), 120.0);
  point_.StopPreview();
  // The stream has to be gone first, because the control calls below return 0 only without a
  // stream handle.
  ASSERT_TRUE(window_.WaitFor([&] { return point_.GetStreamHandle() == 0; }));
  EXPECT_EQ(point_.VodSetSpeed(KX_PLAY_SPEED_FAST_2X), 0) << "no stream: nothing sent";
  EXPECT_EQ(point_.VodSetBackSpeed(KX_PLAY_SPEED_FAST_2X), 0);
  EXPECT_EQ(point_.VodSeek(10), 0);
  EXPECT_EQ(point_.VodPause(1), 0);
  EXPECT_EQ(point_.IsPause(), 1) << "the player keeps the pause";
  EXPECT_EQ(point_.CallPreset(3), 0);
}

TEST_F(NvrPointPeer, PlaybackControlOfAPlayingStream) {
  point_.SetChannel("live");
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(window_.WaitFor([&] { return point_.IsPlay() == 1 && point_.GetStreamHandle() != 0; }));
  point_.VodSetPlayPos(120.0);
  EXPECT_DOUBLE_EQ(point_.VodGetPlayPos(), 120.0) << "nothing polled yet";
  // The position is the base set by VodSetPlayPos plus what the stream reports: 120 + 5 from the
  // camera's "frametime:5" gives 125.
  ASSERT_TRUE(window_.WaitFor([&] { return point_.VodGetPlayPos() == 125.0; }));
  EXPECT_EQ(point_.VodSetSpeed(KX_PLAY_SPEED_FAST_2X), 1);
  EXPECT_EQ(point_.VodSetBackSpeed(KX_PLAY_SPEED_SLOW_2X), 1);
  EXPECT_EQ(point_.VodSeek(30), 1);
  EXPECT_EQ(point_.VodPause(1), 1);
  EXPECT_EQ(point_.IsPause(), 1);
  EXPECT_EQ(point_.VodPause(0), 1);
}

TEST_F(NvrPointPeer, ConfigurationReadsKeepTheirSizes) {
  Login();
  // Larger than any size passed below, so the length argument, not the real buffer, decides
  // whether a read is accepted.
  std::vector<uint8_t> out(2000, 0);
  long written = 0;
  const uint8_t three[3] = {9, 9, 9};
  const size_t before = Sent(kEncoder).size();
  // One byte less than the 1180-byte reply: the size is checked before anything goes out.
  EXPECT_EQ(point_.NVRGetConfig(0x50000012, const_cast<uint8_t*>(three), 3, out.data(), 1179, &written), 0);
  EXPECT_EQ(Sent(kEncoder).size(), before) << "a short reply buffer sends nothing";
  EXPECT_EQ(point_.NVRGetConfig(0x50000012, const_cast<uint8_t*>(three), 3, out.data(), 1180, nullptr), 0);
  written = -1;  // every bit set: a reply length written into half of it would leave the rest
  ASSERT_EQ(point_.NVRGetConfig(0x50000012, const_cast<uint8_t*>(three), 3, out.data(), 1180, &written), 1);
  EXPECT_EQ(written, 1180);
  const auto sent = Sent(kEncoder);
  // Of the three encoder reads only the last one reached the NVR, so a missing length pointer is
  // also refused before sending.
  ASSERT_EQ(sent.size(), before + 1);
  // The input bytes are 9, yet zeros arrive: an input of the wrong size is replaced, not padded.
  EXPECT_EQ(sent.back().body, std::string(4, '\0')) << "a 3-byte input goes as a zeroed 4-byte block";
  EXPECT_EQ(point_.NVRGetConfig(0x50000099, nullptr, 0, out.data(), 2000, &written), 0) << "unknown code";
  EXPECT_EQ(point_.IsNvrRecording(), 1);
  const auto recording = Sent(kRecording);
  ASSERT_FALSE(recording.empty());
  // Channel 3 travels as a 32-bit little-endian number.
  EXPECT_EQ(recording.back().body, std::string("\x03\x00\x00\x00", 4)) << "the NVR channel";
}

TEST_F(NvrPointPeer, WritesAndPtzNeedTheUsersRights) {
  Login();
  const std::vector<uint8_t> twelve(12, 1);
  EXPECT_EQ(point_.NVRSetConfig(0x60000010, const_cast<uint8_t*>(twelve.data()), 12, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(Sent(kRightsWrite).empty()) << "admin is not in the list: no rights";
  point_.DealPtz(0x40000003, 80, 1);
  EXPECT_TRUE(Sent(kPtz).empty());
  EXPECT_EQ(point_.Auth(), 0);

  // No new login happens between the refused write and this one, so the write itself must fetch
  // the list again to see the new rights.
  SetUsers(UserList({{"guest", 0}, {"admin", 12}}));
  EXPECT_EQ(point_.NVRSetConfig(0x60000010, const_cast<uint8_t*>(twelve.data()), 12, nullptr, 0, nullptr), 1);
  EXPECT_EQ(point_.Auth(), 12);
  EXPECT_EQ(Sent(kRightsWrite).size(), 1u);
  const std::vector<uint8_t> ai(1348, 0);
  EXPECT_EQ(point_.NVRSetConfig(0x60000042, const_cast<uint8_t*>(ai.data()), 1348, nullptr, 0, nullptr), 0);
  // Ten users (1124 bytes) and more: the whole list is read, the last one counts.
  std::vector<std::pair<std::string, int32_t>> many;
  for (int i = 0; i < 40; ++i) many.emplace_back("user" + std::to_string(i), 0);
  many.emplace_back("admin", 8);
  // 41 users make 4 + 41 * 112 = 4596 bytes. Admin stands last, so its rights are found only if
  // the whole reply is read. Rights 8 refuse this write, while 12 and 4 allow it.
  SetUsers(UserList(many));
  EXPECT_EQ(point_.NVRSetConfig(0x60000010, const_cast<uint8_t*>(twelve.data()), 12, nullptr, 0, nullptr), 0);
  EXPECT_EQ(point_.Auth(), 8) << "read past 9 users";
  many.back().second = 12;
  // Cuts the list to users 0 to 9, and the next line turns the tenth into admin, giving 4 + 10 *
  // 112 = 1124 bytes.
  many.resize(10);
  many.back() = {"admin", 12};
  SetUsers(UserList(many));
  EXPECT_EQ(point_.NVRSetConfig(0x60000010, const_cast<uint8_t*>(twelve.data()), 12, nullptr, 0, nullptr), 1);
  EXPECT_EQ(point_.Auth(), 12) << "the tenth user";
  EXPECT_EQ(Sent(kRightsWrite).size(), 2u);
  // A count beyond the reply reads only the entries that are there.
  std::string over = UserList({{"admin", 4}});
  // The count claims 50 users but the body holds one entry, 116 bytes in all. Admin is still found
  // and nothing past the body is needed.
  over[0] = 50;
  SetUsers(over);
  EXPECT_EQ(point_.NVRSetConfig(0x60000010, const_cast<uint8_t*>(twelve.data()), 12, nullptr, 0, nullptr), 1);
  EXPECT_EQ(point_.Auth(), 4);
  SetUsers(UserList({{"guest", 0}, {"admin", 12}}));
  const std::vector<uint8_t> five(5, 7);
  EXPECT_EQ(point_.NVRSetConfig(0x60000034, const_cast<uint8_t*>(five.data()), 5, nullptr, 0, nullptr), 1);
  ASSERT_EQ(Sent(kAnyWrite).size(), 1u);
  // Unlike the 3-byte read input above, these 5 bytes arrive unchanged and unpadded.
  EXPECT_EQ(Sent(kAnyWrite)[0].body, std::string(5, '\x07'));
  EXPECT_EQ(point_.NVRSetConfig(0x60000034, const_cast<uint8_t*>(five.data()), 0, nullptr, 0, nullptr), 0);

  // One DealPtz call and the 8-byte body it must produce.
  struct Case {
    int command, speed, start;
    std::string body;
  };
  // Bytes 0 to 3 are the channel, byte 4 the action, bytes 5 and 6 its parameters. Speed 80 is
  // 0x50 and lands in byte 6 for 0x40000003, in both bytes for 0x40000005 and in neither for
  // 0x4000000B. For 0x4000000F the start argument is the preset number, so 5 appears in byte 5.
  const Case cases[] = {
      {0x40000003, 80, 0, std::string("\x03\x00\x00\x00\xff\x00\x00\x00", 8)},  // any stop
      {0x40000010, 80, 0, std::string("\x03\x00\x00\x00\x10\x00\x00\x00", 8)},  // auto scan off
      {0x40000010, 80, 1, std::string("\x03\x00\x00\x00\x0f\x00\x00\x00", 8)},
      {0x4000000F, 80, 5, std::string("\x03\x00\x00\x00\x0e\x05\x00\x00", 8)},  // preset 5
      {0x40000003, 80, 1, std::string("\x03\x00\x00\x00\x02\x00\x50\x00", 8)},
      {0x40000005, 80, 1, std::string("\x03\x00\x00\x00\x0a\x50\x50\x00", 8)},
      {0x4000000B, 80, 1, std::string("\x03\x00\x00\x00\x05\x00\x00\x00", 8)},
      {0x40000099, 80, 1, std::string("\x03\x00\x00\x00\x00\x00\x00\x00", 8)},  // unknown
  };
  for (const Case& c : cases) point_.DealPtz(c.command, c.speed, c.start);
  const auto ptz = Sent(kPtz);
  // Also confirms that the DealPtz call made without rights never reached the NVR, since Sent()
  // counts from the start of the test.
  ASSERT_EQ(ptz.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < ptz.size(); ++i) EXPECT_EQ(ptz[i].body, cases[i].body) << i;
}

TEST_F(NvrPointPeer, ClearCancelsALoginInProgress) {
  nvr_.SetLogin(FakeNvr::Login::kSilent);  // no answer: the login would wait 5 s
  point_.SetChannel("live");
  ASSERT_EQ(point_.StartPreview(), 1);
  // Clear must hit a login that is already waiting, so the test goes on only after the NVR has
  // received the request.
  ASSERT_TRUE(nvr_.WaitForRequests(1, 5000));
  const uint64_t started = platform::NowMs();
  point_.Clear();
  // The limit lies below the 5 s login timeout, so waiting the login out would fail here.
  EXPECT_LT(platform::NowMs() - started, 4000u) << "the login was cancelled, not waited out";
  EXPECT_EQ(point_.GetDevHandle(), 0u);
}

TEST_F(NvrPointPeer, ARefusedLoginEndsThePlayThread) {
  nvr_.SetLogin(FakeNvr::Login::kRefuse);
  point_.SetChannel("live");
  ASSERT_EQ(point_.StartPreview(), 1);
  ASSERT_TRUE(window_.WaitFor([&] {
    // Searches all status messages received so far, since the failure need not be the first one.
    for (const auto& m : window_.Messages(VYRBASE_MSG_POINT_STATUS)) {
      if (m.wparam == VYRBASE_POINT_FAILED) return true;
    }
    return false;
  }));
  EXPECT_EQ(point_.GetDevHandle(), 0u);
}

}  // namespace
