// Picture formats other than 8-bit 4:2:0 from GStreamer's RTSP server reach
// the window without a reconnect, and a stream the decoder can never decode
// costs one reconnect, not one every few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cameradeviceimpl_windows.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"

namespace {

using devtest::EventRecorder;
using devtest::WaitUntil;

struct FormatCase {
  const char* codec;
  const char* format;
};

class FormatsGstPeer : public devtest::DeviceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatsGstPeer, PicturesAreShownWithoutReconnecting) {
  GstServer server({"--codec", GetParam().codec, "--format", GetParam().format});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  avtest::SinkWindow win;
  EventRecorder events;
  CameraDeviceImpl_Windows dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  ASSERT_TRUE(WaitUntil([&] { return win.sink.Count() >= 50; }, 15000)) << win.sink.Count();
  EXPECT_EQ(win.sink.Size(), std::make_pair(320, 240));
  EXPECT_EQ(1, events.Connects());
  dev.StopConnect();
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsGstPeer,
                         ::testing::Values(FormatCase{"h265", "I420_10LE"}, FormatCase{"h264", "Y42B"},
                                           FormatCase{"h264", "Y444"}, FormatCase{"h264", "I420_10LE"}),
                         [](const auto& info) { return std::string(info.param.codec) + "_" + info.param.format; });

// Stands for a stream this machine cannot decode: every unit fails.
class NeverDecodes : public VideoDecoder {
 public:
  explicit NeverDecodes(std::atomic<int>* units) : units_(units) {}
  int Create(int, int, int, int) override { return 0; }
  int Close() override { return 0; }
  int Decode(unsigned char*, unsigned, tagVideoDecodeOutputInfo* out) override {
    ++*units_;
    out->Clear();
    return -1;
  }
  int DecodeOnce(unsigned char* d, unsigned n, tagVideoDecodeOutputInfo* out) override { return Decode(d, n, out); }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override {
    out->Clear();
    return -1;
  }

 private:
  std::atomic<int>* units_;
};

class UndecodableDevice : public CameraDeviceImpl_Windows {
 public:
  std::atomic<int> units{0};

 protected:
  VideoDecoder* CreateVideoDecoder(unsigned long, CSize) override { return new NeverDecodes(&units); }
};

using UndecodableGstPeer = devtest::DeviceTest;

TEST_F(UndecodableGstPeer, OneReconnectThenTheConnectionStays) {
  GstServer server;
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  avtest::SinkWindow win;
  EventRecorder events;
  UndecodableDevice dev;
  ASSERT_NO_FATAL_FAILURE(devtest::PlayFromGst(dev, events, static_cast<long>(win.hwnd), server.port()));
  // About 8 s of frames: room for several reconnects at one every few seconds.
  ASSERT_TRUE(WaitUntil([&] { return dev.units.load() >= 200; }, 30000)) << dev.units.load();
  EXPECT_EQ(2, events.Connects()) << "the first connection and one retry";
  EXPECT_EQ(0, win.sink.Count());
  dev.StopConnect();
}

}  // namespace
