#include "CameraDeviceVumoBase.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/mmtimer.h"
#include "platform/secrets.h"
#include "zandoexports.h"

namespace {
// The process-wide list of cloud devices. Its lock covers the look-up and the
// push into the device's queue, so a device that left the list gets nothing.
std::mutex gListLock;
std::map<uint32_t, CameraDeviceVumoBase*>& DeviceList() {
  static auto* list = new std::map<uint32_t, CameraDeviceVumoBase*>;
  return *list;
}
uint32_t gNextId = 1;  // guarded by gListLock
std::atomic<bool> gClosing{false};
std::mutex gAlertLock;
std::function<void(const std::string&)>& AlertSink() {
  static auto* sink = new std::function<void(const std::string&)>;
  return *sink;
}
// The callbacks carry no device: any non-null context marks them as ours.
int gCallbackContext = 0;

// The length of the start code at p (4 or 3), or 0.
int StartCodeAt(const uint8_t* p, int left) {
  if (left >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
  if (left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
  return 0;
}
}  // namespace

CameraDeviceVumoBase::CameraDeviceVumoBase() {
  {
    std::lock_guard<std::mutex> lock(gListLock);
    do {
      mId = gNextId++ & 0x7FFFFFFF;
    } while (mId == 0 || DeviceList().count(mId));
    DeviceList()[mId] = this;
  }
  Zelk_Stream_SetStreamCallBack(&CameraDeviceVumoBase::OnStreamFrame, &gCallbackContext);
  Zelk_Stream_SetEventCallBack(&CameraDeviceVumoBase::OnStreamEvent, &gCallbackContext);
}

CameraDeviceVumoBase::~CameraDeviceVumoBase() {
  LeaveDeviceList();
  StopTalkTimer();
  if (mWriter.load()) CloseRecording();
  ClearFrames();
  if (mTalkCodec.state) unInitAudioCodec(&mTalkCodec);
}

void CameraDeviceVumoBase::LeaveDeviceList() {
  std::lock_guard<std::mutex> lock(gListLock);
  DeviceList().erase(mId);
}

void CameraDeviceVumoBase::SetClosing(bool closing) { gClosing.store(closing); }

void CameraDeviceVumoBase::SetAlertSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(gAlertLock);
  AlertSink() = std::move(sink);
}

void CameraDeviceVumoBase::Alert(const std::string& text) {
  CDT_TRACE(3)("%s: %s", mDevId.c_str(), platform::MaskSecrets(text).c_str());
  std::lock_guard<std::mutex> lock(gAlertLock);
  if (AlertSink()) AlertSink()(text);
}

size_t CameraDeviceVumoBase::QueuedFrames() {
  std::lock_guard<std::mutex> lock(mFramesLock);
  return mFrames.size();
}

void CameraDeviceVumoBase::ReportStatus(CameraDeviceStatus status) {
  if (mStatus.exchange(status) == status) return;
  if (status == deviceStatus_Connecting) mReason.store(static_cast<CameraDeviceDisconnectReason>(0));
  Fire("event=EVT_DeviceStatusChanged\r\nstatus=%s\r\n", GetDeviceStatusDesc(status));
}

void CameraDeviceVumoBase::Fire(const char* format, ...) {
  CameraDeviceCB* cb = mCallback.load();
  if (!cb) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cb->OnDeviceEvent(this, text);
}

std::unique_ptr<VumoMediaFrame> CameraDeviceVumoBase::TakeFrame(bool* dropped) {
  std::lock_guard<std::mutex> lock(mFramesLock);
  const bool lost = mDroppedFrame.exchange(false);
  if (dropped) *dropped = lost;
  if (mFrames.empty()) return nullptr;
  auto frame = std::move(mFrames.front());
  mFrames.pop_front();
  return frame;
}

void CameraDeviceVumoBase::ClearFrames() {
  std::lock_guard<std::mutex> lock(mFramesLock);
  mFrames.clear();
}

bool CameraDeviceVumoBase::QueueFrame(std::unique_ptr<VumoMediaFrame> frame) {
  std::lock_guard<std::mutex> lock(mFramesLock);
  if (mFrames.size() >= kMaxQueuedFrames) {
    if (mPlaybackMode.load()) {
      CDT_TRACE(5)("buff overflow");
      return false;
    }
    mFrames.pop_front();
    mDroppedFrame.store(true);
  }
  mFrames.push_back(std::move(frame));
  return true;
}

uint8_t CameraDeviceVumoBase::OnStreamFrame(int32_t handle, const ZelkStreamFrame* f, void* context) {
  if (!context || !f) return 1;
  if (gClosing.load()) return 1;
  if (f->size < 0 || (f->size > 0 && !f->data)) return 1;
  auto frame = std::make_unique<VumoMediaFrame>();
  frame->isVideo = f->kind == ZELK_FRAME_VIDEO;
  frame->timeStamp = f->timeStamp;
  if (frame->isVideo) {
    frame->keyFrame = f->keyFrame != 0;
    frame->dataCode = f->format == ZELK_VIDEO_H264 ? VumoMediaFrame::kH264 : VumoMediaFrame::kH265;
  } else {
    frame->dataCode = f->format == ZELK_AUDIO_PCM ? VumoMediaFrame::kPcm
                      : f->format == ZELK_AUDIO_ALAW ? VumoMediaFrame::kAlaw
                                                     : VumoMediaFrame::kUlaw;
    frame->bitsPerSample = f->bitsPerSample;
    frame->samplesPerSecond = f->samplesPerSecond;
    frame->channels = f->channels;
  }
  std::lock_guard<std::mutex> lock(gListLock);
  for (auto& [id, device] : DeviceList()) {
    if (device->mPlayStream.load() != handle) continue;
    if (!frame->isVideo && !device->mAudioOn.load()) return 1;
    frame->data.assign(f->data, f->data + f->size);
    return device->QueueFrame(std::move(frame)) ? 1 : 0;
  }
  return 1;
}

void CameraDeviceVumoBase::OnStreamEvent(int32_t handle, int32_t type, const char* text, int32_t, int32_t) {
  CDT_TRACE(5)("%s", platform::MaskSecrets(text ? text : "").c_str());
  if (handle == 0) return;
  std::lock_guard<std::mutex> lock(gListLock);
  for (auto& [id, device] : DeviceList()) {
    if (device->mPlayStream.load() == handle || device->mTalkHandle.load() == handle) {
      device->OnLibraryEvent(handle, type, text ? text : "");
      return;
    }
  }
}

void CameraDeviceVumoBase::OpenRecording(const std::string& path) {
  mRecordPath = path;
  mVideoClock = mAudioClock = 0;
  mLastVideoMs = -1;
  mVideoFramesWritten = 0;
  mWaitKeyFrame = true;
  static const char kNoVps[1] = {0};
  const bool hevc = mSets.codec != 0;
  // An audio track only when the audio player knows the law (8 A-law, else mu-law).
  const unsigned audio = mAudioType == 8 ? 8u : 0u;
  mRecordAudioType = mAudioType == 8 ? 8 : -1;
  const unsigned writer = ZANDO_OpenMp4File(
      path.c_str(), kRecordVideoCodec, audio, static_cast<unsigned>(mSets.width), static_cast<unsigned>(mSets.height),
      reinterpret_cast<const char*>(mSets.sps.data), static_cast<unsigned>(mSets.sps.length),
      reinterpret_cast<const char*>(mSets.pps.data), static_cast<unsigned>(mSets.pps.length),
      hevc ? reinterpret_cast<const char*>(mSets.vps.data) : kNoVps, hevc ? static_cast<unsigned>(mSets.vps.length) : 0);
  mWriter.store(writer);
  Fire("event=EVT_StartRecord\r\nfilePath=%s\r\nerror=%d\r\n", path.c_str(), writer ? 0 : -1);
}

void CameraDeviceVumoBase::CloseRecording() {
  const unsigned writer = mWriter.load();
  if (!writer) return;
  // IsRecording turns false only once the file is finished.
  ZANDO_CloseMp4File(writer);
  mWriter.store(0);
  Fire("event=EVT_StopRecord\r\nfilePath=%s\r\nerror=%d\r\n", mRecordPath.c_str(), 0);
}

void CameraDeviceVumoBase::WriteVideo(const VumoMediaFrame& frame) {
  const unsigned writer = mWriter.load();
  if (!writer || mSets.sps.length == 0 || mSets.pps.length == 0) return;
  // A recording begins with a key frame, and goes on after frames were lost
  // only from the next one: what precedes it cannot be decoded.
  if (mRecordDropSeen) {
    mRecordDropSeen = false;
    mWaitKeyFrame = true;
  }
  if (mWaitKeyFrame && !frame.keyFrame) return;
  mWaitKeyFrame = false;
  // Pictures keep the stream's own spacing (a fixed step would make a 25 fps
  // recording play 2.5 times too long); a missing, backward or huge gap in the
  // stream's time moves the clock by the fixed step.
  const int64_t gap = mLastVideoMs >= 0 ? frame.timeStamp - mLastVideoMs : -1;
  mVideoClock += gap > 0 && gap <= kMaxFrameGapMs ? static_cast<uint32_t>(gap * 90) : kVideoClockStep;
  mLastVideoMs = frame.timeStamp;
  // Each NAL unit goes to the writer without its start code; units of one
  // frame share its stamp and make one sample.
  const uint8_t* d = frame.data.data();
  const int size = static_cast<int>(frame.data.size());
  // Units begin after 00 00 00 01 or 00 00 01 (encoders mix both in a frame).
  int begin = -1;
  for (int i = 0; i + 3 <= size; ++i) {
    const int code = StartCodeAt(d + i, size - i);
    if (!code) continue;
    if (begin >= 0 && i > begin)
      ZANDO_WriteFrame(writer, true, const_cast<uint8_t*>(d + begin), i - begin, mVideoClock);
    begin = i + code;
    i += code - 1;
  }
  if (begin >= 0 && begin < size) ZANDO_WriteFrame(writer, true, const_cast<uint8_t*>(d + begin), size - begin, mVideoClock);
  if (++mVideoFramesWritten % kRefreshEveryFrames == 0)
    Fire("event=EVT_RefreshRecordTime\r\nfilePath=%s\r\nerror=%d\r\n", mRecordPath.c_str(), 0);
}

void CameraDeviceVumoBase::WriteAudio(const VumoMediaFrame& frame) {
  const unsigned writer = mWriter.load();
  if (!writer || mSets.sps.length == 0 || mSets.pps.length == 0 || frame.data.empty() || mWaitKeyFrame) return;
  // The file's audio track is G.711 of the law the player was set up for:
  // PCM or the other law would be stored as noise.
  const int law = frame.dataCode == VumoMediaFrame::kAlaw ? 8 : frame.dataCode == VumoMediaFrame::kUlaw ? 0 : -1;
  if (law != mRecordAudioType) return;
  // G.711 carries one sample per byte: the 8 kHz clock moves by the samples.
  mAudioClock += static_cast<uint32_t>(frame.data.size());
  ZANDO_WriteFrame(writer, false, const_cast<uint8_t*>(frame.data.data()), static_cast<int>(frame.data.size()),
                   mAudioClock);
}

void CameraDeviceVumoBase::SnapIfAsked(const tagVideoDecodeOutputInfo& info) {
  if (mSnapPath.empty() || !info.pData) return;
  const int ok = ZANDO_SnapPicture(mSnapPath.c_str(), static_cast<unsigned>(info.nWidth),
                                   static_cast<unsigned>(info.nHeight), info.pY, static_cast<unsigned>(info.nYStride),
                                   info.pU, info.pV, static_cast<unsigned>(info.nUStride));
  Fire("event=EVT_SnapAck\r\nerror=%d\r\nfilePath=%s\r\n", ok ? 0 : -1, mSnapPath.c_str());
  mSnapPath.clear();
}

void CameraDeviceVumoBase::TakeDecoded(const tagVideoDecodeOutputInfo& info) {
  if (!info.pData) return;
  mSets.CheckDecodedSize(info.nWidth, info.nHeight);
  SnapIfAsked(info);
}

bool CameraDeviceVumoBase::RunRecordStart(const VumoDeviceCommand& cmd, bool ready) {
  if (mWriter.load()) return true;
  if (ready) {
    OpenRecording(cmd.text);
    return true;
  }
  if (platform::Tick32() - cmd.posted >= kRecordStartWaitMs) {
    CDT_TRACE(5)("delete VUMO_EVENT_RECORD_START dwCmdTime");
    return true;
  }
  return false;
}

bool CameraDeviceVumoBase::BeginTalk() {
  mTalking.store(true);
  mTalkIn.InitAuido();
  if (mTalkCodec.state) unInitAudioCodec(&mTalkCodec);
  initAudioEncode(&mTalkCodec, AUDIO_CODEC_G711A);
  return StartTalkTimer();
}

bool CameraDeviceVumoBase::StartTalkTimer() {
  if (mTalkTimer) return true;
  platform::timeBeginPeriod(1);
  mTalkTimer = platform::timeSetEvent(kTalkPeriodMs, 1, &CameraDeviceVumoBase::OnTalkTimer, mId, platform::TIME_PERIODIC);
  CDT_TRACE(5)("创建%d毫秒定时器", kTalkPeriodMs);
  if (!mTalkTimer) platform::timeEndPeriod(1);
  return mTalkTimer != 0;
}

void CameraDeviceVumoBase::StopTalkTimer() {
  if (!mTalkTimer) return;
  CDT_TRACE(5)("销毁定时器 0x%x", mId);
  platform::timeKillEvent(mTalkTimer);  // waits for a running tick
  platform::timeEndPeriod(1);
  mTalkTimer = 0;
  mTalkHandle.store(0);
}

void CameraDeviceVumoBase::OnTalkTimer(uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  // The timer names its device by id; a device is killed out of its timer
  // before it leaves the list, so the look-up only guards against a stale id.
  CameraDeviceVumoBase* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(gListLock);
    auto it = DeviceList().find(static_cast<uint32_t>(user));
    if (it == DeviceList().end()) return;
    device = it->second;
  }
  device->TalkTick();
}

void CameraDeviceVumoBase::TalkTick() {
  unsigned char block[kTalkBlockBytes];
  int length = 0;
  mTalkIn.GetAudioData(block, length);
  if (length <= 0) return;
  length = std::min(length, kTalkBlockBytes);
  std::vector<unsigned char> encoded(static_cast<size_t>(length) * 2);
  const int n = audioEncode(&mTalkCodec, reinterpret_cast<const int16_t*>(block), static_cast<unsigned>(length),
                            encoded.data());
  const int32_t talk = mTalkHandle.load();
  if (n <= 0 || !talk) return;
  const uint8_t err = Zelk_Stream_SendTalkData(talk, encoded.data(), n, static_cast<int32_t>(std::time(nullptr)));
  CDT_TRACE(5)("err_code = %d,pThis->m_talkHandle = %d", err, talk);
}
