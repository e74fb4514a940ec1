// A machine without any audio device: everything starts, opens fail cleanly.
#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "audiorender_windows.h"
#include "cameraaudiodecin.h"
#include "cameraaudiodecout.h"
#include "platform/audio.h"
#include "dxaudioinex.h"
#include "dxaudioout.h"

namespace {

// Runs the audio classes where SDL is told to use a driver name it does not have, so opening a
// device fails. The global object sets the variable during static initialisation, before gtest
// starts a test. Each test has its own trace listener and checks return codes together with trace
// lines.
struct NoDriver {
  NoDriver() { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); }
} g_noDriver;

class NoDeviceTest : public ::testing::Test {
 protected:
  audiotest::TraceListener traces;
};

TEST_F(NoDeviceTest, AudioInitReportsWhy) {
  EXPECT_FALSE(platform::AudioInit());
  EXPECT_FALSE(platform::AudioInitError().empty());
  EXPECT_TRUE(platform::AudioDeviceNames(false).empty());
}

TEST_F(NoDeviceTest, HostOutputFailsWithError22) {
  CameraAudioDecOut out;
  // The call still returns 0 without a device; the failure shows up only in the trace line.
  EXPECT_EQ(out.InitAudioDec(1, 1, 16, 16000), 0);
  EXPECT_TRUE(traces.WaitFor("nError=22"));
  unsigned char frame[160] = {};
  EXPECT_EQ(out.AudioDecodeOut(frame, 160), 0);
  int outLen = 0;
  EXPECT_EQ(out.EncodeAudio(frame, 160, frame, outLen), 0);
}

TEST_F(NoDeviceTest, OutputAndCaptureStartReturnFailure) {
  CAudioOut out;
  ASSERT_EQ(out.Open(1, 16, 8000), 0);
  EXPECT_EQ(out.Start(""), -1);
  EXPECT_TRUE(traces.WaitFor("Fail to DirectSoundCreate8"));
  EXPECT_FALSE(out.GetOutput()->IsRunning());
  CDxAudioInEx in;
  EXPECT_EQ(in.Start(), 0);
  EXPECT_FALSE(in.IsRunning());
  CameraAudioDecIn host;
  host.InitAuido();
  unsigned char buf[640];
  int len = 0;
  // The result is 1 although no device was opened, so a caller has to look at the length to learn
  // that there is no audio.
  EXPECT_EQ(host.GetAudioData(buf, len), 1);
  EXPECT_EQ(len, 0);
}

TEST_F(NoDeviceTest, RendererOpenFailsAndCloseReleases) {
  CAudioRender_Windows r;
  r.SetMute(0);
  EXPECT_EQ(r.Open(), -1);
  EXPECT_EQ(r.Open(), -1);  // retried per frame; traced once per process
  EXPECT_FALSE(r.IsOpen());
  EXPECT_EQ(r.Close(), 0);
  unsigned char frame[320] = {};
  EXPECT_EQ(r.Write(frame, 320), -1);
}

}  // namespace
