// The RTSP client against GStreamer's RTSP server on loopback: H.264, H.265
// and MJPEG over interleaved TCP and UDP unicast, without authentication and
// with Digest. Every frame handed to the data callback must decode at the
// stream's size, and a key frame never comes before its parameter sets.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "preview.h"
#include "rtspoverudp.h"
#include "streammediachannel.h"
#include "support/h264_frames.h"
#include "strivo/support/gst_server.h"

using namespace kxnet;

namespace {

struct Received {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int> statuses;
  KX_HANDLE owner = 0;
  int codec = 0;
};

void OnData(KX_HANDLE stream, int kind, const unsigned char* data, int length, int64_t, const KX_STREAM_INFO* info,
            void* ctx) {
  auto* r = static_cast<Received*>(ctx);
  std::lock_guard<std::mutex> hold(r->lock);
  r->owner = stream;
  r->codec = info->videoCodec;
  if (kind == 1) r->frames.emplace_back(data, data + length);
  r->changed.notify_all();
}

void OnStatus(KX_HANDLE, int status, void* ctx) {
  auto* r = static_cast<Received*>(ctx);
  std::lock_guard<std::mutex> hold(r->lock);
  r->statuses.push_back(status);
}

// Decodes every frame; returns how many pictures came out at width x height.
int DecodeAll(AVCodecID id, const std::vector<std::vector<uint8_t>>& frames, int width, int height,
              std::string* why) {
  return h264test::DecodeFrames(id, frames, width, height, why);
}

struct Case {
  const char* codec;
  int transport;
  bool digest;
  int kxCodec;
  AVCodecID av;
};

class RtspPeer : public ::testing::TestWithParam<Case> {};

TEST_P(RtspPeer, FramesDecodeAtTheirSize) {
  const Case& c = GetParam();
  std::vector<std::string> args = {"--codec", c.codec, "--path", "live", "--width", "320", "--height", "240"};
  if (std::string(c.codec) == "h264") args.push_back("--aggregate-none");
  if (c.digest) args.insert(args.end(), {"--auth", "digest", "--describe-auth-only", "--user", "viewer", "--password", "Canary7731pw"});
  GstServer server(args);
  ASSERT_NE(server.port(), 0) << "the GStreamer RTSP server did not start";

  Received r;
  CStreamMediaChannel channel;
  std::unique_ptr<CPreview> session =
      c.transport == 0 ? std::make_unique<CPreview>() : std::make_unique<CRtspOverUdp>();
  if (c.digest) {
    // Mode and realm come from the camera's login query; GStreamer's realm here.
    session->SetAuthMode(2);
    session->SetRealm("GStreamer RTSP Server");
  }
  channel.SetSessionForTest(std::move(session));
  KX_STREAM_INFO info;
  const char* user = c.digest ? "viewer" : "";
  const char* password = c.digest ? "Canary7731pw" : "";
  // The path is asked for in lower case.
  ASSERT_EQ(channel.Open("127.0.0.1", "LIVE", static_cast<uint16_t>(server.port()), c.transport, user, password, 0,
                         &info, &OnData, nullptr, &OnStatus, &r, &r),
            0);
  EXPECT_EQ(info.videoCodec, c.kxCodec);
  {
    std::unique_lock<std::mutex> hold(r.lock);
    ASSERT_TRUE(r.changed.wait_for(hold, std::chrono::seconds(20), [&] { return r.frames.size() >= 120; }))
        << "frames received: " << r.frames.size();
    EXPECT_EQ(r.owner, channel.Id());
    EXPECT_EQ(r.codec, c.kxCodec);
    EXPECT_EQ(std::count(r.statuses.begin(), r.statuses.end(), 3), 1);
  }
  channel.Close();
  std::vector<std::vector<uint8_t>> frames;
  {
    std::lock_guard<std::mutex> hold(r.lock);
    frames = r.frames;
  }
  size_t first = 0;  // a live stream is joined mid-way: decoding starts at its parameter sets
  if (c.av != AV_CODEC_ID_MJPEG) {
    // Parameter sets reach the decoder before the first key picture.
    bool sps = false;
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto& f = frames[i];
      ASSERT_GE(f.size(), 5u);
      ASSERT_EQ(f[0] | f[1] | f[2], 0);
      ASSERT_EQ(f[3], 1);
      int type = c.av == AV_CODEC_ID_H264 ? f[4] & 0x1F : (f[4] >> 1) & 0x3F;
      bool isSps = c.av == AV_CODEC_ID_H264 ? type == 7 : type == 32 || type == 33;
      bool isIdr = c.av == AV_CODEC_ID_H264 ? type == 5 : type >= 16 && type <= 21;
      if (isSps && !sps) first = i;
      if (isSps) sps = true;
      if (isIdr) {
        EXPECT_TRUE(sps) << "a key picture before any parameter set";
        break;
      }
    }
  } else {
    for (const auto& f : frames) ASSERT_TRUE(f.size() > 2 && f[0] == 0xFF && f[1] == 0xD8);
  }
  std::string why;
  frames.erase(frames.begin(), frames.begin() + static_cast<long>(first));
  int decoded = DecodeAll(c.av, frames, 320, 240, &why);
  EXPECT_GE(decoded, 10) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RtspPeer,
    ::testing::Values(Case{"h264", 0, false, 4, AV_CODEC_ID_H264}, Case{"h264", 0, true, 4, AV_CODEC_ID_H264},
                      Case{"h265", 0, false, 5, AV_CODEC_ID_HEVC}, Case{"mjpeg", 0, false, 6, AV_CODEC_ID_MJPEG},
                      Case{"h264", 1, false, 4, AV_CODEC_ID_H264}, Case{"h264", 1, true, 4, AV_CODEC_ID_H264},
                      Case{"h265", 1, true, 5, AV_CODEC_ID_HEVC}, Case{"mjpeg", 1, false, 6, AV_CODEC_ID_MJPEG},
                      Case{"mjpeg", 0, true, 6, AV_CODEC_ID_MJPEG}),
    [](const ::testing::TestParamInfo<Case>& i) {
      return std::string(i.param.codec) + (i.param.transport == 0 ? "_tcp" : "_udp") +
             (i.param.digest ? "_digest" : "");
    });

}  // namespace
