#pragma once
// CameraLiveVideo: the pictures of a camera device's live stream, apart from
// the device. It gathers the frames of a picture, decodes whole pictures and
// draws them either at once or, with an image buffer count above 0, queues
// them for a periodic drawing timer. The decoder, renderers and timer are
// made through its host (the device's hooks).
//
// Threads: frames arrive on the device thread; the draw timer ticks on its
// own thread and the host may close the video on its thread, so the decoder's
// life, the renderers, the queues and the wait flag are under RenderLock().
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "StrivoExport.h"
#include "accessunit.h"
#include "autolock.h"
#include "geometry.h"
#include "queuedpicture.h"
#include "videodecoder.h"
#include "videorenderbase.h"

struct tagVideoDecodeOutputInfo;

class STRIVO_API CameraLiveVideo {
 public:
  static constexpr int kMaxImageBuffers = 15;
  static constexpr unsigned kDefaultDrawPeriodMs = 40;
  // Units a frame-threaded decoder may take before its first picture.
  static constexpr int kDecoderPipelineFrames = 16;
  // Frames without a slice held for the next picture, at most.
  static constexpr int kMaxHeldBytes = 64 * 1024;

  using ImageBuffer = QueuedPicture;

  class Host {
   public:
    virtual ~Host() = default;
    virtual VideoDecoder* MakeVideoDecoder(unsigned long codec, CSize size) = 0;
    virtual CVideoRenderBase* MakeVideoRender(CSize size) = 0;
    // The periodic drawing timer (its ticks call OnTimerDraw); 0 on failure.
    virtual unsigned StartDrawTimer(unsigned period) = 0;
    // Decodes and draws one whole picture.
    virtual void DecodePicture(unsigned char* data, int len, unsigned long codec, CSize size,
                               uint64_t arrivalUs) = 0;
  };

  // What DecodeAndDraw made of a picture.
  enum class Decoded {
    kNothing,  // no decoder, or no picture yet
    kFailed,   // no picture for longer than the decoder's pipeline
    kUndrawn,  // a picture, but no renderer
    kPicture,  // a picture, drawn or queued (or held while not playing)
  };

  explicit CameraLiveVideo(Host& host) : mHost(host) {}
  CameraLiveVideo(const CameraLiveVideo&) = delete;
  CameraLiveVideo& operator=(const CameraLiveVideo&) = delete;
  // The owner stops the timer first (StopTimer, or its own hook).
  ~CameraLiveVideo() = default;

  // ---- decoder and renderers (each call takes the lock)
  // Makes the decoder when there is none; true when one was made.
  bool MakeDecoderIfNone(unsigned long codec, CSize size);
  bool HasRender();
  // Makes the renderer when there is none; once one exists, the old window's
  // renderer goes.
  void MakeRenderIfNone(CSize size);
  bool IsReady();
  // The window changes: the first renderer keeps its window's last picture
  // until a new one draws; later ones go at once.
  void SetRenderAside();
  // Draws the last decoded picture again (the set-aside renderer first).
  int Redraw();
  void DeleteDecoderAndRenders();

  // With the lock held.
  CCriticalSectionEx& RenderLock() { return mRenderLock; }
  VideoDecoder* Decoder() const { return mVideoDecoder.get(); }
  CVideoRenderBase* Render() const { return mVideoRender.get(); }
  CVideoRenderBase* OldRender() const { return mOldVideoRender.get(); }
  void SetDecoder(VideoDecoder* decoder) { mVideoDecoder.reset(decoder); }
  void SetRender(CVideoRenderBase* render) { mVideoRender.reset(render); }

  // ---- decoding
  // Counts a picture handed to the decode step; its index from 0.
  int CountDecode() { return ++mDecodeCount; }
  void SetFirstKeyFrameIndex(int index) { mFirstKeyFrameIndex = index; }
  // Decodes one picture and draws or queues it (queued when the image buffer
  // count is above 0; fps paces a timer started now). The decoder's result.
  int DecodeAndDraw(unsigned char* data, int len, bool playing, int fps, Decoded* decoded);

  // ---- the frames of one picture (device thread)
  // ends: the frame is a picture's last; arrivalUs: when its first byte left
  // the socket (0: unknown). source tells apart whose frames are gathered.
  void AddPictureFrame(const void* source, unsigned long codec, unsigned char* data, int len,
                       unsigned long timestamp, CSize size, bool ends, uint64_t arrivalUs);
  void ClearPicture() { mPicture.Clear(); }
  // While parameter sets are injected they open the picture, never end it.
  bool InjectingParamSets() const { return mInjectingParamSets; }
  void SetInjectingParamSets(bool on) { mInjectingParamSets = on; }
  const std::vector<unsigned char>& Sps() const { return mSps; }
  const std::vector<unsigned char>& Pps() const { return mPps; }
  void SetParamSets(std::vector<unsigned char> sps, std::vector<unsigned char> pps) {
    mSps = std::move(sps);
    mPps = std::move(pps);
  }
  // While a picture is decoded and drawn: when its first byte left the socket
  // (platform::NowUs; 0 when unknown). Device thread; for latency figures.
  uint64_t DecodeArrivalUs() const { return mDecodeArrivalUs; }
  void SetDecodeArrivalUs(uint64_t us) { mDecodeArrivalUs = us; }

  // ---- paced drawing
  void SetImageBufferCount(int count);
  int ImageBufferCount() const { return mImageBufferCount.load(); }
  // With the lock held.
  void QueuePicture(const tagVideoDecodeOutputInfo& info, int count, int fps);
  void FreeImages();
  size_t ReadyImages() const { return mReadyImages.size(); }
  size_t FreeImageCount() const { return mFreeImages.size(); }
  // One tick of the draw timer.
  void OnTimerDraw();
  // The real timer; never with the lock held (the kill waits for a running
  // tick, which takes it).
  unsigned StartTimer(unsigned period);
  void StopTimer();
  unsigned DrawTimerId() const { return mDrawTimerId.load(); }
  // For a host whose timer is its own.
  void SetDrawTimerId(unsigned id) { mDrawTimerId = id; }

 private:
  void DrawYuvImage(ImageBuffer& image);
  static void TimerHandler(uint32_t id, uint32_t msg, uintptr_t user, uintptr_t dw1, uintptr_t dw2);

  Host& mHost;
  CCriticalSectionEx mRenderLock;
  VideoDecoderPtr mVideoDecoder;
  VideoRenderPtr mVideoRender;
  VideoRenderPtr mOldVideoRender;
  int mDecodeCount = -1;
  int mFirstKeyFrameIndex = -1;
  int mNoPictureRun = 0;
  std::vector<unsigned char> mSps;
  std::vector<unsigned char> mPps;
  // The frames of the picture being received (device thread only).
  AccessUnit mPicture;
  const void* mPictureSource = nullptr;  // whose frames mPicture holds
  uint64_t mPictureArrivalUs = 0;        // when mPicture's first byte left the socket
  uint64_t mDecodeArrivalUs = 0;
  bool mInjectingParamSets = false;
  std::atomic<int> mImageBufferCount{0};
  std::deque<ImageBuffer> mReadyImages;
  std::deque<ImageBuffer> mFreeImages;
  bool mWaitImageFill = true;
  std::atomic<unsigned> mDrawTimerId{0};
};
