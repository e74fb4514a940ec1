#include "localfileplayerimpl.h"

#include <cinttypes>
#include <cmath>
#include <new>

#include "audiorender.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "devicefunction_ptzcontrol.h"
#include "objectmessagedata_device.h"
#include "shelltool.h"
#include "videodecoder.h"
#include "videorenderbase.h"

namespace {

// The format's sample length field is 24 bits: anything larger is damage.
constexpr int kMaxSampleBytes = 1 << 24;
constexpr double kMinSpeed = 0.03125;
constexpr uint32_t kSlowDecodeMs = 50;
// Older recordings store each unit of a picture as a sample, all with the
// picture's time stamp, and the file stores a duration of 0 as 1.
constexpr int kSameTimeTicks = 1;
constexpr int kMaxSlicesPerPicture = 1024;
// A seek while paused decodes on the timer in slices of about this long, so
// that the host's next seek or Play waits no longer.
constexpr uint64_t kStillSliceMs = 30;
// Units a decoder is fed, from the first key picture on, without giving out
// a picture, before the file counts as one that cannot be decoded: more than
// frame threads and reordering ever hold back.
constexpr int kUndecodableUnits = 25;
constexpr int kErrorUndecodable = -1;

// Whether a byte-stream picture carries a sequence parameter set.
bool HasSps(unsigned long codec, const unsigned char* data, int length) {
  for (int i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const unsigned char header = data[i + 3];
    const int type = codec == VideoDecoder::kCodecH264 ? (header & 0x1F) : ((header >> 1) & 0x3F);
    if (type == (codec == VideoDecoder::kCodecH264 ? 7 : 33)) return true;
    i += 2;
  }
  return false;
}

uint64_t Tick64() { return static_cast<uint64_t>(CShellTool::GetTickCount64()); }

}  // namespace

LocalFilePlayerCB::~LocalFilePlayerCB() = default;
LocalFilePlayer::~LocalFilePlayer() = default;

// ---------------------------------------------------------------- play clock

uint64_t PlayClock::Now() const {
  if (startTick == 0) return baseMs;
  return baseMs + static_cast<uint64_t>(static_cast<double>(Tick64() - startTick) * rate.load());
}

void PlayClock::Hold() {
  if (startTick == 0) return;
  baseMs = Now();
  startTick = 0;
}

void PlayClock::Start(uint64_t mediaMs) {
  baseMs = mediaMs;
  startTick = Tick64();
}

void PlayClock::Reset() {
  rate = 1.0;
  baseMs = 0;
  startTick = 0;
  firstFrameShown = false;
}

// ---------------------------------------------------------------- lifetime

LocalFilePlayerImpl::LocalFilePlayerImpl() : BaseThread(nullptr) {
  mAudioBuffer.SetName("LocalFilePlayerImpl::mAudioBuffer");
  mVideoBuffer.SetName("LocalFilePlayerImpl::mVideoBuffer");
  CameraDeviceImpl::SdkThreadAddRef();
}

LocalFilePlayerImpl::~LocalFilePlayerImpl() {
  Close();
  DestroyDecoders();
  DestroyRenderers();
  CameraDeviceImpl::SdkThreadRelease();
}

// ---------------------------------------------------------------- host side

template <class T>
int LocalFilePlayerImpl::SendAndDispose(unsigned id, T* data) {
  int r = SendObjectMessage(id, data);
  if (r == 0) PostDisposeData(data);
  return r;
}

int LocalFilePlayerImpl::Open(CStringEx path, int, int64_t beginTime) {
  if (!mThreadStarted) mThreadStarted = Start();
  auto* data = new ObjectMessageData_Open(static_cast<CObjBase*>(this));
  data->path = path;
  data->beginTime = beginTime;
  if (SendObjectMessage(kPlayerMsgOpen, data) != 0) return -1;
  int result = data->result;
  PostDisposeData(data);
  return result;
}

int LocalFilePlayerImpl::Close() {
  if (mThreadStarted) {
    SetPlayStatus(0);
    BaseThread::Stop();
    mThreadStarted = false;
  }
  mBeginTime = 0;
  mReader.Close();
  DestroyRenderers();
  return 0;
}

int LocalFilePlayerImpl::SetUserData(int value) {
  mUserData = value;
  return 0;
}

int LocalFilePlayerImpl::GetUserData() { return mUserData; }

int64_t LocalFilePlayerImpl::GetBeginTime() { return mBeginTime; }

int LocalFilePlayerImpl::SetVideoWindow(long window) {
  auto* data = new ObjectMessageData_SetVideoWindow(static_cast<CObjBase*>(this));
  data->windowHandle = window;
  int r = SendAndDispose(kPlayerMsgSetVideoWindow, data);
  if (r == 0) {
    mWindowPending = false;
    mPendingWindow = 0;
  } else {
    // Before the first Open: applied on the player thread before the next frame.
    mPendingWindow = window;
    mWindowPending = true;
  }
  return r;
}

int LocalFilePlayerImpl::Play() {
  const uint64_t now = Tick64();
  mNextAudioTick = now;
  mNextVideoTick = now;
  auto* data = new ObjectMessageData_Play(static_cast<CObjBase*>(this));
  if (SendObjectMessage(kPlayerMsgPlay, data) != 0) return -1;
  int result = data->result;
  PostDisposeData(data);
  return result;
}

int LocalFilePlayerImpl::Pause() {
  return SendAndDispose(kPlayerMsgPause, new ObjectMessageData(static_cast<CObjBase*>(this)));
}

int LocalFilePlayerImpl::GetPlayStatus() { return mPlayStatus; }

void LocalFilePlayerImpl::EnablePlayAudio() { mAudioOff = false; }

void LocalFilePlayerImpl::DisablePlayAudio() {
  mAudioOff = true;
  ReleaseAudioOut();
}

int LocalFilePlayerImpl::Snap(CStringEx path) {
  auto* data = new ObjectMessageData_Snap(static_cast<CObjBase*>(this));
  data->path = path;
  return SendAndDispose(kPlayerMsgSnap, data);
}

int LocalFilePlayerImpl::Seek(double seconds, bool resume) {
  auto* data = new ObjectMessageData_Seek(static_cast<CObjBase*>(this));
  data->position = seconds;
  data->resume = resume;
  return SendAndDispose(kPlayerMsgSeek, data);
}

int LocalFilePlayerImpl::EndSeek() {
  return SendAndDispose(kPlayerMsgEndSeek, new ObjectMessageData_EndSeek(static_cast<CObjBase*>(this)));
}

int LocalFilePlayerImpl::SetLocalFilePlayerCB(LocalFilePlayerCB* cb) {
  auto* data = new ObjectMessageData_SetLocalFilePlayerCB(static_cast<CObjBase*>(this));
  data->cb = cb;
  if (SendAndDispose(kPlayerMsgSetCB, data) == 0) return 0;
  if (IsQuitting()) return -1;
  return SetLocalFilePlayerCB_Impl(cb);
}

LocalFilePlayerCB* LocalFilePlayerImpl::GetLocalFilePlayerCB() { return mCallback; }

CStringEx LocalFilePlayerImpl::GetVodProgressInfo() {
  const uint64_t total = mTotalDuration;
  const uint64_t cur = mCurrentTime;
  CStringEx text;
  text.Format("totalSecond=%d\r\ncurSecond=%d\r\ncurDuration=%lu\r\n", static_cast<int>(total / 90000),
              static_cast<int>(cur / 90000), static_cast<unsigned long>(cur));
  return text;
}

int LocalFilePlayerImpl::SetSpeed(double speed) {
  // NaN and infinity would make the clock and the timer interval undefined.
  if (!(speed >= kMinSpeed) || !std::isfinite(speed)) return -1;
  auto* data = new ObjectMessageData_SetSpeed(static_cast<CObjBase*>(this));
  data->playSpeed = speed;
  if (SendAndDispose(kPlayerMsgSetSpeed, data) != 0) {
    mClock.rate = speed;
    CDT_TRACE(5)("speed=%.4f", speed);
  }
  return 0;
}

double LocalFilePlayerImpl::GetSpeed() { return mClock.rate; }

int LocalFilePlayerImpl::RedrawVideo() {
  if (!mThreadStarted) return -1;
  auto* data = new ObjectMessageData_RedrawVideo(static_cast<CObjBase*>(this));
  if (SendObjectMessage(kPlayerMsgRedrawVideo, data) != 0) return -1;
  bool ok = data->ok;
  PostDisposeData(data);
  return ok ? 0 : -1;
}

// ---------------------------------------------------------------- player thread: messages

int LocalFilePlayerImpl::InitInstance() {
  SetTimer(kTimerPlay, kPlayPeriodMs);
  mAudioBuffer.PrepareBuf(kAudioBufferBytes, false);
  mVideoBuffer.PrepareBuf(kVideoBufferBytes, false);
  return 0;
}

int LocalFilePlayerImpl::OnTimer(unsigned int id) {
  if (id == kTimerPlay) OnPlayTimer();
  return BaseThread::OnTimer(id);
}

void LocalFilePlayerImpl::OnMessage(Message* msg) {
  BaseThread::OnMessage(msg);
  if (msg->id < kFirstObjectMessage) return;
  auto* data = static_cast<ObjectMessageData*>(msg->data);
  // A stray payload is dropped rather than followed.
  if (data == nullptr || !data->HasCheckWord() || data->owner == nullptr) return;
  data->owner->OnObjectMessage(msg);
}

void LocalFilePlayerImpl::OnObjectMessage(Message* msg) {
  MessageData* raw = msg->data;
  switch (msg->id) {
    case kPlayerMsgOpen: {
      auto* data = static_cast<ObjectMessageData_Open*>(raw);
      CStringEx path;
      path.Format("%s", data->path.c_str());
      data->result = Open_Impl(path, data->beginTime);
      break;
    }
    case kPlayerMsgPlay:
      static_cast<ObjectMessageData_Play*>(raw)->result = Play_Impl();
      break;
    case kPlayerMsgPause:
      Pause_Impl();
      break;
    case kPlayerMsgSetVideoWindow:
      SetVideoWindow_Impl(static_cast<ObjectMessageData_SetVideoWindow*>(raw)->windowHandle);
      break;
    case kPlayerMsgSnap:
      Snap_Impl(static_cast<ObjectMessageData_Snap*>(raw)->path);
      break;
    case kPlayerMsgSetCB:
      SetLocalFilePlayerCB_Impl(static_cast<ObjectMessageData_SetLocalFilePlayerCB*>(raw)->cb);
      break;
    case kPlayerMsgSeek: {
      auto* data = static_cast<ObjectMessageData_Seek*>(raw);
      Seek_Impl(data->position, data->resume);
      break;
    }
    case kPlayerMsgEndSeek:
      EndSeek_Impl();
      break;
    case kPlayerMsgRedrawVideo:
      static_cast<ObjectMessageData_RedrawVideo*>(raw)->ok = RedrawVideo_Impl() == 0;
      break;
    case kPlayerMsgSetSpeed:
      SetSpeed_Impl(static_cast<ObjectMessageData_SetSpeed*>(raw)->playSpeed);
      break;
    default:
      break;
  }
  CObjBase::OnObjectMessage(msg);
}

// ---------------------------------------------------------------- player thread: operations

int LocalFilePlayerImpl::Open_Impl(CStringEx path, int64_t beginTime) {
  if (mReader.IsOpen()) mReader.Close();
  mBeginTime = 0;
  mClock.Reset();
  CDT_TRACE(6)("OpenFile:%s", path.c_str());
  if (mReader.Open(path.c_str()) != 0) return -1;
  if (mReader.GetVideoInfo(&mVideoInfo) != 0) {
    CDT_TRACE(3)("file not exists or invalid:%s", path.c_str());
    mReader.Close();
    return -1;
  }
  mReader.GetAudioInfo(&mAudioInfo);
  if (mVideoInfo.nCodec != 2 && mVideoInfo.nCodec != 4) {
    // Closed at once: a later Play must not feed this video to a decoder of
    // another codec.
    mReader.Close();
    return -1;
  }
  mFilePath = path;
  // Our recordings count 90 kHz; other muxers choose their own scale.
  mTimeScale = mVideoInfo.nTimeScale > 0 ? static_cast<uint32_t>(mVideoInfo.nTimeScale) : 90000;
  mAudioTimeScale = mReader.GetAudioTimeScale();
  mTotalDuration = To90k(static_cast<uint64_t>(std::max<int64_t>(mVideoInfo.nDuration, 0)));
  mBeginTime = beginTime;
  mClock.Start(TrackMs(mReader.GetVideoTime()));
  mAnyPicture = false;
  mKeyFed = false;
  mUnitsWithoutPicture = 0;
  mSeekPictures = 0;
  mPlayDone = false;
  mFrameCounter = 0;
  mShowStill = false;
  mSoundUnplayable = false;
  DestroyDecoders();
  DestroyRenderers();
  return 0;
}

int LocalFilePlayerImpl::Play_Impl() {
  // Every failed Open closes the reader: nothing to play, nothing changes.
  if (!mReader.IsOpen()) return -1;
  mPlaying = true;
  mPlayDone = false;
  // A paused seek's picture still on its way is finished first; playing
  // goes on from it.
  SetPlayStatus(1);
  return 0;
}

int LocalFilePlayerImpl::Pause_Impl() {
  DisablePlayAudio();
  mPlaying = false;
  SetPlayStatus(2);
  return 0;
}

void LocalFilePlayerImpl::SetPlayStatus(int status) {
  if (mPlayStatus.exchange(status) == status) return;
  if (status == 1) {
    mClock.Start(TrackMs(mReader.GetVideoTime()));
  } else if (status == 2) {
    mClock.Hold();
  }
}

int LocalFilePlayerImpl::SetVideoWindow_Impl(long) { return -1; }

int LocalFilePlayerImpl::Snap_Impl(CStringEx) { return -1; }

int LocalFilePlayerImpl::SetLocalFilePlayerCB_Impl(LocalFilePlayerCB* cb) {
  CDT_TRACE(5)("%s,pcb=0x%" PRIxPTR, "LocalFilePlayerImpl::SetLocalFilePlayerCB_Impl",
               reinterpret_cast<uintptr_t>(cb));
  mCallback = cb;
  return 0;
}

int LocalFilePlayerImpl::Seek_Impl(double seconds, bool resume) {
  const uint64_t target = SecondsToTrack(seconds);
  mReader.SeekTime(target);
  mReader.SeekPrevKeyFrame();
  mSeekTarget = target;
  mHoldAfterSeek = !resume;
  mPlayDone = false;
  mClock.Start(TrackMs(mReader.GetVideoTime()));
  // Pictures out of order: the decode time says nothing about which picture
  // comes out; a fresh decoder's pictures are counted instead.
  mSeekPictures = 0;
  if (target != 0 && mReader.HasCompositionOffsets()) {
    mSeekPictures = PicturesUpTo(target);
    mSeekOut = 0;
    mVideoDecoder.reset();
  }
  // The pictures from the key frame up to the target are decoded at once,
  // not paced on the play clock (at 1/8 speed a second of them would hold
  // the old picture for eight); paused, the timer would draw nothing, and
  // the operator would see neither the picture nor the time of the new
  // place until Play.
  if (mPlaying || mPlayStatus == 2) BeginStill(target);
  return 0;
}

int LocalFilePlayerImpl::EndSeek_Impl() {
  mHoldAfterSeek = false;
  mClock.Start(TrackMs(mReader.GetVideoTime()));
  return 0;
}

int LocalFilePlayerImpl::RedrawVideo_Impl() {
  if (mVideoRender == nullptr) return -1;
  int r = -1;
  tagVideoDecodeOutputInfo picture;
  if (mVideoDecoder != nullptr) r = mVideoDecoder->GetLastOutputInfo(&picture);
  if (r == 0) r = mVideoRender->Draw(&picture);
  if (r == -1) r = mVideoRender->Redraw();
  return r;
}

int LocalFilePlayerImpl::SetSpeed_Impl(double speed) {
  if (mClock.Running()) {
    mClock.Hold();
    mClock.Start(mClock.baseMs);
  }
  mClock.rate = speed;
  if (speed > 1.0) {
    int interval = static_cast<int>(40.0 / speed - 3.0);
    if (interval < 3) interval = 3;
    if (interval > 10) interval = 10;
    KillTimer(kTimerPlay);
    SetTimer(kTimerPlay, interval);
  }
  return 0;
}

void LocalFilePlayerImpl::FireEvent(CStringEx text) {
  if (LocalFilePlayerCB* cb = mCallback) cb->OnLocalFilePlayerEvent(this, text);
}

VideoDecoder* LocalFilePlayerImpl::CreateVideoDecoder(unsigned long, CSize) { return nullptr; }

CVideoRenderBase* LocalFilePlayerImpl::CreateVideoRender(CSize) { return nullptr; }

CAudioRender* LocalFilePlayerImpl::CreateAudioRender() { return nullptr; }

void LocalFilePlayerImpl::OnPlayDone() {
  mPlayDone = true;
  CStringEx text;
  text.Format("event=EVT_PlayDone\r\nfilePath=%s\r\n", mFilePath.c_str());
  FireEvent(text);
}

void LocalFilePlayerImpl::CountUndecodedUnit(bool pictureOut) {
  if (pictureOut) mAnyPicture = true;
  if (mAnyPicture || mPlayDone) return;
  if (!mKeyFed && !mReader.IsKeyFrame(mReader.GetVideoSampleIndex())) return;
  mKeyFed = true;
  if (++mUnitsWithoutPicture < kUndecodableUnits) return;
  // Played on, it would show nothing while its time runs: the host is told
  // and the tick stops as at the end.
  CDT_TRACE(3)("no picture decoded from %d units:%s", mUnitsWithoutPicture, mFilePath.c_str());
  mPlayDone = true;
  CStringEx text;
  text.Format("event=EVT_PlayDone\r\nerror=%d\r\nfilePath=%s\r\n", kErrorUndecodable, mFilePath.c_str());
  FireEvent(text);
}

// ---------------------------------------------------------------- player thread: pacing

int LocalFilePlayerImpl::ReadSample(bool video, unsigned char** data, int* length, int* duration) {
  CLineBuffer& buffer = video ? mVideoBuffer : mAudioBuffer;
  buffer.Empty();
  *data = buffer.GetNewDataPointer();
  *length = *duration = 0;
  auto read = [&](unsigned char* into, int size) {
    return video ? mReader.ReadVideoFrame(into, size, length, duration)
                 : mReader.ReadAudioFrame(into, size, length, duration);
  };
  int r = read(*data, buffer.GetTailFreeSize());
  if (r <= 0) return r;
  if (r > kMaxSampleBytes) {
    // Only a damaged table gives such a size: end the track rather than ask
    // for the same sample on every tick.
    CDT_TRACE(3)("sample too large,size=%d,video=%d", r, video ? 1 : 0);
    return 0;
  }
  // A sample larger than the buffer (a big key frame) is read whole into a
  // growing buffer instead of being asked for again on every tick.
  mLargeSample.resize(static_cast<size_t>(r));
  *data = mLargeSample.data();
  return read(*data, r);
}

void LocalFilePlayerImpl::OnPlayTimer() {
  if (mShowStill) {
    StillStep();
    return;
  }
  if (mPlayDone || !mPlaying || !mClock.Running()) return;
  const double rate = mClock.rate;
  bool keyFramesOnly = false;
  if (mSeekTarget == 0 && mClock.firstFrameShown) {
    if (rate > 8.0) keyFramesOnly = true;
    const uint64_t now = mClock.Now();
    const uint64_t cur = TrackMs(mReader.GetVideoTime());
    const uint64_t lead1 = static_cast<unsigned>(1000.0 * rate);
    const uint64_t lead2 = static_cast<unsigned>(2000.0 * rate);
    if (cur > now) return;
    if (cur + lead1 > now) {
    } else if (cur + lead2 > now) {
      keyFramesOnly = true;
    } else {
      mReader.SeekTime(now * mTimeScale / 1000);
      mReader.SeekNextKeyFrame();
      if (TrackMs(mReader.GetVideoTime()) < cur) {
        OnPlayDone();
        return;
      }
    }
  }
  if (mSeekTarget == 0 && mHoldAfterSeek) return;

  bool videoEnd = false;
  bool audioEnd = false;
  if (Tick64() > mNextVideoTick) {
    videoEnd = FeedVideo(keyFramesOnly, rate, true);
    // Until the first picture comes out the decoder is fed at once (the
    // samples' times still pace the reads after it): a file that does not
    // decode says so a moment after Play, whatever its frame rate and the
    // speed.
    while (!videoEnd && !mAnyPicture && mKeyFed && !mPlayDone && mPlaying && mVideoDecoder != nullptr &&
           mVideoRender != nullptr) {
      videoEnd = FeedVideo(false, rate, true);
    }
  }
  if (Tick64() > mNextAudioTick) {
    unsigned char* data = nullptr;
    int length = 0;
    int duration = 0;
    int r = ReadSample(false, &data, &length, &duration);
    audioEnd = r == -1 || length == 0;
    mNextAudioTick +=
        static_cast<uint32_t>((static_cast<unsigned>(duration) * 1000.0 / mAudioTimeScale) / rate);
    if (length > 0 && !mAudioOff && std::fabs(rate - 1.0) < 0.01) PlayAudioSample(data, length);
  }
  if (videoEnd && audioEnd) OnPlayDone();
}

bool LocalFilePlayerImpl::FeedVideo(bool keyFramesOnly, double rate, bool paced) {
  unsigned char* data = nullptr;
  int length = 0;
  int duration = 0;
  const int r = ReadSample(true, &data, &length, &duration);
  bool decode = false;
  if (length > 0) {
    if (keyFramesOnly && !mReader.IsKeyFrame(mReader.GetVideoSampleIndex())) {
      mReader.SeekNextKeyFrame();
    } else if (length >= 4) {
      PreparePicture(&data, &length, &duration);
      decode = length > 0;
    }
  }
  // At 90 kHz this is exactly duration / 90.0 (both quotients are the
  // nearest double to the same number), the pace our recordings play at.
  if (paced) {
    mNextVideoTick += static_cast<uint32_t>((static_cast<unsigned>(duration) * 1000.0 / mTimeScale) / rate);
  }
  if (decode) DecodeVideoFrame(data, length);
  return r == 0 && length == 0;
}

void LocalFilePlayerImpl::JoinPictureSamples(unsigned long codec, unsigned char** data, int* length,
                                             int* duration) {
  mPicture.Clear();
  if (!mPicture.Append(static_cast<int>(codec), *data, *length, 0)) return;
  // A sample's duration is the time to the next sample: after one of more
  // than a tick, the next belongs to a later picture.
  int last = *duration;
  for (int joined = 0; joined < kMaxSlicesPerPicture && !(mPicture.HasSlice() && last > kSameTimeTicks); ++joined) {
    unsigned char* next = nullptr;
    int nextLength = 0;
    int nextDuration = 0;
    if (ReadSample(true, &next, &nextLength, &nextDuration) != 0 || nextLength <= 0) break;
    bool starts = nextLength < 4;
    if (!starts) {
      ToStartCodes(&next, &nextLength);
      starts = AccessUnit::StartsPicture(static_cast<int>(codec), next, nextLength, mPicture.HasSlice());
    }
    // A sample that opens the next picture is read again by the next tick.
    if (starts || !mPicture.Append(static_cast<int>(codec), next, nextLength, 0)) {
      mReader.UnreadVideoFrame();
      break;
    }
    last = nextDuration;
    *duration += nextDuration;
  }
  // The look-ahead reused the sample buffer: the copy is what is left.
  *data = mPicture.Data();
  *length = mPicture.Size();
}

void LocalFilePlayerImpl::ToStartCodes(unsigned char** data, int* length) {
  const int lengthSize = mReader.GetVideoNalLengthSize();
  if (lengthSize == 4) {
    MP4::CMP4Read::LengthsToStartCodes(*data, *length);
    return;
  }
  MP4::CMP4Read::LengthsToStartCodes(*data, *length, lengthSize, &mConverted);
  *data = mConverted.data();
  *length = static_cast<int>(mConverted.size());
}

void LocalFilePlayerImpl::PreparePicture(unsigned char** data, int* length, int* duration) {
  const int first = mReader.GetVideoSampleIndex();
  ToStartCodes(data, length);
  if (*length <= 0) return;
  JoinPictureSamples(VideoCodec(), data, length, duration);
  // Other muxers keep the sets only in the sample entry: without them the
  // decoder refuses every picture.
  const std::vector<unsigned char>& sets = mReader.GetVideoParameterSets();
  if (sets.empty() || !(first == 0 || mReader.IsKeyFrame(first)) || HasSps(VideoCodec(), *data, *length)) return;
  mWithSets.assign(sets.begin(), sets.end());
  mWithSets.insert(mWithSets.end(), *data, *data + *length);
  *data = mWithSets.data();
  *length = static_cast<int>(mWithSets.size());
}

int LocalFilePlayerImpl::PicturesUpTo(uint64_t target) const {
  // A fresh decoder gives the pictures from the key frame on in presentation
  // order: the one at the target comes out after every picture shown before
  // it. Pictures after a later key frame shown past the target cannot come
  // before it.
  // Leading pictures of an open group (shown before its key frame) are not
  // given out by a decoder that starts at the key frame.
  const int from = mReader.GetVideoSampleIndex() + 1;
  const int64_t first = mReader.GetVideoPresentationTime(from);
  const int64_t until = static_cast<int64_t>(std::min<uint64_t>(target, INT64_MAX));
  int count = 0;
  for (int i = from; i < mVideoInfo.nFrames; ++i) {
    const int64_t shown = mReader.GetVideoPresentationTime(i);
    if (i > from && mReader.IsKeyFrame(i) && shown > until) break;
    if (shown >= first && shown <= until) ++count;
  }
  return count > 0 ? count : 1;
}

bool LocalFilePlayerImpl::PrepareVideoOutput() {
  if (mWindowPending.exchange(false)) {
    SetVideoWindow_Impl(mPendingWindow.exchange(0));
  }
  const CSize size(mVideoInfo.nWidth, mVideoInfo.nHeight);
  if (mVideoDecoder == nullptr) mVideoDecoder.reset(CreateVideoDecoder(VideoCodec(), size));
  if (mVideoRender == nullptr) mVideoRender.reset(CreateVideoRender(size));
  return mVideoDecoder != nullptr && mVideoRender != nullptr;
}

void LocalFilePlayerImpl::DecodeVideoFrame(unsigned char* data, int length) {
  mCurrentTime = To90k(mReader.GetVideoTime());
  if (!PrepareVideoOutput()) return;
  const uint64_t start = Tick64();
  const bool pictureOut = DecodeRender(data, length, VideoCodec(), mVideoInfo.nWidth, mVideoInfo.nHeight) == 0;
  if (pictureOut) mClock.firstFrameShown = true;
  CountUndecodedUnit(pictureOut);
  const uint64_t spent = Tick64() - start;
  if (spent >= kSlowDecodeMs) CDT_TRACE(3)("decode & render is very slow,tick=%d", static_cast<int>(spent));
}

int LocalFilePlayerImpl::DecodeRender(unsigned char* data, int length, unsigned long, long, long) {
  tagVideoDecodeOutputInfo picture;
  int r = mVideoDecoder->Decode(data, static_cast<unsigned>(length), &picture);
  if (r != 0 || picture.pData == nullptr || mVideoRender == nullptr) return r;
  if (mShowStill) {
    OnStillPicture(&picture);
    return r;
  }
  if (!mPlaying) return r;
  if (mSeekTarget != 0 &&
      (mSeekPictures > 0 ? ++mSeekOut < mSeekPictures : mReader.GetVideoTime() < mSeekTarget)) {
    CDT_TRACE(6)("skip render");
    return r;
  }
  if (!FitRenderer(picture)) return r;
  bool draw = true;
  const double rate = mClock.rate;
  if (mSeekTarget != 0) {
    mSeekTarget = 0;
    mSeekPictures = 0;
    mFrameCounter = 0;
  } else if (rate > 2.0 && rate < 16.0) {
    ++mFrameCounter;
    const int n = static_cast<int>(rate / 2.0);
    if (n > mFrameCounter) {
      draw = false;
    } else {
      mFrameCounter = 0;
    }
  }
  if (draw) mVideoRender->Draw(&picture);
  return r;
}

bool LocalFilePlayerImpl::FitRenderer(const tagVideoDecodeOutputInfo& picture) {
  if (mVideoRender == nullptr) return false;
  if (picture.nWidth != mVideoRender->GetWidth() || picture.nHeight != mVideoRender->GetHeight()) {
    mVideoRender.reset();
    mVideoRender.reset(CreateVideoRender(CSize(picture.nWidth, picture.nHeight)));
  }
  return mVideoRender != nullptr;
}

void LocalFilePlayerImpl::DrawPicture(tagVideoDecodeOutputInfo* picture) {
  if (FitRenderer(*picture)) mVideoRender->Draw(picture);
}

// ---------------------------------------------------------------- player thread: a seek while paused

void LocalFilePlayerImpl::BeginStill(uint64_t target) {
  mShowStill = true;
  mStillTime = target;
  mStillFed = mStillOut = mStillNeeded = 0;
  // Out of order, the count comes from the tables, not the decode times.
  if (mReader.HasCompositionOffsets()) mStillNeeded = PicturesUpTo(target);
  mSeekPictures = 0;
  mCurrentTime = To90k(target);
  // A decoder holding pictures of the old place would make the count wrong.
  mVideoDecoder.reset();
}

void LocalFilePlayerImpl::StillStep() {
  // Without a window there is nothing to show: Play then seeks as usual.
  if (!PrepareVideoOutput()) {
    mShowStill = false;
    return;
  }
  const uint64_t start = Tick64();
  while (mShowStill) {
    unsigned char* data = nullptr;
    int length = 0;
    int duration = 0;
    if (ReadSample(true, &data, &length, &duration) != 0 || length <= 0) {
      // The end of the file: its last picture out is the nearest there is.
      tagVideoDecodeOutputInfo last;
      if (mStillOut > 0 && mVideoDecoder->GetLastOutputInfo(&last) == 0) DrawPicture(&last);
      EndStill();
      return;
    }
    if (length < 4) continue;
    PreparePicture(&data, &length, &duration);
    if (length <= 0) continue;
    ++mStillFed;
    // The picture shown is the one whose time span holds the target.
    if (mStillNeeded == 0 && mReader.GetVideoTime() > mSeekTarget) mStillNeeded = mStillFed;
    if (DecodeRender(data, length, VideoCodec(), mVideoInfo.nWidth, mVideoInfo.nHeight) == 0)
      mClock.firstFrameShown = true;
    if (Tick64() - start >= kStillSliceMs) return;
  }
}

void LocalFilePlayerImpl::OnStillPicture(tagVideoDecodeOutputInfo* picture) {
  ++mStillOut;
  if (mStillNeeded == 0 || mStillOut < mStillNeeded) return;
  DrawPicture(picture);
  EndStill();
}

void LocalFilePlayerImpl::EndStill() {
  mShowStill = false;
  mSeekTarget = 0;
  mFrameCounter = 0;
  mCurrentTime = To90k(mStillTime);
  // The decoding ran ahead of the sound: the sound goes on from the next
  // picture, as Play will.
  mReader.SeekTime(mReader.GetVideoTime());
  if (mPlaying) {
    // Playing goes on paced from now: the next sample is fed one picture
    // after the last one fed (the decoder's frame threads hold the pictures
    // between the one shown and it, as while playing).
    const int64_t fed = mReader.GetVideoDecodeTime(mReader.GetVideoSampleIndex());
    mClock.Start(TrackMs(fed >= 0 ? static_cast<uint64_t>(fed) : mReader.GetVideoTime()));
    const uint64_t now = Tick64();
    mNextVideoTick = now;
    mNextAudioTick = now;
  }
}

// ---------------------------------------------------------------- audio

void LocalFilePlayerImpl::MakeAudioRender() {
  if (mAudioRender != nullptr) return;
  mAudioRender.reset(CreateAudioRender());
  if (mAudioRender != nullptr) {
    mAudioRender->SetMute(0);
    mAudioRender->Open();
  }
}

IAudioOut* LocalFilePlayerImpl::AudioOutFor(int channels, int sampleRate) {
  if (mAudioOut != nullptr && (mAudioOutChannels != channels || mAudioOutRate != sampleRate)) mAudioOut.reset();
  if (mAudioOut == nullptr) {
    mAudioOut = AudioOutFactory::CreateAudioOut();
    if (mAudioOut != nullptr && mAudioOut->Open(channels, 16, sampleRate) == 0) mAudioOut->Start("");
    mAudioOutChannels = channels;
    mAudioOutRate = sampleRate;
  }
  return mAudioOut.get();
}

void LocalFilePlayerImpl::PlaySoundSample(int codec, const unsigned char* data, int length) {
  if (mSoundUnplayable) return;
  if (mSoundDecoder == nullptr) {
    const int kind = codec == MP4::CMP4Read::kAudioAac    ? ISoundDecoder::kAac
                     : codec == MP4::CMP4Read::kAudioAmrNb ? ISoundDecoder::kAmrNb
                                                           : 0;
    const std::vector<unsigned char>& config = mReader.GetAudioConfig();
    if (kind != 0) {
      mSoundDecoder = AudioDecoderFactory::CreateSoundDecoder(kind, config.data(), static_cast<int>(config.size()),
                                                              mReader.GetAudioChannels(),
                                                              mReader.GetAudioSampleRate());
    }
    if (mSoundDecoder == nullptr) {
      // Played as G.711 it would be noise.
      CDT_TRACE(3)("sound of codec %d cannot be decoded, the file plays silent:%s", codec, mFilePath.c_str());
      mSoundUnplayable = true;
      return;
    }
  }
  mSoundPcm.clear();
  if (mSoundDecoder->Decode(data, length, &mSoundPcm) != 0 || mSoundPcm.empty()) return;
  MakeAudioRender();
  std::lock_guard<std::mutex> lock(mAudioLock);
  if (IAudioOut* out = AudioOutFor(mSoundDecoder->Channels(), mSoundDecoder->SampleRate())) {
    out->Write(mSoundPcm.data(), static_cast<int>(mSoundPcm.size()));
  }
}

void LocalFilePlayerImpl::PlayAudioSample(const unsigned char* data, int length) {
  const int codec = mReader.GetAudioCodec();
  if (codec != MP4::CMP4Read::kAudioG711) {
    PlaySoundSample(codec, data, length);
    return;
  }
  MakeAudioRender();
  if (mAudioDecoder == nullptr) {
    mAudioDecoder = AudioDecoderFactory::CreateG711Decoder(mAudioInfo.nPayloadType == 8 ? 1 : 0);
  }
  std::lock_guard<std::mutex> lock(mAudioLock);
  AudioOutFor(1, 8000);
  if (mAudioDecoder == nullptr || mAudioOut == nullptr) return;
  if (mPcmBuffer == nullptr) mPcmBuffer.reset(new (std::nothrow) unsigned char[mPcmBufferSize]);
  if (length * 4 > mPcmBufferSize) {
    mPcmBufferSize = length * 4;
    mPcmBuffer.reset(new (std::nothrow) unsigned char[mPcmBufferSize]);
  }
  if (mPcmBuffer == nullptr) return;
  int pcmLength = 0;
  if (mAudioDecoder->Decode(data, length, 0, 0, mPcmBuffer.get(), mPcmBufferSize, &pcmLength) == 0 && pcmLength > 0) {
    mAudioOut->Write(mPcmBuffer.get(), pcmLength);
  }
}

void LocalFilePlayerImpl::ReleaseAudioOut() {
  std::lock_guard<std::mutex> lock(mAudioLock);
  mAudioOut.reset();
}

// ---------------------------------------------------------------- release

void LocalFilePlayerImpl::DestroyDecoders() {
  if (mVideoDecoder != nullptr) {
    mVideoDecoder.reset();
  }
  mAudioDecoder.reset();
  mSoundDecoder.reset();
}

void LocalFilePlayerImpl::DestroyRenderers() {
  if (mVideoRender != nullptr) {
    mVideoRender.reset();
  }
  {
    std::lock_guard<std::mutex> lock(mAudioLock);
    mAudioOut.reset();
    mPcmBuffer.reset();
  }
  if (mAudioRender != nullptr) {
    mAudioRender.reset();
  }
}
