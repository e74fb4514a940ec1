// CameraDeviceImpl: the live video and audio path. Frames arrive on the device
// thread; they are decoded there and drawn either at once or, with an image
// buffer count above 0, queued for a periodic drawing timer.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "board.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "mp4base64.h"
#include "platform/mmtimer.h"
#include "rtspclienthandler.h"
#include "shelltool.h"
#include "videodecoder.h"
#include "videorenderbase.h"
#include "audiorender.h"

namespace {

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};

// Parameter-set text: every whole group of four characters gives three bytes
// (fill characters included, so they give trailing zero bytes).
std::vector<unsigned char> DecodeParamSetText(const std::string& text) {
  int len = 0;
  std::unique_ptr<unsigned char[]> bytes(Mp4Base64Decode(text.c_str(), &len, 0));
  if (bytes == nullptr) return {};
  return std::vector<unsigned char>(bytes.get(), bytes.get() + len);
}

}  // namespace

// ---------------------------------------------------------------- public operations

void CameraDeviceImpl::SetImageBufferCount(int count) {
  // More than the queue can hold would never start drawing.
  mImageBufferCount = count > kMaxImageBuffers ? kMaxImageBuffers : count;
}

void CameraDeviceImpl::CloseVideo() {
  DestroyTimer();
  CAutoLock lock(&mRenderLock);
  DeleteDecoderAndRenders();
}

int CameraDeviceImpl::GetFps() {
  CameraStreamStatus status = GetStreamStatus();
  if (status == streamStatus_Playing || status == streamStatus_Paused) return mFps.load();
  return -1;
}

// ---------------------------------------------------------------- video frames

int CameraDeviceImpl::OnRtspVideoFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data, int len,
                                       unsigned long timestamp, tagRTPExtension* ext) {
  if (!IsCurrentClient(client)) return 0;
  // A description without the picture size: the stream's SPS gives it.
  if (mClient->GetBoard().TakeVideoSizeFromSps(static_cast<int>(codec), data, len)) {
    mVideoSize = client->GetVideoSize();
  }
  mLastVideoFrameTick = CShellTool::GetTickCount();
  UpdateKeepAlive();
  if (!mParamSetsInjected && codec == VideoDecoder::kCodecH264 && len > 5 && data != nullptr) {
    int type = data[4] & 0x1F;
    if (type == 5) {
      InjectParamSets(client, codec, timestamp);
      mParamSetsInjected = true;
    } else if (type == 7 || type == 8) {
      mParamSetsInjected = true;
    }
  }
  return OnRtspVideoFrameHelper(client, codec, data, len, timestamp, ext);
}

void CameraDeviceImpl::InjectParamSets(IRtspClientHandler* client, unsigned long codec, unsigned long timestamp) {
  CRtspClientHandler* rtsp = client == mClient ? mClient : nullptr;
  if (rtsp == nullptr) return;
  tagSdpVideoInfo info{};
  rtsp->GetBoard().GetSdpDescription(info);
  std::string text(info.szParamSets);
  if (text.empty()) return;
  size_t comma = text.find(',');
  std::vector<unsigned char> sps = DecodeParamSetText(text.substr(0, comma));
  std::vector<unsigned char> pps = comma == std::string::npos ? std::vector<unsigned char>()
                                                                : DecodeParamSetText(text.substr(comma + 1));
  mSpsLen = static_cast<int>(sps.size());
  mPpsLen = static_cast<int>(pps.size());
  if (mSpsLen > 0 && mPpsLen > 0) {
    mSps = sps;
    mPps = pps;
  }
  // The injected sets open the IDR's picture; they never end it.
  mInjectingParamSets = true;
  for (const std::vector<unsigned char>* set : {&mSps, &mPps}) {
    if (set->empty()) continue;
    std::vector<unsigned char> frame(kStartCode, kStartCode + 4);
    frame.insert(frame.end(), set->begin(), set->end());
    OnRtspVideoFrameHelper(client, codec, frame.data(), static_cast<int>(frame.size()), timestamp, nullptr);
  }
  mInjectingParamSets = false;
}

int CameraDeviceImpl::OnRtspVideoFrameHelper(IRtspClientHandler* client, unsigned long codec, unsigned char* data,
                                             int len, unsigned long timestamp, tagRTPExtension* ext) {
  CSize size = GetVideoSize();
  if (size.cx == 0 && size.cy == 0) return 0;
  OnRecordVideoFrame(codec, data, len, timestamp);
  if (ext != nullptr) OnVodProgress(ext);
  if (CameraDeviceVideoCB* cb = mVideoCB.load()) {
    cb->OnVideoData(this, reinterpret_cast<const char*>(data), len, size.cx, size.cy, codec, timestamp);
  }
  if (client != nullptr) size = client->GetVideoSize();
  // The decoder and renderers are looked at under the lock: CloseVideo may
  // delete them on the host's thread.
  bool needRender;
  {
    CAutoLock lock(&mRenderLock);
    if (mVideoDecoder == nullptr) {
      mVideoDecoder.reset(CreateVideoDecoder(codec, size));
      mNoPictureRun = 0;
      // A fresh decoder (also after CloseVideo) can only start at a key frame.
      mKeyFrameReceived = false;
    }
    needRender = mVideoRender == nullptr;
  }
  if (needRender) {
    // The window switch stops the draw timer, so it runs outside the lock.
    if (mPendingVideoWindow.exchange(false)) SetVideoWindow_Impl(mPendingVideoWindowHandle.load());
    CAutoLock lock(&mRenderLock);
    if (mVideoRender == nullptr) mVideoRender.reset(CreateVideoRender(size));
    if (mVideoRender != nullptr && mOldVideoRender != nullptr) {
      mOldVideoRender.reset();
    }
  }
  bool ready;
  {
    CAutoLock lock(&mRenderLock);
    ready = mVideoDecoder != nullptr && mVideoRender != nullptr;
  }
  if (!ready || !mEnableDecodeRender.load()) {
    mPicture.Clear();
    return 0;
  }
  if (codec == VideoDecoder::kCodecH264 || codec == VideoDecoder::kCodecH265) {
    DecodePictureFrame(client, codec, data, len, timestamp, size);
  } else {
    TimedDecodeRender(data, len, codec, size);
  }
  return 0;
}

// The decoder is given whole pictures: an encoder that cuts a picture into
// slices sends several frames for it, and the RTP marker bit marks the last,
// so the picture is decoded as soon as it is complete. A picture whose marker
// was lost ends when a frame of another time stamp arrives. Frames without a
// slice (parameter sets, SEI, delimiters sent on their own, some cameras with
// their own time stamp and marker) cannot make a picture: they are held and
// go to the decoder in front of the next slice.
void CameraDeviceImpl::DecodePictureFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data,
                                          int len, unsigned long timestamp, CSize size) {
  CRtspClientHandler* rtsp = client != nullptr && client == mClient ? mClient : nullptr;
  // Without a marker to go by (no client of ours), each frame is a picture.
  const bool ends = !mInjectingParamSets && (rtsp == nullptr || rtsp->VideoFrameEndsPicture());
  const uint64_t arrival = rtsp != nullptr ? rtsp->VideoFrameArrivalUs() : 0;
  const uint32_t stamp = static_cast<uint32_t>(timestamp);
  if (client != mPictureClient) {
    mPicture.Clear();
    mPictureClient = client;
  }
  if (mPicture.HasSlice() && mPicture.Timestamp() != stamp) {
    TimedDecodeRender(mPicture.Data(), mPicture.Size(), codec, size, mPictureArrivalUs);
    mPicture.Clear();
  }
  // Held frames without a picture of their own never pile up.
  if (!mPicture.HasSlice() && mPicture.Size() > kMaxHeldBytes) mPicture.Clear();
  const int icodec = static_cast<int>(codec);
  if (mPicture.Empty() && ends && AccessUnit::HasSlice(icodec, data, len)) {
    TimedDecodeRender(data, len, codec, size, arrival);  // a picture in one frame: no copy
    return;
  }
  if (mPicture.Empty()) mPictureArrivalUs = arrival;
  if (!mPicture.Append(icodec, data, len, stamp)) {
    mPicture.Clear();
    return;
  }
  if (!ends || !mPicture.HasSlice()) return;
  TimedDecodeRender(mPicture.Data(), mPicture.Size(), codec, size, mPictureArrivalUs);
  mPicture.Clear();
}

void CameraDeviceImpl::TimedDecodeRender(unsigned char* data, int len, unsigned long codec, CSize size,
                                         uint64_t arrivalUs) {
  uint64_t start = CShellTool::GetTickCount64();
  mDecodeArrivalUs = arrivalUs;
  DecodeRender(data, len, codec, size.cx, size.cy);
  mDecodeArrivalUs = 0;
  uint64_t took = CShellTool::GetTickCount64() - start;
  if (took >= kSlowDecodeMs) {
    CDT_TRACE(3)("this=0x%" PRIxPTR ",decode & render is very slow,tick=%d", reinterpret_cast<uintptr_t>(this),
                 static_cast<int>(took));
  }
}

CSize CameraDeviceImpl::GetVideoSize() {
  if (mVideoSize.cx != 0 || mVideoSize.cy != 0) return mVideoSize;
  if (IRtspClientHandler* client = GetClient()) mVideoSize = client->GetVideoSize();
  return mVideoSize;
}

int CameraDeviceImpl::DecodeRender(unsigned char* data, int len, unsigned long payloadType, long /*width*/,
                                   long /*height*/) {
  ++mDecodeCount;
  // Behind the stream: nothing is decoded up to the next picture that decodes
  // on its own, so the thread catches up instead of building a backlog.
  if (mSkipToKeyPicture) {
    if (!CDecodeBacklog::IsKeyPicture(data, len, payloadType)) return -1;
    mSkipToKeyPicture = false;
  }
  if ((payloadType == VideoDecoder::kCodecH264 || payloadType == VideoDecoder::kCodecH265) && !mKeyFrameReceived) {
    if (len <= 4) return -1;
    // A whole picture may hold its key slice behind a delimiter or SEI.
    mKeyFrameReceived = AccessUnit::HasKeyFrame(static_cast<int>(payloadType), data, len);
    if (!mKeyFrameReceived) return -1;
    mFirstKeyFrameIndex = mDecodeCount;
  }
  // The draw timer is stopped outside the lock: its tick takes the lock.
  if (mImageBufferCount.load() <= 0 && mDrawTimerId.load() != 0) DestroyTimer();
  // The client's rate is read before the render lock: the client calls into
  // this device (window switch) with its own lock held.
  int fps = 0;
  if (mImageBufferCount.load() > 0 && mDrawTimerId.load() == 0) {
    IRtspClientHandler* client = GetClient();
    fps = client != nullptr ? client->GetFps() : 0;
  }

  // Decoding and drawing hold the lock: CloseVideo may delete the decoder and
  // the renderers on the host's thread meanwhile.
  CAutoLock lock(&mRenderLock);
  if (mVideoDecoder == nullptr) return -1;
  tagVideoDecodeOutputInfo info;
  info.Clear();
  int r = mVideoDecoder->Decode(data, static_cast<unsigned>(len), &info);
  if (r != 0 || info.pData == nullptr) {
    // A frame-threaded decoder gives no picture for its first frames; only a
    // run longer than its pipeline is a failure.
    if (++mNoPictureRun > kDecoderPipelineFrames) ++mDecodeFailCount;
    return r;
  }
  mNoPictureRun = 0;
  mDecodeFailReconnected = false;
  mUndecodableReported = false;
  if (mVideoRender == nullptr) return 0;
  mDecodeFailCount = 0;
  if (!mPlaying) return 0;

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
    mVideoRender.reset(CreateVideoRender(CSize(info.nWidth, info.nHeight)));
  }
  if (mVideoRender != nullptr) mVideoRender->Draw(&info);
  return 0;
}

// Called with mRenderLock held.
void CameraDeviceImpl::QueuePicture(const tagVideoDecodeOutputInfo& info, int count, int fps) {
  if (mDrawTimerId.load() == 0) {
    if (CreateTimer(fps > 0 ? 1000u / static_cast<unsigned>(fps) : kDefaultDrawPeriodMs) == 0) {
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
void CameraDeviceImpl::FreeImages() {
  mReadyImages.clear();
  mFreeImages.clear();
}

// ---------------------------------------------------------------- paced drawing

void CameraDeviceImpl::OnTimerDraw() {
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
void CameraDeviceImpl::DrawYuvImage(ImageBuffer& image) {
  if (mVideoRender == nullptr || !image.data) return;
  tagVideoDecodeOutputInfo info;
  image.Describe(&info);
  for (int attempt = 0; attempt < 2 && mVideoRender != nullptr; ++attempt) {
    if (mVideoRender->GetWidth() != image.width || mVideoRender->GetHeight() != image.height) {
      mVideoRender.reset();
      mVideoRender.reset(CreateVideoRender(CSize(image.width, image.height)));
      if (mVideoRender == nullptr) return;
    }
    if (mVideoRender->Draw(&info) != -1) return;
  }
}

unsigned CameraDeviceImpl::CreateTimer(unsigned period) {
  platform::timeBeginPeriod(1);
  uint32_t id = platform::timeSetEvent(period, 1, &CameraDeviceImpl::TimerHandler, reinterpret_cast<uintptr_t>(this),
                                       platform::TIME_PERIODIC);
  if (id == 0) platform::timeEndPeriod(1);
  mDrawTimerId = id;
  return id;
}

void CameraDeviceImpl::DestroyTimer() {
  // Not with mRenderLock held: the kill waits for a running tick, which takes it.
  unsigned id = mDrawTimerId.exchange(0);
  if (id == 0) return;
  platform::timeKillEvent(id);
  platform::timeEndPeriod(1);
}

void CameraDeviceImpl::TimerHandler(uint32_t /*id*/, uint32_t /*msg*/, uintptr_t user, uintptr_t, uintptr_t) {
  if (user != 0) reinterpret_cast<CameraDeviceImpl*>(user)->OnTimerDraw();
}

// ---------------------------------------------------------------- redraw, decode switch, teardown

int CameraDeviceImpl::RedrawVideo_Impl() {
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

int CameraDeviceImpl::EnableDecodeRender_Impl(bool enable) {
  mEnableDecodeRender = enable;
  if (enable) mKeyFrameReceived = false;
  CDT_TRACE(3)("this=0x%" PRIxPTR ",mEnableDecodeRender=%d", reinterpret_cast<uintptr_t>(this), enable ? 1 : 0);
  return -1;
}

// Called with mRenderLock held (or with no other thread left).
void CameraDeviceImpl::DeleteDecoderAndRenders() {
  if (mVideoRender != nullptr) {
    mVideoRender.reset();
  }
  if (mOldVideoRender != nullptr) {
    mOldVideoRender.reset();
  }
  if (mVideoDecoder != nullptr) {
    mVideoDecoder.reset();
  }
  FreeImages();
}

void CameraDeviceImpl::ReleaseLiveMedia() {
  DestroyTimer();
  {
    CAutoLock lock(&mRenderLock);
    DeleteDecoderAndRenders();
  }
  mLiveAudio->Release();
}

CameraDeviceImpl::LiveMediaOwner::~LiveMediaOwner() {
  self->ReleaseLiveMedia();
  self->mLiveAudio->DropRender();
}

// ---------------------------------------------------------------- audio

void CameraDeviceImpl::OnAudioRenderWanted(bool wanted) {
  if (wanted) {
    if (!mLiveAudio->HasRender()) mLiveAudio->SetRender(CreateAudioRender());
  } else {
    mLiveAudio->DropRender();
  }
}

int CameraDeviceImpl::OnRtspAudioFrame(IRtspClientHandler* client, unsigned long payloadType, unsigned char* data,
                                       int len, unsigned long timestamp) {
  if (!IsCurrentClient(client)) return 0;
  if (IsRecording()) OnRecordAudioFrame(payloadType, data, len, timestamp);
  if (!mPlaying) return 0;
  if (CameraDeviceAudioCB* cb = mAudioCB.load()) cb->OnAudioData(this, payloadType, data, len, timestamp);
  // A-law unless the description says mu-law; read once, for the decoder.
  int law = 1;
  if (mLiveAudio->NeedsLaw() && mClient != nullptr) {
    CAutoLock lock(&mClient->GetBoard());
    law = strcmp(mClient->GetBoard().GetAudioInfo()->szCodec, "PCMU") == 0 ? 0 : 1;
  }
  mLiveAudio->OnFrame(data, len, law, mMute.load());
  return 0;
}

int CameraDeviceImpl::SetMute_Impl(bool mute) {
  mMute = mute;
  mLiveAudio->SetMute(mute);
  return 0;
}

void CameraDeviceImpl::OnVodProgress(tagRTPExtension* ext) { UpdateVodProgress(GetClient(), ext); }
