// Cameras that send their parameter sets only in the stream: GStreamer's RTSP
// server describes H.264 and H.265 by their rtpmap alone. The recording takes
// the sets from the stream's first key picture; ffmpeg decodes it without a
// word, and every picture the device got from the recording's first key
// picture to its stop is in it and decodes.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "accessunit.h"
#include "camerarecorder.h"
#include "cameradeviceimpl_windows.h"
#include "support/av_output.h"
#include "support/cameradevice_harness.h"
#include "support/gst_server.h"
#include "support/media_probe.h"
#include "support/recording_check.h"

namespace {

using devtest::WaitUntil;

// The pictures the host got, in order, with the recorder's key test; the
// start and stop events come on the same thread as the frames, so the count
// at each tells which pictures the recording saw.
class StreamWatch : public CameraDeviceVideoCB, public CameraDeviceCB {
 public:
  void OnVideoData(CameraDevice*, const char* data, int length, int, int, unsigned long codec,
                   unsigned long timestamp) override {
    std::lock_guard<std::mutex> lock(mu);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const bool key = codec == VideoDecoder::kCodecH265
                         ? AccessUnit::HasKeyFrame(static_cast<int>(codec), bytes, length)
                         : CameraRecorder::IsRecordKeyFrame(codec, bytes, length);
    if (pictures.empty() || pictures.back().stamp != timestamp) pictures.push_back({timestamp, false, false});
    if (key) pictures.back().key = true;
    if (AccessUnit::HasSlice(static_cast<int>(codec), bytes, length)) pictures.back().slice = true;
  }
  void OnDeviceEvent(CameraDevice*, CStringEx text) override {
    std::lock_guard<std::mutex> lock(mu);
    const std::string t = text.c_str();
    if (t.rfind("event=EVT_StartRecord", 0) == 0) {
      startError = t.find("error=0\r\n") != std::string::npos ? 0 : -1;
      atStart = pictures.size();
    }
    // A picture whose slices had not come yet is none.
    if (t.rfind("event=EVT_StopRecord", 0) == 0) {
      atStop = pictures.size() - (!pictures.empty() && !pictures.back().slice ? 1 : 0);
    }
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return pictures.size();
  }
  size_t SinceStart() {
    std::lock_guard<std::mutex> lock(mu);
    return startError == 1 ? 0 : pictures.size() - atStart;
  }
  // Pictures in the recording: from the newest key picture begun before the
  // start (else the first after it) to the stop.
  long Recorded() {
    std::lock_guard<std::mutex> lock(mu);
    size_t first = pictures.size();
    for (size_t i = atStart; i-- > 0;) {
      if (pictures[i].key) {
        first = i;
        break;
      }
    }
    for (size_t i = atStart; first == pictures.size() && i < pictures.size(); ++i) {
      if (pictures[i].key) first = i;
    }
    return first < atStop ? static_cast<long>(atStop - first) : 0;
  }

  struct Picture {
    unsigned long stamp;
    bool key;
    bool slice;
  };
  std::mutex mu;
  std::vector<Picture> pictures;
  size_t atStart = 0, atStop = 0;
  int startError = 1;  // no start event yet
};

struct SetsCase {
  const char* codec;
  const char* probed;  // ffprobe's name of it
};

class InbandSetsGstPeer : public devtest::DeviceTest, public ::testing::WithParamInterface<SetsCase> {};

TEST_P(InbandSetsGstPeer, RecordingTakesTheSetsFromTheStream) {
  const SetsCase& c = GetParam();
  GstServer server({"--codec", c.codec, "--no-sprop", "--audio", "--key-int", "12", "--moving", "2"});
  ASSERT_GT(server.port(), 0) << "GStreamer RTSP server did not start";
  avtest::SinkWindow win;
  StreamWatch watch;
  CameraDeviceImpl_Windows dev;
  dev.SetCameraDeviceCB(&watch);
  dev.SetCameraDeviceVideoCB(&watch);
  dev.SetVideoWindow(static_cast<long>(win.hwnd));
  ASSERT_EQ(dev.StartConnect("127.0.0.1", server.port(), "user", "secret"), 0);
  EXPECT_EQ(dev.SetStreamUrl("test"), 0);
  ASSERT_TRUE(WaitUntil([&] { return watch.Count() >= 5; }, 15000));

  const std::string path = (home_ / "rec" / (std::string(c.codec) + ".mp4")).string();
  ASSERT_EQ(dev.StartRecord(path.c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return watch.SinceStart() >= 40; }, 20000));
  EXPECT_EQ(watch.startError, 0);
  ASSERT_EQ(dev.StopRecord(), 0);
  ASSERT_TRUE(WaitUntil([&] { return reccheck::Marker(path) == "QIVK"; }, 5000));
  dev.StopConnect();

  std::string log;
  EXPECT_EQ(media_probe::DecodeAll(path, &log), 0) << log;
  EXPECT_EQ(log, "");
  std::vector<media_probe::Stream> streams = media_probe::ProbeStreams(path);
  ASSERT_EQ(streams.size(), 2u) << "video and sound";
  EXPECT_EQ(streams[0].codec, c.probed);
  EXPECT_EQ(streams[1].codec, "pcm_mulaw");
  const long recorded = watch.Recorded();
  EXPECT_GE(recorded, 40);
  EXPECT_EQ(streams[0].packets, recorded);
  EXPECT_EQ(streams[0].decoded, recorded);
}

INSTANTIATE_TEST_SUITE_P(Codecs, InbandSetsGstPeer,
                         ::testing::Values(SetsCase{"h264", "h264"}, SetsCase{"h265", "hevc"}),
                         [](const auto& info) { return std::string(info.param.codec); });

}  // namespace
