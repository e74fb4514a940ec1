// Talk inside the RTSP connection through the platform binding: once the fake
// camera consents ("startspeak"), the microphone (SDL's disk driver reading a
// known file) reaches the camera as mu-law "$" frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adpcm.h"
#include "audio_test_util.h"
#include "cameradeviceimpl_windows.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"

using devtest::EventRecorder;
using devtest::WaitUntil;

namespace {

// SeekNvr asks the client to talk, on the device thread.
class TalkBinding : public CameraDeviceImpl_Windows {
 public:
  // An ASSERT that fails returns from the test before its StopConnect, so the connection is ended
  // here, while the SeekNvr_Impl override still exists for the device thread to call.
  ~TalkBinding() override {
    if (IsRunning()) StopConnect();
  }

 protected:
  int SeekNvr_Impl() override {
    IRtspClientHandler* client = GetClient();
    return client != nullptr ? client->StartTalk() : -1;
  }
};

TEST(BindingRtspTalk, CapturedSoundGoesToTheCameraWhileTalking) {
  std::string dir = audiotest::MakeTempDir();
  constexpr int kBlocks = 6;
  std::vector<uint8_t> pcm;
  // The shifted term keeps blocks distinct: n * 29 alone repeats every 256 bytes, so blocks 0 and
  // 2 would be equal; with it, byte 0 is 0 and byte 1280 is 20.
  for (int n = 0; n < kBlocks * 640; ++n) pcm.push_back(static_cast<uint8_t>((n * 29) ^ (n >> 6)));
  audiotest::WriteAll(dir + "/in.raw", pcm.data(), pcm.size());
  // SDL picks its driver from the environment, so these are set before the device exists.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir + "/out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILEIN", (dir + "/in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "10", 1);

  fakecam::FakeCamera cam;
  ASSERT_TRUE(cam.ok());
  cam.SetParameterReply("startspeak", "cmd=startspeak\r\n");
  EventRecorder events;
  // Declared after cam and events, so it is destroyed before them.
  TalkBinding dev;
  dev.SetCameraDeviceCB(&events);
  ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev.GetDeviceStatus() == deviceStatus_Connected; }, 5000));
  ASSERT_EQ(dev.SeekNvr(""), 0);
  ASSERT_TRUE(events.WaitFor("event=EVT_TalkStatusChanged\r\nstatus=eTalkStatus_Talking\r\n", 3000));
  ASSERT_TRUE(cam.WaitForFrames(kBlocks, 5000));
  auto frames = cam.Frames();
  for (int b = 0; b < kBlocks; ++b) {
    short s[320];
    // Samples are little-endian: the first bytes, 0 and 29, give 29 << 8 = 7424.
    for (int i = 0; i < 320; ++i) s[i] = static_cast<short>(pcm[b * 640 + 2 * i] | (pcm[b * 640 + 2 * i + 1] << 8));
    unsigned char law[320];
    ASSERT_EQ(CAdpcm::Encode(s, 640, law, 320), 320);
    ASSERT_EQ(frames[b].payload.size(), 12u + 320u);
    // Comparing from block 0 on also catches sound lost, repeated or reordered at the start of the
    // talk.
    EXPECT_EQ(frames[b].payload.substr(12), std::string(reinterpret_cast<char*>(law), 320)) << b;
  }
  dev.StopConnect();
  std::filesystem::remove_all(dir);
}

}  // namespace
