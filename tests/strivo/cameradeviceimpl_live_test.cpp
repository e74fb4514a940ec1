// The camera device's live path: paced drawing, the decode rules and the
// window switch with a scripted decoder and a counting renderer (no thread),
// and the whole path against the fake camera on loopback: frames dropped until
// the picture size is known, parameter sets fed before the first IDR, pictures
// presented into an in-memory window, audio on SDL's disk driver.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "accessunit.h"
#include "audio_test_util.h"
#include "cameradevicefactory.h"
#include "cameradeviceimpl_windows.h"
#include "platform/audio.h"
#include "platform/mmtimer.h"
#include "platform/winmsg.h"
#include "support/av_output.h"
#include "support/base64_oracle.h"
#include "support/cameradevice_harness.h"
#include "support/fake_camera.h"
#include "support/media_fixtures.h"
#include "support/stderr_capture.h"
#include "videodecoder.h"
#include "videorenderbase.h"

namespace {

namespace mf = media_fixtures;
using devtest::EventRecorder;
using devtest::VideoRecorder;
using devtest::WaitUntil;

// ---------------------------------------------------------------- fakes

// Gives a flat picture of the current size for every unit, or none while
// `silent` units remain.
class ScriptedDecoder : public VideoDecoder {
 public:
  int Create(int, int, int, int) override { return 0; }
  int Close() override { return 0; }
  int Decode(unsigned char*, unsigned int, tagVideoDecodeOutputInfo* out) override {
    ++decodes;
    out->Clear();
    if (silent > 0) {
      --silent;
      return -1;
    }
    y.assign(static_cast<size_t>(stride) * height, static_cast<unsigned char>(decodes));
    uv.assign(static_cast<size_t>(stride / 2) * ((height + 1) / 2), 128);
    out->pData = out->pY = y.data();
    out->pU = out->pV = uv.data();
    out->nWidth = width;
    out->nHeight = height;
    out->nYStride = stride;
    out->nUStride = out->nVStride = stride / 2;
    out->nDataSize = static_cast<unsigned>(width * height * 3 / 2);
    last = *out;
    return 0;
  }
  int DecodeOnce(unsigned char* d, unsigned int n, tagVideoDecodeOutputInfo* out) override { return Decode(d, n, out); }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override {
    *out = last;
    return last.pData ? 0 : -1;
  }
  int width = 64, height = 48, stride = 80, silent = 0, decodes = 0;
  std::vector<unsigned char> y, uv;
  tagVideoDecodeOutputInfo last;
};

// Records the size and first luma byte of each drawn picture.
class CountingRender : public CVideoRenderBase {
 public:
  struct Drawn {
    int width, height;
    unsigned char first;
  };
  explicit CountingRender(std::vector<Drawn>* log) : log_(log) {}
  int Init(HWND, int w, int h) override {
    m_nWidth = w;
    m_nHeight = h;
    return 0;
  }
  int UnInit() override { return 0; }
  int Draw(tagVideoDecodeOutputInfo* info) override {
    if (info->nWidth != m_nWidth || info->nHeight != m_nHeight) return -1;
    log_->push_back({info->nWidth, info->nHeight, info->pY[0]});
    return 0;
  }
  int Redraw() override { return 0; }

 private:
  std::vector<Drawn>* log_;
};

// The device with the scripted decoder and counting renderers; the draw timer
// is a flag, ticks are called by the test.
class BenchDevice : public CameraDeviceImpl_Windows {
 public:
  BenchDevice() {
    mStream->playing = true;
    SetVideoWindow_Impl(1);
  }
  // The fake timer id must not reach the real timer kill.
  ~BenchDevice() override { mLiveVideo->SetDrawTimerId(0); }
  VideoDecoder* CreateVideoDecoder(unsigned long, CSize) override {
    decoder = new ScriptedDecoder();
    return decoder;
  }
  CVideoRenderBase* CreateVideoRender(CSize size) override {
    if (mVideoWnd == 0) return nullptr;
    ++renders_made;
    auto* r = new CountingRender(&drawn);
    r->Init(mVideoWnd, size.cx, size.cy);
    return r;
  }
  unsigned CreateTimer(unsigned period) override {
    timer_period = period;
    mLiveVideo->SetDrawTimerId(1);
    return 1;
  }
  void DestroyTimer() override { mLiveVideo->SetDrawTimerId(0); }

  // One H.264 frame of the given NAL type through the decode step, with the
  // decoder and renderer made as the first frame makes them.
  int Frame(int nalType) {
      // first_mb 0 and an I slice (0x88) or a P slice (0xC0).
    unsigned char f[8] = {0, 0, 0, 1, static_cast<unsigned char>(0x60 | nalType),
                          static_cast<unsigned char>(nalType == 5 ? 0x88 : 0xC0), 0x80, 0};
    if (mLiveVideo->Decoder() == nullptr) mLiveVideo->SetDecoder(CreateVideoDecoder(96, CSize(64, 48)));
    if (mLiveVideo->Render() == nullptr) mLiveVideo->SetRender(CreateVideoRender(CSize(64, 48)));
    return DecodeRender(f, sizeof f, 96, 0, 0);
  }
  void Tick() { mLiveVideo->OnTimerDraw(); }
  // A whole frame through the per-frame work, without a client.
  int Helper(int nalType) {
    unsigned char f[8] = {0, 0, 0, 1, static_cast<unsigned char>(0x60 | nalType), 0x88, 0x80, 0};
    return OnRtspVideoFrameHelper(nullptr, 96, f, sizeof f, 0, nullptr);
  }
  void SetSize(int w, int h) { mStream->videoSize = CSize(w, h); }
  void OnRecordVideoFrame(unsigned long, unsigned char*, int, unsigned long, bool) override { ++recorded; }
  int recorded = 0;
  size_t Ready() { return mLiveVideo->ReadyImages(); }
  size_t Free() { return mLiveVideo->FreeImageCount(); }
  int FailCount() { return mStream->decodeFailCount; }
  void SetPlaying(bool p) { mStream->playing = p; }
  int SwitchWindow(long hwnd) { return SetVideoWindow_Impl(hwnd); }
  bool HasRender() { return mLiveVideo->Render() != nullptr; }
  bool HasOldRender() { return mLiveVideo->OldRender() != nullptr; }
  int Redraw() { return RedrawVideo_Impl(); }
  bool WaitsForKeyFrame() { return !mStream->keyFrameReceived; }

  ScriptedDecoder* decoder = nullptr;
  std::vector<CountingRender::Drawn> drawn;
  int renders_made = 0;
  unsigned timer_period = 0;
};

constexpr int kIdr = 5;
constexpr int kSlice = 1;

TEST(CameraDeviceLiveDecode, KeyFrameFirstThenDirectDrawingOfEveryPicture) {
  BenchDevice dev;
  EXPECT_EQ(dev.Frame(kSlice), -1);
  EXPECT_EQ(dev.decoder->decodes, 0);  // dropped before the decoder
  EXPECT_EQ(dev.Frame(kIdr), 0);
  EXPECT_EQ(dev.Frame(kSlice), 0);
  ASSERT_EQ(dev.drawn.size(), 2u);
  EXPECT_EQ(dev.drawn[0].width, 64);
  EXPECT_EQ(dev.Ready() + dev.Free(), 0u);

  // Not playing: decoded, not drawn.
  dev.SetPlaying(false);
  EXPECT_EQ(dev.Frame(kSlice), 0);
  EXPECT_EQ(dev.decoder->decodes, 3);
  EXPECT_EQ(dev.drawn.size(), 2u);
}

TEST(CameraDeviceLiveDecode, FramesBeforeTheSizeIsKnownAreDroppedEntirely) {
  BenchDevice dev;
  VideoRecorder video;
  dev.SetCameraDeviceVideoCB(&video);
  EXPECT_EQ(dev.Helper(kIdr), 0);
  EXPECT_EQ(video.frames(), 0);
  EXPECT_EQ(dev.recorded, 0);
  EXPECT_EQ(dev.decoder, nullptr);
  dev.SetSize(64, 48);
  dev.Helper(kIdr);
  EXPECT_EQ(video.frames(), 1);
  EXPECT_EQ(dev.recorded, 1);
  ASSERT_NE(dev.decoder, nullptr);
  EXPECT_EQ(dev.drawn.size(), 1u);
}

TEST(CameraDeviceLiveDecode, PacedDrawingStartsAtTheCountAndCatchesUp) {
  BenchDevice dev;
  dev.SetImageBufferCount(3);
  ASSERT_EQ(dev.Frame(kIdr), 0);
  EXPECT_EQ(dev.timer_period, CameraDeviceImpl::kDefaultDrawPeriodMs);  // no stream rate without a client
  EXPECT_EQ(dev.Ready() + dev.Free(), 5u);                               // count + 2 buffers
  dev.Frame(kSlice);
  dev.Tick();
  EXPECT_TRUE(dev.drawn.empty());  // waits for three pictures
  dev.Frame(kSlice);
  dev.Tick();
  ASSERT_EQ(dev.drawn.size(), 1u);
  EXPECT_EQ(dev.drawn[0].first, 1);  // oldest first
  EXPECT_EQ(dev.Ready(), 2u);
  dev.Tick();
  dev.Tick();
  dev.Tick();  // never waits again, an empty queue draws nothing
  EXPECT_EQ(dev.drawn.size(), 3u);
  for (int i = 0; i < 5; ++i) dev.Frame(kSlice);
  EXPECT_EQ(dev.Ready(), 5u);
  dev.Tick();  // one, then down to three
  EXPECT_EQ(dev.drawn.size(), 5u);
  EXPECT_EQ(dev.Ready(), 3u);

  // Back to direct drawing: the queues and the timer go.
  dev.SetImageBufferCount(0);
  dev.Frame(kSlice);
  EXPECT_EQ(dev.Ready() + dev.Free(), 0u);
  EXPECT_EQ(dev.drawn.size(), 6u);
}

TEST(CameraDeviceLiveDecode, CountAboveTheQueueIsClampedAndAFullQueueDrains) {
  BenchDevice dev;
  dev.SetImageBufferCount(20);
  dev.Frame(kIdr);
  EXPECT_EQ(dev.Ready(), 1u);  // queued, not refused
  EXPECT_EQ(dev.Ready() + dev.Free(), 15u);
  for (int i = 0; i < 15; ++i) dev.Frame(kSlice);
  // At 15 ready pictures the oldest is drawn at once.
  EXPECT_EQ(dev.drawn.size(), 1u);
  EXPECT_EQ(dev.Ready(), 15u);
  dev.Tick();
  EXPECT_EQ(dev.drawn.size(), 2u);
}

TEST(CameraDeviceLiveDecode, QueuedPicturesKeepTheirOwnGeometryAcrossASizeChange) {
  BenchDevice dev;
  dev.SetImageBufferCount(2);
  dev.Frame(kIdr);
  dev.Frame(kSlice);
  dev.decoder->width = 160;
  dev.decoder->height = 90;
  dev.decoder->stride = 192;
  dev.Frame(kSlice);  // the small pictures and their buffers are dropped
  dev.Frame(kSlice);
  EXPECT_EQ(dev.Ready() + dev.Free(), 4u);
  dev.Tick();
  ASSERT_EQ(dev.drawn.size(), 1u);
  EXPECT_EQ(dev.drawn[0].width, 160);
  EXPECT_EQ(dev.drawn[0].height, 90);
  EXPECT_EQ(dev.drawn[0].first, 3);
  EXPECT_EQ(dev.renders_made, 2);  // made again for the new size
}

TEST(CameraDeviceLiveDecode, PipelineFillOfAFrameThreadedDecoderIsNoFailure) {
  BenchDevice dev;
  dev.Frame(kIdr);
  dev.decoder->silent = CameraDeviceImpl::kDecoderPipelineFrames;
  for (int i = 0; i < CameraDeviceImpl::kDecoderPipelineFrames; ++i) dev.Frame(kSlice);
  EXPECT_EQ(dev.FailCount(), 0);
  dev.Frame(kSlice);  // a picture again
  dev.decoder->silent = 100;
  for (int i = 0; i < CameraDeviceImpl::kDecoderPipelineFrames + 6; ++i) dev.Frame(kSlice);
  EXPECT_EQ(dev.FailCount(), 6);  // a real stall counts
  dev.decoder->silent = 0;
  dev.Frame(kSlice);
  EXPECT_EQ(dev.FailCount(), 0);
}

TEST(CameraDeviceLiveDecode, WindowSwitchKeepsTheOldRendererUntilANewOneExists) {
  BenchDevice dev;
  dev.Frame(kIdr);
  ASSERT_TRUE(dev.HasRender());
  dev.SwitchWindow(2);
  EXPECT_FALSE(dev.HasRender());
  EXPECT_TRUE(dev.HasOldRender());
  EXPECT_TRUE(dev.WaitsForKeyFrame());
  EXPECT_EQ(dev.Redraw(), 0);  // the old renderer draws the last picture
  EXPECT_EQ(dev.drawn.size(), 2u);
  dev.SwitchWindow(3);  // twice before a frame: still the first window's renderer
  EXPECT_TRUE(dev.HasOldRender());
  dev.SwitchWindow(0);  // no window: no renderer is made
  EXPECT_EQ(dev.renders_made, 1);
}

// ---------------------------------------------------------------- the whole path on the fake camera


avtest::DiskAudio g_audio;

// Keeps the size of each picture presented to the window.
class SizeSink : public platform::IFrameSink {
 public:
  bool Present(const platform::FrameBGRA& f) override {
    std::lock_guard<std::mutex> lock(mu_);
    sizes_.emplace_back(f.width, f.height);
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu_);
    return sizes_.size();
  }
  std::pair<int, int> Last() {
    std::lock_guard<std::mutex> lock(mu_);
    return sizes_.empty() ? std::pair<int, int>() : sizes_.back();
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<int, int>> sizes_;
};

class LiveDevice : public CameraDeviceImpl_Windows {
 public:
  std::atomic<int> recorded_video{0}, recorded_audio{0}, video_frames{0}, rtsp_frames{0};
  std::atomic<int> audio_handled{0};  // sound packets the device thread is done with
  std::atomic<bool> recording{false};
  std::vector<std::string> first_nals;  // device thread; read after stop
  bool IsRecording() override { return recording.load(); }
  // The device thread calls the overrides below: stop it before they go.
  ~LiveDevice() override {
    if (IsRunning()) StopConnect();
  }

 protected:
  void OnRecordVideoFrame(unsigned long, unsigned char*, int, unsigned long, bool) override { ++recorded_video; }
  void OnRecordAudioFrame(unsigned long, unsigned char*, int, unsigned long) override { ++recorded_audio; }
  int OnRtspVideoFrame(IRtspClientHandler* c, unsigned long codec, unsigned char* d, int len, unsigned long ts,
                       tagRTPExtension* ext) override {
    ++rtsp_frames;
    return CameraDeviceImpl_Windows::OnRtspVideoFrame(c, codec, d, len, ts, ext);
  }
  int OnRtspVideoFrameHelper(IRtspClientHandler* c, unsigned long codec, unsigned char* d, int len, unsigned long ts,
                             tagRTPExtension* ext) override {
    if (first_nals.size() < 4 && len > 4) first_nals.emplace_back(reinterpret_cast<char*>(d), static_cast<size_t>(len));
    ++video_frames;
    return CameraDeviceImpl_Windows::OnRtspVideoFrameHelper(c, codec, d, len, ts, ext);
  }
  int OnRtspAudioFrame(IRtspClientHandler* c, unsigned long payloadType, unsigned char* d, int len,
                       unsigned long ts) override {
    const int r = CameraDeviceImpl_Windows::OnRtspAudioFrame(c, payloadType, d, len, ts);
    ++audio_handled;
    return r;
  }
};

std::string B64(const mf::Bytes& b) {
  return vyrtest::OracleBase64Encode(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// The NAL units of an access unit, without their start codes.
std::vector<mf::Bytes> Nals(const mf::Bytes& au) {
  std::vector<mf::Bytes> out;
  size_t i = 0;
  std::vector<size_t> starts;
  for (; i + 4 <= au.size(); ++i) {
    if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 0 && au[i + 3] == 1) starts.push_back(i + 4);
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 4 : au.size();
    out.emplace_back(au.begin() + static_cast<long>(starts[k]), au.begin() + static_cast<long>(end));
  }
  return out;
}

class CameraDeviceLivePath : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!mf::HaveFfmpeg()) return;
    dir_ = mf::MakeTempDir("live-clip");
    std::string clip = dir_ + "/c.h264";
    if (!mf::MakeClip({"libx264", 320, 240, 30, 30}, clip)) return;
    for (const auto& au : mf::SplitAccessUnits(mf::ReadFile(clip), false)) units_.push_back(Nals(au));
  }
  static void TearDownTestSuite() { mf::RemoveTree(dir_); }

  void SetUp() override {
    devtest::JumpClock::Install();
    ASSERT_FALSE(units_.empty()) << "no ffmpeg with libx264 (scripts/bootstrap installs it)";
    hwnd_ = platform::CreateWindowHandle("live", platform::Rect{0, 0, 324, 244});
    platform::AttachFrameSink(hwnd_, &sink_);
  }
  void TearDown() override {
    if (hwnd_ != 0) platform::DestroyWindowHandle(hwnd_);
  }

  // SPS and PPS of the clip as the description's parameter-set text.
  std::string ParamSets() {
    mf::Bytes sps, pps;
    for (const auto& n : units_[0]) {
      if ((n[0] & 0x1F) == 7) sps = n;
      if ((n[0] & 0x1F) == 8) pps = n;
    }
    return B64(sps) + "," + B64(pps);
  }
  // Pushes access unit i; without the parameter sets when `strip` is set.
  static void Push(fakecam::FakeCamera& cam, size_t i, bool strip) {
    std::vector<mf::Bytes> nals;
    for (const auto& n : units_[i % units_.size()]) {
      int t = n[0] & 0x1F;
      if (strip && (t == 7 || t == 8 || t == 6)) continue;
      nals.push_back(n);
    }
    for (size_t k = 0; k < nals.size(); ++k) {
      cam.PushRtp(0, 96, k + 1 == nals.size(), static_cast<uint32_t>(3600 * i),
                  std::string(nals[k].begin(), nals[k].end()));
    }
  }
  static std::string Sdp(const std::string& videoExtra) {
    return "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Fake\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=framerate:25\r\n" +
           videoExtra +
           "a=control:trackID=0\r\n"
           "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=1\r\n";
  }
  void Start(LiveDevice& dev, fakecam::FakeCamera& cam, EventRecorder& events) {
    dev.SetCameraDeviceCB(&events);
    dev.SetVideoWindow(static_cast<long>(hwnd_));
    ASSERT_EQ(dev.StartConnect(cam.address().c_str(), cam.port(), "admin", "pw"), 0);
    ASSERT_TRUE(events.WaitFor("status=deviceStatus_Connected\r\n", 5000));
    ASSERT_TRUE(cam.WaitForRequest("PLAY", 3000));
    ASSERT_TRUE(WaitUntil([&] { return dev.GetStreamStatus() == streamStatus_Playing; }, 2000));
  }

  static inline std::string dir_;
  static inline std::vector<std::vector<mf::Bytes>> units_;
  SizeSink sink_;
  HWND hwnd_ = 0;
};

TEST_F(CameraDeviceLivePath, ParameterSetsAreFedOnceBeforeTheFirstIdrAndPicturesReachTheWindow) {
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp("a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + ParamSets() + "\r\n"));
  VideoRecorder video;
  devtest::AudioRecorder audio;
  EventRecorder events;
  LiveDevice dev;
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetCameraDeviceAudioCB(&audio);
  Start(dev, cam, events);
  const size_t n = units_.size();
  for (size_t i = 0; i < n; ++i) Push(cam, i, true);
  ASSERT_TRUE(video.WaitFrames(static_cast<int>(n) + 2, 3000));
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() >= n - 2; }, 3000)) << sink_.Count();
  EXPECT_EQ(sink_.Last(), std::make_pair(320, 240));
  EXPECT_EQ(video.width(), 320);
  // A sound packet behind the pictures: once it is handed out, every picture
  // before it on the connection has been handled.
  cam.PushRtp(2, 0, true, 0, std::string(160, '\x7f'));
  ASSERT_TRUE(WaitUntil([&] { return audio.frames() >= 1; }, 3000));
  EXPECT_EQ(dev.recorded_video.load(), static_cast<int>(n) + 2);
  EXPECT_EQ(video.frames(), static_cast<int>(n) + 2);  // once per connection
  dev.StopConnect();
  ASSERT_GE(dev.first_nals.size(), 3u);
  EXPECT_EQ(dev.first_nals[0][4] & 0x1F, 7);
  EXPECT_EQ(dev.first_nals[1][4] & 0x1F, 8);
  EXPECT_EQ(dev.first_nals[2][4] & 0x1F, 5);
}

TEST_F(CameraDeviceLivePath, StreamWithItsOwnParameterSetsGetsNoneFedAndPacedDrawingPresents) {
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp("a=framesize:96 320-240\r\na=fmtp:96 sprop-parameter-sets=" + ParamSets() + "\r\n"));
  VideoRecorder video;
  EventRecorder events;
  LiveDevice dev;
  dev.SetCameraDeviceVideoCB(&video);
  dev.SetImageBufferCount(2);
  Start(dev, cam, events);
  // At the drawing's pace: the queue absorbs only count + 2 pictures, so the
  // camera sends the next one once at most three are waiting to be drawn.
  const size_t n = units_.size();
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return sink_.Count() + 3 >= i; }, 5000)) << i;
    Push(cam, i, false);
  }
  ASSERT_TRUE(video.WaitFrames(static_cast<int>(n), 3000));
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() >= n - 3; }, 3000)) << sink_.Count();
  EXPECT_EQ(video.frames(), dev.rtsp_frames.load());  // nothing fed in between
  EXPECT_EQ(sink_.Last(), std::make_pair(320, 240));
  dev.CloseVideo();  // from the host's thread while the device may decode
  const int before = video.frames();
  Push(cam, 0, false);
  ASSERT_TRUE(video.WaitFrames(before + 1, 3000));
  dev.StopConnect();
  EXPECT_EQ(platform::ActiveMmTimerCount(), 0);
}

// The real decoder behind a log of what it is given: whether each unit holds
// a slice, and whether it gave a picture.
class UnitLogDecoder : public VideoDecoder {
 public:
  struct Unit {
    bool hasSlice;
    bool picture;
    int firstNal;
  };
  UnitLogDecoder(VideoDecoder* real, unsigned long codec, std::mutex* mu, std::vector<Unit>* log)
      : real_(real), codec_(codec), mu_(mu), log_(log) {}
  ~UnitLogDecoder() override { real_->Close(); }
  int Create(int w, int h, int codec, int mt) override { return real_->Create(w, h, codec, mt); }
  int Close() override { return real_->Close(); }
  int Decode(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override {
    const int r = real_->Decode(data, len, out);
    std::lock_guard<std::mutex> lock(*mu_);
    log_->push_back({AccessUnit::HasSlice(static_cast<int>(codec_), data, static_cast<int>(len)),
                     r == 0 && out->pData != nullptr, len > 4 ? data[4] & 0x1F : -1});
    return r;
  }
  int DecodeOnce(unsigned char* data, unsigned int len, tagVideoDecodeOutputInfo* out) override {
    return Decode(data, len, out);
  }
  int GetLastOutputInfo(tagVideoDecodeOutputInfo* out) override { return real_->GetLastOutputInfo(out); }

 private:
  std::unique_ptr<VideoDecoder> real_;
  unsigned long codec_;
  std::mutex* mu_;
  std::vector<Unit>* log_;
};

class UnitLogDevice : public LiveDevice {
 public:
  std::mutex mu;
  std::vector<UnitLogDecoder::Unit> units;
  std::vector<UnitLogDecoder::Unit> Units() {
    std::lock_guard<std::mutex> lock(mu);
    return units;
  }

 protected:
  VideoDecoder* CreateVideoDecoder(unsigned long codec, CSize size) override {
    VideoDecoder* real = LiveDevice::CreateVideoDecoder(codec, size);
    return real != nullptr ? new UnitLogDecoder(real, codec, &mu, &units) : nullptr;
  }
};

// A camera that sends its parameter sets (and SEI) as a unit of their own,
// with their own time stamp and the marker bit: they cannot make a picture,
// so they reach the decoder only in front of the slices that follow, and
// nothing is said about them on the host's standard error.
TEST_F(CameraDeviceLivePath, ParameterSetsSentAloneReachTheDecoderWithTheNextPicture) {
  StderrCapture stderrText;
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp("a=framesize:96 320-240\r\n"));
  EventRecorder events;
  UnitLogDevice dev;
  Start(dev, cam, events);
  const size_t n = units_.size();
  int alone = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t stamp = static_cast<uint32_t>(3600 * (i + 1));
    std::vector<mf::Bytes> sets, rest;
    for (const auto& nal : units_[i]) {
      const int t = nal[0] & 0x1F;
      (t == 6 || t == 7 || t == 8 ? sets : rest).push_back(nal);
    }
    for (size_t k = 0; k < sets.size(); ++k) {
      cam.PushRtp(0, 96, k + 1 == sets.size(), stamp - 1, std::string(sets[k].begin(), sets[k].end()));
    }
    alone += sets.empty() ? 0 : 1;
    for (size_t k = 0; k < rest.size(); ++k) {
      cam.PushRtp(0, 96, k + 1 == rest.size(), stamp, std::string(rest[k].begin(), rest[k].end()));
    }
  }
  ASSERT_GT(alone, 0) << "the clip has no parameter sets to send alone";
  ASSERT_TRUE(WaitUntil([&] { return sink_.Count() >= n; }, 5000)) << sink_.Count() << " of " << n;
  dev.StopConnect();
  const auto units = dev.Units();
  ASSERT_EQ(units.size(), n);
  for (size_t i = 0; i < units.size(); ++i) {
    EXPECT_TRUE(units[i].hasSlice) << "unit " << i;
    EXPECT_TRUE(units[i].picture) << "unit " << i;
  }
  EXPECT_EQ(units[0].firstNal, 7);  // the sets open the key picture
  EXPECT_EQ(stderrText.Stop(), "");
}

TEST_F(CameraDeviceLivePath, AudioIsPlayedOnlyAfterEnablePlayAudio) {
  fakecam::FakeCamera cam;
  cam.SetSdp(Sdp("a=framesize:96 320-240\r\n"));
  devtest::AudioRecorder audio;
  EventRecorder events;
  LiveDevice dev;
  dev.SetCameraDeviceAudioCB(&audio);
  EXPECT_TRUE(dev.IsMute());
  Start(dev, cam, events);
  // A loud mu-law tone: 0x80 and 0x00 are the extremes.
  std::string frame(320, '\0');
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i / 8) % 2 ? 0x80 : 0x00);
  auto pushAudio = [&](int count) {
    for (int i = 0; i < count; ++i) cam.PushRtp(2, 0, true, static_cast<uint32_t>(320 * i), frame);
  };
  const int voices = platform::PlaybackStream::VoicesOn("");
  pushAudio(10);
  ASSERT_TRUE(WaitUntil([&] { return dev.audio_handled.load() >= 10; }, 3000));
  EXPECT_EQ(audio.frames(), 10);
  EXPECT_EQ(audio.payload_type(), 0);
  // Muted: the packets handled opened nothing to play them on.
  EXPECT_EQ(platform::PlaybackStream::VoicesOn(""), voices);
  auto loud = [&] {
    int n = 0;
    std::vector<uint8_t> bytes = audiotest::ReadAll(g_audio.out);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      int16_t s = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
      n += (s > 20000 || s < -20000) ? 1 : 0;
    }
    return n;
  };
  EXPECT_EQ(loud(), 0);  // muted: the renderer plays silence only
  dev.EnablePlayAudio();
  EXPECT_FALSE(dev.IsMute());
  pushAudio(25);
  EXPECT_TRUE(WaitUntil([&] { return loud() > 1000; }, 3000)) << loud();
  // Every packet so far handled first, or a late one would be recorded too.
  ASSERT_TRUE(WaitUntil([&] { return dev.audio_handled.load() >= 35; }, 3000));
  dev.recording = true;
  pushAudio(3);
  EXPECT_TRUE(WaitUntil([&] { return dev.recorded_audio.load() == 3; }, 3000));
  dev.DisablePlayAudio();
  EXPECT_TRUE(dev.IsMute());
  dev.StopConnect();
}

TEST(CameraDeviceFactoryTest, MakesTheBindingAndGetFpsWaitsForTheStream) {
  CameraDevice* dev = CameraDeviceFactory::CreateCameraDevice();
  ASSERT_NE(dev, nullptr);
  EXPECT_NE(dynamic_cast<CameraDeviceImpl_Windows*>(dev), nullptr);
  EXPECT_TRUE(dev->UseCloudRecords());
  EXPECT_EQ(static_cast<CameraDeviceImpl*>(dynamic_cast<CameraDeviceImpl_Windows*>(dev))->GetFps(), -1);
  delete dev;
}

}  // namespace
