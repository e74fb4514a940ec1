// The live stream's pictures without a camera device or channel: frames
// gathered into whole pictures by marker and time stamp, and the decode step's
// outcomes (a run without pictures beyond the decoder's pipeline, a picture
// without a renderer, queued drawing on the host's timer).
#include "cameralivevideo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "videodecoder.h"
#include "videorenderbase.h"

namespace {

constexpr unsigned long kH264 = VideoDecoder::kCodecH264;

// An H.264 frame of one unit: a slice (types 1 and 5) or a unit without one.
std::vector<unsigned char> Unit(int type) {
  return {0,
          0,
          0,
          1,
          static_cast<unsigned char>(0x60 | type),
          static_cast<unsigned char>(type == 5 ? 0x88 : 0xC0),
          0x80,
          0};
}

// A flat 16x16 picture for every unit, or none while `silent` units remain.
class FlatDecoder : public VideoDecoder {
 public:
  int Create(int, int, int, int) override { return 0; }
  int Close() override { return 0; }
  int Decode(unsigned char*, unsigned int, tagVideoDecodeOutputInfo* out) override {
    out->Clear();
    if (silent > 0) {
      --silent;
      return -1;
    }
    out->pData = out->pY = y.data();
    out->pU = out->pV = uv.data();
    out->nWidth = out->nHeight = 16;
    out->nYStride = 16;
    out->nUStride = out->nVStride = 8;
    out->nDataSize = 16 * 16 * 3 / 2;
    return 0;
  }
  int DecodeOnce(unsigned char* d, unsigned int n, tagVideoDecodeOutputInfo* out) override {
    return Decode(d, n, out);
  }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo*) override { return -1; }
  int silent = 0;
  std::vector<unsigned char> y = std::vector<unsigned char>(256, 7), uv = std::vector<unsigned char>(64, 128);
};

class CountingRender : public CVideoRenderBase {
 public:
  explicit CountingRender(int* draws) : draws_(draws) {
    m_nWidth = 16;
    m_nHeight = 16;
  }
  int Init(HWND, int, int) override { return 0; }
  int UnInit() override { return 0; }
  int Draw(tagVideoDecodeOutputInfo*) override {
    ++*draws_;
    return 0;
  }
  int Redraw() override { return 0; }

 private:
  int* draws_;
};

// Records the pictures handed to the decode step; the timer is a flag.
class Host : public CameraLiveVideo::Host {
 public:
  VideoDecoder* MakeVideoDecoder(unsigned long, CSize) override { return decoder = new FlatDecoder(); }
  CVideoRenderBase* MakeVideoRender(CSize) override {
    return withRender ? new CountingRender(&draws) : nullptr;
  }
  unsigned StartDrawTimer(unsigned period) override {
    timerPeriod = period;
    video->SetDrawTimerId(1);
    return 1;
  }
  void DecodePicture(unsigned char* data, int len, unsigned long, CSize, uint64_t arrivalUs) override {
    pictures.emplace_back(reinterpret_cast<char*>(data), static_cast<size_t>(len));
    arrivals.push_back(arrivalUs);
  }
  CameraLiveVideo* video = nullptr;
  FlatDecoder* decoder = nullptr;
  bool withRender = true;
  int draws = 0;
  unsigned timerPeriod = 0;
  std::vector<std::string> pictures;
  std::vector<uint64_t> arrivals;
};

struct Frame {
  int type;
  unsigned long stamp;
  bool ends;
};

TEST(CameraLiveVideo, FramesAreGatheredIntoWholePictures) {
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<int> unitsPerPicture;  // frames in each picture decoded, in order
  };
  const std::vector<Case> cases = {
      {"one frame a picture", {{5, 1, true}, {1, 2, true}}, {1, 1}},
      {"slices up to the marker", {{5, 1, false}, {5, 1, false}, {5, 1, true}, {1, 2, true}}, {3, 1}},
      {"parameter sets held for the slice", {{7, 1, true}, {8, 1, true}, {5, 1, true}}, {3}},
      {"a lost marker ends at the next time stamp", {{1, 1, false}, {1, 1, false}, {1, 2, true}}, {2, 1}},
      {"sets alone never make a picture", {{7, 1, true}, {8, 2, true}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    CameraLiveVideo video(host);
    uint64_t arrival = 100;
    for (const Frame& f : c.frames) {
      std::vector<unsigned char> unit = Unit(f.type);
      video.AddPictureFrame(&host, kH264, unit.data(), static_cast<int>(unit.size()), f.stamp, CSize(16, 16),
                            f.ends, arrival++);
    }
    ASSERT_EQ(host.pictures.size(), c.unitsPerPicture.size());
    uint64_t first = 100;
    for (size_t i = 0; i < host.pictures.size(); ++i) {
      EXPECT_EQ(host.pictures[i].size(), Unit(1).size() * static_cast<size_t>(c.unitsPerPicture[i])) << i;
      // A picture's arrival is its first frame's.
      EXPECT_EQ(host.arrivals[i], first) << i;
      first += static_cast<uint64_t>(c.unitsPerPicture[i]);
    }
  }
}

TEST(CameraLiveVideo, AnotherSourceDropsTheHeldFrames) {
  Host host;
  CameraLiveVideo video(host);
  int other = 0;
  std::vector<unsigned char> sps = Unit(7), idr = Unit(5);
  video.AddPictureFrame(&host, kH264, sps.data(), static_cast<int>(sps.size()), 1, CSize(16, 16), true, 0);
  video.AddPictureFrame(&other, kH264, idr.data(), static_cast<int>(idr.size()), 1, CSize(16, 16), true, 0);
  ASSERT_EQ(host.pictures.size(), 1u);
  EXPECT_EQ(host.pictures[0].size(), idr.size());
}

TEST(CameraLiveVideo, DecodeOutcomes) {
  Host host;
  CameraLiveVideo video(host);
  host.video = &video;
  std::vector<unsigned char> idr = Unit(5);
  CameraLiveVideo::Decoded decoded;
  EXPECT_EQ(video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 0, &decoded), -1);
  EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kNothing);  // no decoder yet

  host.withRender = false;
  ASSERT_TRUE(video.MakeDecoderIfNone(kH264, CSize(16, 16)));
  EXPECT_FALSE(video.MakeDecoderIfNone(kH264, CSize(16, 16)));
  video.MakeRenderIfNone(CSize(16, 16));
  EXPECT_FALSE(video.IsReady());
  EXPECT_EQ(video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 0, &decoded), 0);
  EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kUndrawn);

  // A frame-threaded decoder's pipeline is no failure; a longer run is.
  host.decoder->silent = CameraLiveVideo::kDecoderPipelineFrames + 1;
  for (int i = 0; i < CameraLiveVideo::kDecoderPipelineFrames; ++i) {
    video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 0, &decoded);
    EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kNothing) << i;
  }
  video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 0, &decoded);
  EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kFailed);

  host.withRender = true;
  video.MakeRenderIfNone(CSize(16, 16));
  ASSERT_TRUE(video.IsReady());
  EXPECT_EQ(video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 0, &decoded), 0);
  EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kPicture);
  EXPECT_EQ(host.draws, 1);
  video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), false, 0, &decoded);
  EXPECT_EQ(decoded, CameraLiveVideo::Decoded::kPicture);
  EXPECT_EQ(host.draws, 1);  // not playing: decoded, not drawn

  // Queued: the host's timer starts at the stream's rate and draws once the
  // queue holds the count.
  video.SetImageBufferCount(2);
  video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 25, &decoded);
  EXPECT_EQ(host.timerPeriod, 40u);
  EXPECT_EQ(video.ReadyImages(), 1u);
  video.OnTimerDraw();
  EXPECT_EQ(host.draws, 1);
  video.DecodeAndDraw(idr.data(), static_cast<int>(idr.size()), true, 25, &decoded);
  video.OnTimerDraw();
  EXPECT_EQ(host.draws, 2);
  EXPECT_EQ(video.ReadyImages(), 1u);

  video.SetDrawTimerId(0);
  video.DeleteDecoderAndRenders();
  EXPECT_FALSE(video.IsReady());
  EXPECT_EQ(video.ReadyImages(), 0u);
}

}  // namespace
