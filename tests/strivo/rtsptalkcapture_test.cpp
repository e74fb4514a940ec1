// Talk inside the RTSP connection: captured PCM (SDL's disk driver reads a
// known file) goes to the client as mu-law while it reports Talking.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "adpcm.h"
#include "audio_test_util.h"
#include "cameradevicedefs.h"
#include "irtspclienthandler.h"
#include "platform/clock.h"
#include "rtsptalkcapture.h"
#include "support/talk_client.h"
#include "support/wait.h"

namespace {


struct DiskInput {
  std::string dir = audiotest::MakeTempDir();
  std::vector<uint8_t> pcm;
  DiskInput(int blocks) {
    for (int n = 0; n < blocks * 640; ++n) pcm.push_back(static_cast<uint8_t>((n * 37) ^ (n >> 7)));
    audiotest::WriteAll(dir + "/in.raw", pcm.data(), pcm.size());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "2", 1);
  }
  ~DiskInput() { std::filesystem::remove_all(dir); }
  std::vector<uint8_t> MuLaw(int block) const {
    short s[320];
    for (int i = 0; i < 320; ++i) s[i] = static_cast<short>(pcm[block * 640 + 2 * i] | (pcm[block * 640 + 2 * i + 1] << 8));
    std::vector<uint8_t> out(320);
    CAdpcm::Encode(s, 640, out.data(), 320);
    return out;
  }
};

TEST(RtspTalkCapture, CapturedBlocksGoOutAsMuLawWhileTalking) {
  constexpr int kBlocks = 12;
  DiskInput input(kBlocks);
  CRtspTalkCapture talk;
  TalkClient client;
  EXPECT_TRUE(talk.OnTalkStatus(eTalkStatus_Talking));
  // The disk driver hands input over in real time: bound the wait by time, not
  // by pumps, so a loaded machine only makes it slower.
  vyrtest::WaitUntil(
      [&] {
        EXPECT_TRUE(talk.Pump(&client));
        return client.sent.size() >= static_cast<size_t>(kBlocks);
      },
      20000);
  ASSERT_GE(client.sent.size(), static_cast<size_t>(kBlocks));
  for (int b = 0; b < kBlocks; ++b) {
    ASSERT_EQ(client.sent[b].size(), 320u);
    EXPECT_EQ(client.sent[b], input.MuLaw(b)) << b;
  }
  EXPECT_TRUE(talk.Capture().IsRunning());
  // Talking ended: the tick stops the capture and asks for the timer to go.
  client.status = eTalkStatus_None;
  size_t before = client.sent.size();
  EXPECT_FALSE(talk.Pump(&client));
  EXPECT_FALSE(talk.Capture().IsRunning());
  EXPECT_EQ(client.sent.size(), before);
  // Without a client the tick does nothing.
  EXPECT_TRUE(talk.Pump(nullptr));
}

TEST(RtspTalkCapture, OtherStatusesStopTheCapture) {
  DiskInput input(2);
  CRtspTalkCapture talk;
  TalkClient client;
  talk.OnTalkStatus(eTalkStatus_Talking);
  talk.Pump(&client);
  EXPECT_TRUE(talk.Capture().IsRunning());
  EXPECT_FALSE(talk.OnTalkStatus(eTalkStatus_Requesting));
  EXPECT_FALSE(talk.Capture().IsRunning());
}

TEST(RtspTalkCapture, CaptureNobodyReadsFor20SecondsIsStopped) {
  DiskInput input(2);
  CRtspTalkCapture talk;
  EXPECT_FALSE(talk.CheckIdle());  // not running
  TalkClient client;
  talk.OnTalkStatus(eTalkStatus_Talking);
  platform::SetTick32Now(1000000);
  talk.Pump(&client);  // the read that starts it
  ASSERT_TRUE(talk.Capture().IsRunning());
  const uint32_t lastRead = talk.Capture().GetLastReadTick();
  platform::SetTick32Now(lastRead + 19000);
  EXPECT_FALSE(talk.CheckIdle());
  platform::SetTick32Now(lastRead + 21000);
  EXPECT_TRUE(talk.CheckIdle());
  EXPECT_FALSE(talk.Capture().IsRunning());
  platform::ResetTick32Offset();
}

}  // namespace
