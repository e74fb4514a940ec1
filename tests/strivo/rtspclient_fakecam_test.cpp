// The RTSP client over real loopback TCP against the scripted fake camera:
// the vendor dialect end to end, with Digest and Basic, pushed messages and
// talk audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cameradevicedefs.h"
#include "support/fake_camera.h"
#include "rtsp_socket_link.h"

namespace {

bool Has(const std::vector<eRtspMsg>& v, eRtspMsg m) { return std::find(v.begin(), v.end(), m) != v.end(); }

TEST(RtspClientFakeCamera, DigestSessionInVendorDialect) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetOptionsHeader("DevCaps", "VideoColor,IRLed,");
  cam.SetOptionsHeader("Board", "MIPS");
  cam.RequireDigest("admin", "pw-1", "IPCamera", "a1b2c3d4e5f60718");
  RtspSocketLink link(cam.port());
  ASSERT_TRUE(link.connected());
  link.handler.SetStreamPath("media=0/channel=1&level=0");
  link.handler.Play();
  link.handler.StartSession("admin", "pw-1");
  ASSERT_TRUE(link.RunUntil([&] { return link.handler.GetPlayState() == 2 && link.handler.IsAuthReady(); }, 5000));
  EXPECT_TRUE(link.errors.empty());

  std::vector<std::string> want = {"OPTIONS",       "DESCRIBE",      "SET_PARAMETER", "GET_PARAMETER",
                                   "DESCRIBE",      "GET_PARAMETER", "GET_PARAMETER", "SETUP",
                                   "SETUP",         "PLAY"};
  ASSERT_TRUE(cam.WaitForRequests(want.size(), 2000));
  EXPECT_EQ(cam.Methods(), want);
  auto reqs = cam.Requests();
  for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].cseq, static_cast<int>(i + 1));
  EXPECT_EQ(reqs[0].Header("Private"), "NOTIFY,SDK_Version_1");
  EXPECT_EQ(reqs[1].Header("Accept"), "application / sdp");
  EXPECT_NE(reqs[4].Header("Authorization").find("Digest username=\"admin\""), std::string::npos);
  // A command camera: credentials in the SETUP URL, no Authorization header.
  EXPECT_EQ(reqs[7].uri, "rtsp://admin:pw-1@127.0.0.1:" + std::to_string(cam.port()) +
                             "/media=0/channel=1&level=0/trackID=0");
  EXPECT_FALSE(reqs[7].HasHeader("Authorization"));
  EXPECT_EQ(reqs[8].Header("Session"), "12345678");
  EXPECT_EQ(link.handler.GetBoard().GetBoardType(), eBoardType_MIPS);
  EXPECT_EQ(link.handler.GetBoard().GetCapabilities(), kDevCap_VideoColor | kDevCap_IRLed);
  EXPECT_TRUE(Has(link.msgs, eRtspMsg_Connected));
  EXPECT_TRUE(Has(link.msgs, eRtspMsg_StartWorking));

  // Pushed media, alarms and messages.
  ASSERT_TRUE(cam.PushH264Nal(std::string("\x65\x88\x80\x10", 4), 9000));
  ASSERT_TRUE(cam.PushAlarm("alarm=io\r\n"));
  ASSERT_TRUE(cam.PushMessage("cmd=motiondetect\r\n"));
  EXPECT_TRUE(link.RunUntil(
      [&] { return link.videoFrames == 1 && link.alarms.size() == 1 && Has(link.msgs, eRtspMsg_MotionDetect); },
      3000));
  EXPECT_EQ(link.alarms.front(), "alarm=io\r\n");

  // Talk: request, the camera's consent, then one audio frame on channel 0.
  cam.SetParameterReply("startspeak", "cmd=startspeak\r\n");
  ASSERT_EQ(link.handler.StartTalk(), 0);
  ASSERT_TRUE(link.RunUntil([&] { return link.handler.GetTalkStatus() == eTalkStatus_Talking; }, 3000));
  std::string pcm(320, '\x11');
  EXPECT_EQ(link.handler.SendTalkAudio(pcm.data(), static_cast<int>(pcm.size())), 0);
  ASSERT_TRUE(link.RunUntil([&] { return !cam.Frames().empty(); }, 3000));
  auto frames = cam.Frames();
  EXPECT_EQ(frames[0].channel, 0);
  EXPECT_EQ(frames[0].payload, std::string(12, '\0') + pcm);
}

TEST(RtspClientFakeCamera, BasicCameraWithoutCommands) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetOptionsHeader("Public", "OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN");
  cam.SetOptionsHeader("Private", "");
  cam.SetSdp(fakecam::FakeCamera::VideoOnlySdp());
  cam.RequireBasic("user", "pw-2");
  RtspSocketLink link(cam.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();
  link.handler.StartSession("user", "pw-2");
  ASSERT_TRUE(link.RunUntil([&] { return link.handler.GetPlayState() == 2; }, 5000));
  EXPECT_TRUE(link.errors.empty());
  std::vector<std::string> want = {"OPTIONS", "DESCRIBE", "DESCRIBE", "SETUP", "PLAY"};
  ASSERT_TRUE(cam.WaitForRequests(want.size(), 2000));
  EXPECT_EQ(cam.Methods(), want);
  auto reqs = cam.Requests();
  EXPECT_EQ(reqs[2].Header("Authorization"), "Basic dXNlcjpwdy0y");
  EXPECT_EQ(reqs[3].Header("Authorization"), "Basic dXNlcjpwdy0y");
  EXPECT_EQ(reqs[3].Header("User-Agent"), "Korvix VYR");
}

// Quoted challenge values with commas and escaped quotes are used whole: the
// camera accepts the response only when it was computed over its realm.
TEST(RtspClientFakeCamera, DigestRealmWithCommaAndQuotes) {
  for (const char* realm : {"a, b", "say \"hi\", ok", "back\\slash, \"x\""}) {
    SCOPED_TRACE(realm);
    fakecam::FakeCamera cam;
    ASSERT_TRUE(cam.ok());
    cam.RequireDigest("admin", "pw-1", realm, "n0, \"n1\"");
    RtspSocketLink link(cam.port());
    ASSERT_TRUE(link.connected());
    link.handler.Play();
    link.handler.StartSession("admin", "pw-1");
    EXPECT_TRUE(link.RunUntil([&] { return link.handler.GetPlayState() == 2 && link.handler.IsAuthReady(); }, 5000));
    EXPECT_TRUE(link.errors.empty());
    EXPECT_EQ(link.Count("DESCRIBE"), 2);
  }
}

TEST(RtspClientFakeCamera, WrongDigestPasswordStopsAfterOneAnswer) {
  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.RequireDigest("admin", "right", "IPCamera", "00112233445566778899aabbccddeeff");
  RtspSocketLink link(cam.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();
  link.handler.StartSession("admin", "wrong");
  link.RunUntil([&] { return !link.errors.empty(); }, 5000);
  EXPECT_EQ(link.errors, std::vector<int>{4});
  EXPECT_EQ(link.Count("DESCRIBE"), 2);
}

}  // namespace
