// The RTSP client against a real server: GStreamer's RTSP server on
// loopback with Basic and with Digest authentication. The test drives the
// handler over a plain blocking socket: every Output is sent at once, every
// received block goes to InputData.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "rtsp_socket_link.h"
#include "rtspclienthandler.h"
#include "support/gst_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;


std::vector<std::string> ServerArgs(const char* auth, bool audio) {
  std::vector<std::string> args = {"--auth", auth, "--user", "viewer", "--password", "s3cret-pw"};
  if (audio) args.push_back("--audio");
  return args;
}

struct Case {
  const char* name;
  const char* auth;
  bool audio;
};

class GstPeer : public ::testing::TestWithParam<Case> {};

TEST_P(GstPeer, PlaysAndFramesFlow) {
  const Case& c = GetParam();
  GstServer server(ServerArgs(c.auth, c.audio));
  ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
  RtspSocketLink link(server.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();  // early, as the device does
  link.handler.StartSession("viewer", "s3cret-pw");
  bool ok = link.RunUntil([&] { return link.videoFrames >= 10 && (!c.audio || link.audioFrames >= 5); }, 15000);
  EXPECT_TRUE(ok) << "video " << link.videoFrames << ", audio " << link.audioFrames;
  EXPECT_TRUE(link.errors.empty());
  EXPECT_EQ(link.handler.GetPlayState(), 2);
  EXPECT_EQ(link.Count("PLAY"), 1);
  EXPECT_EQ(link.Count("SETUP"), c.audio ? 2 : 1);
  EXPECT_EQ(link.lastCodec, 96u);
  EXPECT_EQ(link.annexB, link.videoFrames);
  EXPECT_EQ(link.handler.GetVideoSize(), CSize(320, 240));
  EXPECT_FALSE(link.handler.GetVideoSession().IsEmpty());
  if (std::string(c.auth) != "none") {
    EXPECT_EQ(link.Count("DESCRIBE"), 2);  // one challenge, one answer
  }

  // Keep-alive and teardown are answered too.
  EXPECT_EQ(link.handler.SendKeepAlive(), 0);
  EXPECT_EQ(link.handler.Teardown(), 0);
  link.RunUntil([&] { return link.handler.GetPendingRequestCount() == 0; }, 5000);
  EXPECT_EQ(link.handler.GetPendingRequestCount(), 0);
  EXPECT_TRUE(link.errors.empty());
}

TEST_P(GstPeer, WrongPasswordIsAnAuthenticationError) {
  const Case& c = GetParam();
  if (std::string(c.auth) == "none") GTEST_SKIP() << "no password to get wrong";
  GstServer server(ServerArgs(c.auth, false));
  ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
  RtspSocketLink link(server.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();
  link.handler.StartSession("viewer", "wrong");
  link.RunUntil([&] { return !link.errors.empty(); }, 10000);
  EXPECT_EQ(link.errors, std::vector<int>{4});
  // Digest is tried once; Basic three times.
  EXPECT_EQ(link.Count("DESCRIBE"), std::string(c.auth) == "digest" ? 2 : 4);
  EXPECT_EQ(link.Count("SETUP"), 0);
  EXPECT_EQ(link.videoFrames, 0);
}

INSTANTIATE_TEST_SUITE_P(Auth, GstPeer,
                         ::testing::Values(Case{"none", "none", false}, Case{"basic", "basic", true},
                                           Case{"digest", "digest", false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Passwords with any printable character log in with Basic and Digest (the
// credentials inside request URLs are percent-encoded); only a wrong one is an
// authentication error.
TEST(GstPeerPasswords, PrintableCharactersLogIn) {
  const std::string passwords[] = {"pass word", "q\"u:o\\t%e@#x'", "\xC3\xBC \xC3\x9F\xE2\x82\xAC"};
  for (const char* auth : {"basic", "digest"}) {
    for (const std::string& password : passwords) {
      SCOPED_TRACE(std::string(auth) + " [" + password + "]");
      GstServer server({"--auth", auth, "--user", "viewer", "--password", password});
      ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
      {
        RtspSocketLink link(server.port());
        ASSERT_TRUE(link.connected());
        link.handler.Play();
        link.handler.StartSession("viewer", password.c_str());
        EXPECT_TRUE(link.RunUntil([&] { return link.videoFrames >= 3 || !link.errors.empty(); }, 15000));
        EXPECT_TRUE(link.errors.empty()) << link.errors[0];
        EXPECT_GE(link.videoFrames, 3);
      }
      RtspSocketLink wrong(server.port());
      ASSERT_TRUE(wrong.connected());
      wrong.handler.Play();
      wrong.handler.StartSession("viewer", (password + " x").c_str());
      wrong.RunUntil([&] { return !wrong.errors.empty(); }, 10000);
      EXPECT_EQ(wrong.errors, std::vector<int>{4});
    }
  }
}

// A-law under its static and under a dynamic payload type is taken for A-law.
TEST(GstPeerAudio, AlawIsReadAsAlaw) {
  for (const char* pt : {"8", "100"}) {
    SCOPED_TRACE(pt);
    GstServer server({"--audio", "--audio-codec", "pcma", "--audio-pt", pt});
    ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
    RtspSocketLink link(server.port());
    ASSERT_TRUE(link.connected());
    link.handler.Play();
    link.handler.StartSession("user", "secret");
    EXPECT_TRUE(link.RunUntil([&] { return link.audioFrames >= 5; }, 15000)) << link.audioFrames;
    CAutoLock lock(&link.handler.GetBoard());
    EXPECT_STREQ(link.handler.GetBoard().GetAudioInfo()->szCodec, "ALAW");
  }
}

// Parameter sets aggregated into STAP-A packets reach the decoder as NAL units.
TEST(GstPeerRtp, StapAIsUnpacked) {
  GstServer server({"--aggregate-stap"});
  ASSERT_GT(server.port(), 0) << "the GStreamer RTSP server did not start";
  RtspSocketLink link(server.port());
  ASSERT_TRUE(link.connected());
  link.handler.Play();
  link.handler.StartSession("user", "secret");
  EXPECT_TRUE(link.RunUntil([&] { return link.videoFrames >= 30; }, 15000)) << link.videoFrames;
  EXPECT_TRUE(link.errors.empty());
  EXPECT_GT(link.h264NalTypes[7], 0) << "SPS";
  EXPECT_GT(link.h264NalTypes[8], 0) << "PPS";
  EXPECT_GT(link.h264NalTypes[5], 0) << "IDR";
  EXPECT_EQ(link.h264NalTypes[24], 0) << "STAP-A handed on whole";
}

}  // namespace
