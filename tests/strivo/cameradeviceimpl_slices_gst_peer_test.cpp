// Streams whose pictures are cut into several slices, from GStreamer's RTSP
// server: the decoder is given whole pictures (one decoded picture per frame,
// equal to ffmpeg's decoding of the same bytes), while the host's video
// callback and the recorder still receive the frames as they come; played
// back, such a recording gives whole pictures too.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "accessunit.h"
#include "cameradeviceimpl_windows.h"
#include "localfileplayerimpl_windows.h"
#include "mp4read.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/capturing_player.h"
#include "support/gst_server.h"
#include "support/media_fixtures.h"
#include "support/media_probe.h"
#include "support/picture_capture.h"
#include "support/recording_check.h"

namespace {

using devtest::EventRecorder;
using devtest::WaitUntil;

// Keeps the host's frames from the first key frame on, as one byte stream.
class StreamCB : public CameraDeviceVideoCB {
 public:
  void OnVideoData(CameraDevice*, const char* data, int length, int, int, unsigned long codec,
                   unsigned long timestamp) override {
    std::lock_guard<std::mutex> lock(mu);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    ++callbacks;
    if (!started && !AccessUnit::HasKeyFrame(static_cast<int>(codec), bytes, length)) return;
    started = true;
    stream.insert(stream.end(), bytes, bytes + length);
    stamps.insert(timestamp);
  }
  std::mutex mu;
  bool started = false;
  int callbacks = 0;
  std::vector<unsigned char> stream;
  std::set<unsigned long> stamps;
};

// Every picture is held against ffmpeg's, so none may be skipped when a loaded
// machine leaves the device thread behind the stream.
class SliceDevice : public CameraDeviceImpl_Windows {
 public:
  SliceDevice() { SetSkipWhenBehind(false); }
  picturetest::PictureStore store;

 protected:
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override {
    VideoDecoder* real = CameraDeviceImpl_Windows::CreateVideoDecoder(codec, size);
    return real != nullptr ? new picturetest::RecordingDecoder(real, &store) : nullptr;
  }
};

struct SliceCase {
  const char* codec;
  const char* ext;
  bool framePerSlice;  // the demultiplexer hands each slice on by itself
};

class SlicesGstPeer : public devtest::DeviceTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(SlicesGstPeer, OneWholePicturePerFrameEqualToFfmpeg) {
  const SliceCase& c = GetParam();
  GstServer server({"--codec", c.codec, "--slices", "4", "--moving", "4", "--width", "640", "--height", "360"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  avtest::SinkWindow win(644, 364);
  StreamCB cb;
  SliceDevice dev;
  dev.store.keep = 60;
  dev.SetCameraDeviceVideoCB(&cb);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(WaitUntil([&] { return dev.store.Count() >= 50; }, 15000)) << dev.store.Count();
  dev.StopConnect();

  std::vector<unsigned char> stream;
  size_t frames = 0;
  int callbacks = 0;
  {
    std::lock_guard<std::mutex> lock(cb.mu);
    stream = cb.stream;
    frames = cb.stamps.size();
    callbacks = cb.callbacks;
  }
  const int units = dev.store.Units();
  // The frames of a picture reach the host one by one, the decoder at once.
  if (c.framePerSlice) {
    EXPECT_GT(callbacks, 2 * static_cast<int>(frames)) << "the stream was not cut into slices";
  }
  EXPECT_LE(units, static_cast<int>(frames));
  EXPECT_GE(units + 2, static_cast<int>(frames));

  std::string dir = media_fixtures::MakeTempDir("slices");
  std::string clip = dir + "/stream." + c.ext;
  {
    std::ofstream out(clip, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  std::vector<media_fixtures::RawPicture> reference = media_fixtures::DecodeWithFfmpeg(clip, 640, 360, clip);
  media_fixtures::RemoveTree(dir);
  std::vector<media_fixtures::RawPicture> ours = dev.store.Take();
  ASSERT_GE(reference.size(), ours.size());
  double worst = 0;
  EXPECT_GE(picturetest::FindMatchingRun(ours, reference, 45.0, &worst), 0)
      << "first picture " << picturetest::Psnr(ours[0], reference[0]) << " dB";
}

// Pictures of a recording: the first slices among its samples' units.
int PicturesIn(const std::string& path, int* samples) {
  std::vector<reccheck::Sample> all = reccheck::ReadVideoSamples(path);
  *samples = static_cast<int>(all.size());
  int pictures = 0;
  for (const auto& s : all) {
    for (const auto& u : reccheck::Units(s.data)) {
      const int t = reccheck::NalType(u, false);
      if ((t == 1 || t == 5) && u.size() > 1 && (u[1] & 0x80) != 0) ++pictures;
    }
  }
  return pictures;
}

using RecordedSlicesGstPeer = devtest::DeviceTest;

// The recorder stores each picture of four slices as one sample; played
// back, each picture is decoded once and whole.
TEST_F(RecordedSlicesGstPeer, RecordingOfSlicesPlaysWholePictures) {
  // The pre-record buffer holds a few pictures of four slices each: a start
  // that comes later begins at the next key frame, one interval on at most.
  constexpr int kKeyInterval = 10;
  GstServer server({"--slices", "4", "--moving", "4", "--key-int", std::to_string(kKeyInterval)});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  avtest::SinkWindow win;
  EventRecorder events;
  StreamCB cb;
  CameraDeviceImpl_Windows dev;
  dev.SetCameraDeviceCB(&events);
  dev.SetCameraDeviceVideoCB(&cb);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  auto stamps = [&] {
    std::lock_guard<std::mutex> lock(cb.mu);
    return cb.stamps.size();
  };
  ASSERT_TRUE(WaitUntil([&] { return stamps() >= 5; }, 15000));
  const std::string path = (home_ / "rec" / "slices.mp4").string();
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  ASSERT_TRUE(events.WaitFor("event=EVT_StartRecord\r\nfilePath=" + path + "\r\nerror=0\r\n", 2000));
  const size_t target = stamps() + 60 + kKeyInterval;
  ASSERT_TRUE(WaitUntil([&] { return stamps() >= target; }, 20000));
  ASSERT_EQ(dev.StopRecord(), 0);
  ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
  dev.StopConnect();

  int samples = 0;
  const int pictures = PicturesIn(path, &samples);
  ASSERT_GT(pictures, 50);
  EXPECT_EQ(samples, pictures) << "the recording stores one picture per sample";
  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  EXPECT_EQ(log, "");

  picturetest::PlayDone done;
  picturetest::CapturingPlayer player;
  player.SetLocalFilePlayerCB(&done);
  player.SetVideoWindow(win.hwnd);
  ASSERT_EQ(0, player.Open(path.c_str(), 0, 0));
  ASSERT_EQ(0, player.Play());
  ASSERT_TRUE(WaitUntil([&] { return done.done.load(); }, 20000));
  player.Close();
  // A loaded machine may skip ahead to key frames, never split a picture.
  EXPECT_LE(player.store.Units(), pictures);
  EXPECT_GE(player.store.Units(), pictures / 2);

  std::vector<unsigned char> stream;
  {
    std::lock_guard<std::mutex> lock(cb.mu);
    stream = cb.stream;
  }
  const std::string clip = (home_ / "stream.h264").string();
  {
    std::ofstream out(clip, std::ios::binary);
    out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  }
  std::vector<media_fixtures::RawPicture> reference = media_fixtures::DecodeWithFfmpeg(clip, 320, 240, clip);
  std::vector<media_fixtures::RawPicture> ours = player.store.Take();
  ASSERT_GE(ours.size(), 10u);
  EXPECT_EQ(picturetest::FirstUnmatchedInOrder(ours, reference, 45.0), -1)
      << ours.size() << " pictures shown of " << pictures;
}

INSTANTIATE_TEST_SUITE_P(Codecs, SlicesGstPeer,
                         ::testing::Values(SliceCase{"h264", "h264", true}, SliceCase{"h265", "hevc", false}),
                         [](const auto& info) { return std::string(info.param.codec); });

}  // namespace
