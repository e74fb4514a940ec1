// CameraDeviceImpl: recording the live stream, forwarded to mCameraRecorder; the
// stream's tracks and picture size come from the connection and the live path.
#include "board.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "rtspclienthandler.h"
#include "videorenderbase.h"

bool CameraDeviceImpl::IsRecording() { return mCameraRecorder->IsRecording(); }

CStringEx CameraDeviceImpl::GetRecordPath() { return mCameraRecorder->Path(); }

int64_t CameraDeviceImpl::PreRecordStartTime() { return mCameraRecorder->PreRecordStartMs(); }

int CameraDeviceImpl::StartRecord_Impl(CStringEx path) { return BeginRecord(path, false); }

int CameraDeviceImpl::SwitchRecord_Impl(CStringEx path) { return BeginRecord(path, true); }

// Starting and switching share this path: it collects the tracks and the picture size, refuses
// when something needed is missing, and only then calls the recorder.
int CameraDeviceImpl::BeginRecord(CStringEx path, bool switching, const RecordNamer& namer, int64_t guessMs) {
  // A refused switch still ends the running file.
  auto refuse = [&] {
    if (switching && IsRecording()) mCameraRecorder->Stop();
    // With a namer, the name of the refused file is built from guessMs; without one, path is
    // passed on as it came.
    return mCameraRecorder->Refuse(namer ? CStringEx(namer(guessMs).c_str()) : path);
  };
  if (mConnection->Channel() == nullptr) return refuse();
  bool ownProtocol = false;
  bool sizeAssumed = false;
  tagSdpVideoInfo video{};
  tagSdpAudioInfo audio{};
  if (CRtspClientHandler* rtsp = GetClient()) {
    ownProtocol = rtsp->HasSdkVersion();
    CBoard& board = rtsp->GetBoard();
    // Both tracks are copied under the board's lock, so they cannot change halfway through. The
    // lock ends with this block, before the render lock is taken, so this method never holds the
    // two together.
    CAutoLock lock(&board);
    video = *board.GetVideoInfo();
    audio = *board.GetAudioInfo();
    sizeAssumed = board.VideoSizeAssumed();
  }
  if (video.nPayloadType == 0) {
    CDT_TRACE(3)("invalid video payload type");
    return refuse();
  }
  // Only a client with an SDK version has to be fully connected; for other streams a non-zero
  // video payload type is enough.
  if (ownProtocol && mConnection->Status() != deviceStatus_Connected) {
    CDT_TRACE(3)("fail to StartRecord,need connect first");
    return refuse();
  }
  // No size yet (the stream's first SPS gives it): the recorder takes it.
  int width = sizeAssumed ? 0 : video.nWidth;
  int height = sizeAssumed ? 0 : video.nHeight;
  {
    CAutoLock lock(&mLiveVideo->RenderLock());
    const CVideoRenderBase* render = mLiveVideo->Render();
    // A renderer with a known width overrides the announced size: with 1280x720 announced and a
    // 1920x1080 renderer, the recorder gets 1920x1080. With an assumed size and no renderer it
    // gets 0x0.
    if (render != nullptr && render->GetWidth() > 0) {
      width = render->GetWidth();
      height = render->GetHeight();
    }
  }
  if (switching) return mCameraRecorder->Switch(path, video, audio, width, height, namer);
  return mCameraRecorder->Start(path, video, audio, width, height, namer);
}

int CameraDeviceImpl::StopRecord_Impl() { return mCameraRecorder->Stop(); }

void CameraDeviceImpl::OnRecordVideoFrame(unsigned long codec, unsigned char* data, int len,
                                          unsigned long timestamp, bool endsPicture) {
  mCameraRecorder->OnVideoFrame(codec, data, len, timestamp, endsPicture);
}

// The codec argument is ignored; the recorder was given the audio track's description when the
// recording began.
void CameraDeviceImpl::OnRecordAudioFrame(unsigned long, unsigned char* data, int len,
                                          unsigned long timestamp) {
  mCameraRecorder->OnAudioFrame(data, len, timestamp);
}
