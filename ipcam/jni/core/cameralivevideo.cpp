#include "cameralivevideo.h"

#include "debugtrace.h"
#include "platform/mmtimer.h"

// ---------------------------------------------------------------- decoder and renderers

bool CameraLiveVideo::MakeDecoderIfNone(unsigned long codec, CSize size) {
  CAutoLock lock(&mRenderLock);
  if (mVideoDecoder != nullptr) return false;
  mVideoDecoder.reset(mHost.MakeVideoDecoder(codec, size));
  mNoPictureRun = 0;
  return true;
}

bool CameraLiveVideo::HasRender() {
  CAutoLock lock(&mRenderLock);
  return mVideoRender != nullptr;
}

void CameraLiveVideo::MakeRenderIfNone(CSize size) {
  CAutoLock lock(&mRenderLock);
  if (mVideoRender == nullptr) mVideoRender.reset(mHost.MakeVideoRender(size));
  if (mVideoRender != nullptr && mOldVideoRender != nullptr) mOldVideoRender.reset();
}

bool CameraLiveVideo::IsReady() {
  CAutoLock lock(&mRenderLock);
  return mVideoDecoder != nullptr && mVideoRender != nullptr;
}

void CameraLiveVideo::SetRenderAside() {
  CAutoLock lock(&mRenderLock);
  if (mVideoRender == nullptr) return;
  if (mOldVideoRender != nullptr) {
    mVideoRender.reset();
  } else {
    mOldVideoRender = std::move(mVideoRender);
  }
}

int CameraLiveVideo::Redraw() {
  CAutoLock lock(&mRenderLock);
  CVideoRenderBase* render = mOldVideoRender != nullptr ? mOldVideoRender.get() : mVideoRender.get();
  int r = -1;
  if (render != nullptr && mVideoDecoder != nullptr) {
    tagVideoDecodeOutputInfo info;
    r = mVideoDecoder->GetLastOutputInfo(&info);
    if (r == 0 && info.nWidth == render->GetWidth()) r = render->Draw(&info);
    if (r == -1) r = render->Redraw();
  }
  return r;
}

void CameraLiveVideo::DeleteDecoderAndRenders() {
  CAutoLock lock(&mRenderLock);
  mVideoRender.reset();
  mOldVideoRender.reset();
  mVideoDecoder.reset();
  FreeImages();
}

// ---------------------------------------------------------------- decoding

int CameraLiveVideo::DecodeAndDraw(unsigned char* data, int len, bool playing, int fps, Decoded* decoded) {
  *decoded = Decoded::kNothing;
  // Decoding and drawing hold the lock: the host may close the video on its
  // own thread meanwhile.
  CAutoLock lock(&mRenderLock);
  if (mVideoDecoder == nullptr) return -1;
  tagVideoDecodeOutputInfo info;
  info.Clear();
  int r = mVideoDecoder->Decode(data, static_cast<unsigned>(len), &info);
  if (r != 0 || info.pData == nullptr) {
    // A frame-threaded decoder gives no picture for its first frames; only a
    // run longer than its pipeline is a failure.
    if (++mNoPictureRun > kDecoderPipelineFrames) *decoded = Decoded::kFailed;
    return r;
  }
  mNoPictureRun = 0;
  if (mVideoRender == nullptr) {
    *decoded = Decoded::kUndrawn;
    return 0;
  }
  *decoded = Decoded::kPicture;
  if (!playing) return 0;

  int count = mImageBufferCount.load();
  if (count > 0) {
    QueuePicture(info, count, fps);
    return 0;
  }
  FreeImages();
  r = mVideoRender->Draw(&info);
  if (r != -1) return r;
  if (mVideoRender->GetWidth() != info.nWidth || mVideoRender->GetHeight() != info.nHeight) {
    mVideoRender.reset();
    mVideoRender.reset(mHost.MakeVideoRender(CSize(info.nWidth, info.nHeight)));
  }
  if (mVideoRender != nullptr) mVideoRender->Draw(&info);
  return 0;
}

// The decoder is given whole pictures: an encoder that cuts a picture into
// slices sends several frames for it, and the RTP marker bit marks the last,
// so the picture is decoded as soon as it is complete. A picture whose marker
// was lost ends when a frame of another time stamp arrives. Frames without a
// slice (parameter sets, SEI, delimiters sent on their own, some cameras with
// their own time stamp and marker) cannot make a picture: they are held and
// go to the decoder in front of the next slice.
void CameraLiveVideo::AddPictureFrame(const void* source, unsigned long codec, unsigned char* data, int len,
                                      unsigned long timestamp, CSize size, bool ends, uint64_t arrivalUs) {
  const uint32_t stamp = static_cast<uint32_t>(timestamp);
  if (source != mPictureSource) {
    mPicture.Clear();
    mPictureSource = source;
  }
  if (mPicture.HasSlice() && mPicture.Timestamp() != stamp) {
    mHost.DecodePicture(mPicture.Data(), mPicture.Size(), codec, size, mPictureArrivalUs);
    mPicture.Clear();
  }
  // Held frames without a picture of their own never pile up.
  if (!mPicture.HasSlice() && mPicture.Size() > kMaxHeldBytes) mPicture.Clear();
  const int icodec = static_cast<int>(codec);
  if (mPicture.Empty() && ends && AccessUnit::HasSlice(icodec, data, len)) {
    mHost.DecodePicture(data, len, codec, size, arrivalUs);  // a picture in one frame: no copy
    return;
  }
  if (mPicture.Empty()) mPictureArrivalUs = arrivalUs;
  if (!mPicture.Append(icodec, data, len, stamp)) {
    mPicture.Clear();
    return;
  }
  if (!ends || !mPicture.HasSlice()) return;
  mHost.DecodePicture(mPicture.Data(), mPicture.Size(), codec, size, mPictureArrivalUs);
  mPicture.Clear();
}

// ---------------------------------------------------------------- paced drawing

void CameraLiveVideo::SetImageBufferCount(int count) {
  // More than the queue can hold would never start drawing.
  mImageBufferCount = count > kMaxImageBuffers ? kMaxImageBuffers : count;
}

// Called with mRenderLock held.
void CameraLiveVideo::QueuePicture(const tagVideoDecodeOutputInfo& info, int count, int fps) {
  if (mDrawTimerId.load() == 0) {
    if (mHost.StartDrawTimer(fps > 0 ? 1000u / static_cast<unsigned>(fps) : kDefaultDrawPeriodMs) == 0) {
      mImageBufferCount = 0;
      return;
    }
  }
  const size_t bytes = QueuedPicture::BytesFor(info);
  if (bytes == 0) return;
  // A new picture geometry: the queued pictures and their buffers go.
  if (!mFreeImages.empty() || !mReadyImages.empty()) {
    const ImageBuffer& any = mFreeImages.empty() ? mReadyImages.front() : mFreeImages.front();
    if (any.width != info.nWidth || any.height != info.nHeight || any.capacity < bytes) FreeImages();
  }
  if (mFreeImages.empty() && mReadyImages.empty()) {
    int n = count + 2 < kMaxImageBuffers ? count + 2 : kMaxImageBuffers;
    for (int i = 0; i < n; ++i) {
      ImageBuffer buf;
      if (!buf.Reserve(bytes)) continue;
      buf.width = info.nWidth;
      buf.height = info.nHeight;
      mFreeImages.push_back(std::move(buf));
    }
  }
  while (mReadyImages.size() >= static_cast<size_t>(kMaxImageBuffers)) {
    CDT_TRACE(6)("image queue is full");
    DrawYuvImage(mReadyImages.front());
    mFreeImages.push_back(std::move(mReadyImages.front()));
    mReadyImages.pop_front();
  }
  if (mFreeImages.empty() || count > kMaxImageBuffers) return;
  ImageBuffer& buf = mFreeImages.front();
  if (!buf.CopyFrom(info)) return;
  mReadyImages.push_back(std::move(buf));
  mFreeImages.pop_front();
}

// Called with mRenderLock held.
void CameraLiveVideo::FreeImages() {
  mReadyImages.clear();
  mFreeImages.clear();
}

void CameraLiveVideo::OnTimerDraw() {
  CAutoLock lock(&mRenderLock);
  const size_t count = static_cast<size_t>(mImageBufferCount.load() > 0 ? mImageBufferCount.load() : 0);
  if (mWaitImageFill && mReadyImages.size() < count) return;
  mWaitImageFill = false;
  auto drawFirst = [this] {
    DrawYuvImage(mReadyImages.front());
    mFreeImages.push_back(std::move(mReadyImages.front()));
    mReadyImages.pop_front();
  };
  if (!mReadyImages.empty()) drawFirst();
  while (count > 0 && mReadyImages.size() > count) drawFirst();
}

// Draws a queued picture with the geometry it was copied with. Called with
// mRenderLock held.
void CameraLiveVideo::DrawYuvImage(ImageBuffer& image) {
  if (mVideoRender == nullptr || !image.data) return;
  tagVideoDecodeOutputInfo info;
  image.Describe(&info);
  for (int attempt = 0; attempt < 2 && mVideoRender != nullptr; ++attempt) {
    if (mVideoRender->GetWidth() != image.width || mVideoRender->GetHeight() != image.height) {
      mVideoRender.reset();
      mVideoRender.reset(mHost.MakeVideoRender(CSize(image.width, image.height)));
      if (mVideoRender == nullptr) return;
    }
    if (mVideoRender->Draw(&info) != -1) return;
  }
}

unsigned CameraLiveVideo::StartTimer(unsigned period) {
  platform::timeBeginPeriod(1);
  uint32_t id = platform::timeSetEvent(period, 1, &CameraLiveVideo::TimerHandler,
                                       reinterpret_cast<uintptr_t>(this), platform::TIME_PERIODIC);
  if (id == 0) platform::timeEndPeriod(1);
  mDrawTimerId = id;
  return id;
}

void CameraLiveVideo::StopTimer() {
  // Not with mRenderLock held: the kill waits for a running tick, which takes it.
  unsigned id = mDrawTimerId.exchange(0);
  if (id == 0) return;
  platform::timeKillEvent(id);
  platform::timeEndPeriod(1);
}

void CameraLiveVideo::TimerHandler(uint32_t /*id*/, uint32_t /*msg*/, uintptr_t user, uintptr_t, uintptr_t) {
  if (user != 0) reinterpret_cast<CameraLiveVideo*>(user)->OnTimerDraw();
}
