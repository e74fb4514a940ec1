// CameraDeviceImpl: the live video and audio path. Frames arrive on the device
// thread; the device's hooks stay here, the gates (key frame, skipping) are
// mStream's, the pictures' pipeline is mLiveVideo's and the sound mLiveAudio's.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "board.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"
#include "rtspclienthandler.h"
#include "shelltool.h"
#include "videodecoder.h"
#include "videorenderbase.h"
#include "audiorender.h"

namespace {

constexpr unsigned char kStartCode[4] = {0, 0, 0, 1};

}  // namespace

// ---------------------------------------------------------------- public operations

void CameraDeviceImpl::SetImageBufferCount(int count) { mLiveVideo->SetImageBufferCount(count); }

void CameraDeviceImpl::CloseVideo() {
  DestroyTimer();
  mLiveVideo->DeleteDecoderAndRenders();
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
  if (GetClient()->GetBoard().TakeVideoSizeFromSps(static_cast<int>(codec), data, len)) {
    mStream->videoSize = client->GetVideoSize();
  }
  mLastVideoFrameTick = CShellTool::GetTickCount();
  mConnection->UpdateKeepAlive();
  if (mStream->NeedsParamSets(codec, data, len)) InjectParamSets(client, codec, timestamp);
  return OnRtspVideoFrameHelper(client, codec, data, len, timestamp, ext);
}

void CameraDeviceImpl::InjectParamSets(IRtspClientHandler* client, unsigned long codec, unsigned long timestamp) {
  CRtspClientHandler* rtsp = client == GetClient() ? GetClient() : nullptr;
  if (rtsp == nullptr) return;
  tagSdpVideoInfo info{};
  rtsp->GetBoard().GetSdpDescription(info);
  if (info.szParamSets[0] == '\0') return;
  std::vector<unsigned char> sps, pps;
  if (CameraStreamSession::ParseParamSets(info.szParamSets, &sps, &pps)) {
    mLiveVideo->SetParamSets(std::move(sps), std::move(pps));
  }
  // The injected sets open the IDR's picture; they never end it.
  mLiveVideo->SetInjectingParamSets(true);
  for (const std::vector<unsigned char>* set : {&mLiveVideo->Sps(), &mLiveVideo->Pps()}) {
    if (set->empty()) continue;
    std::vector<unsigned char> frame(kStartCode, kStartCode + 4);
    frame.insert(frame.end(), set->begin(), set->end());
    OnRtspVideoFrameHelper(client, codec, frame.data(), static_cast<int>(frame.size()), timestamp, nullptr);
  }
  mLiveVideo->SetInjectingParamSets(false);
}

int CameraDeviceImpl::OnRtspVideoFrameHelper(IRtspClientHandler* client, unsigned long codec, unsigned char* data,
                                             int len, unsigned long timestamp, tagRTPExtension* ext) {
  CSize size = GetVideoSize();
  if (size.cx == 0 && size.cy == 0) return 0;
  // The sets injected before a key picture open it; they never end one.
  CRtspClientHandler* rtsp = client != nullptr && client == GetClient() ? GetClient() : nullptr;
  const bool ends = !mLiveVideo->InjectingParamSets() && rtsp != nullptr && rtsp->VideoFrameEndsPicture();
  OnRecordVideoFrame(codec, data, len, timestamp, ends);
  if (ext != nullptr) OnVodProgress(ext);
  if (CameraDeviceVideoCB* cb = mVideoCB.load()) {
    cb->OnVideoData(this, reinterpret_cast<const char*>(data), len, size.cx, size.cy, codec, timestamp);
  }
  if (client != nullptr) size = client->GetVideoSize();
  // The decoder and renderers are looked at under the render lock: CloseVideo
  // may delete them on the host's thread.
  // A fresh decoder (also after CloseVideo) can only start at a key frame.
  if (mLiveVideo->MakeDecoderIfNone(codec, size)) mStream->keyFrameReceived = false;
  if (!mLiveVideo->HasRender()) {
    // The window switch stops the draw timer, so it runs outside the lock.
    if (mPendingVideoWindow.exchange(false)) SetVideoWindow_Impl(mPendingVideoWindowHandle.load());
    mLiveVideo->MakeRenderIfNone(size);
  }
  if (!mLiveVideo->IsReady() || !mEnableDecodeRender.load()) {
    mLiveVideo->ClearPicture();
    return 0;
  }
  if (codec == VideoDecoder::kCodecH264 || codec == VideoDecoder::kCodecH265) {
    DecodePictureFrame(client, codec, data, len, timestamp, size);
  } else {
    TimedDecodeRender(data, len, codec, size);
  }
  return 0;
}

// The picture's end comes from the RTP marker the client saw.
void CameraDeviceImpl::DecodePictureFrame(IRtspClientHandler* client, unsigned long codec, unsigned char* data,
                                          int len, unsigned long timestamp, CSize size) {
  CRtspClientHandler* rtsp = client != nullptr && client == GetClient() ? GetClient() : nullptr;
  // Without a marker to go by (no client of ours), each frame is a picture.
  const bool ends = !mLiveVideo->InjectingParamSets() && (rtsp == nullptr || rtsp->VideoFrameEndsPicture());
  const uint64_t arrival = rtsp != nullptr ? rtsp->VideoFrameArrivalUs() : 0;
  mLiveVideo->AddPictureFrame(client, codec, data, len, timestamp, size, ends, arrival);
}

void CameraDeviceImpl::TimedDecodeRender(unsigned char* data, int len, unsigned long codec, CSize size,
                                         uint64_t arrivalUs) {
  uint64_t start = CShellTool::GetTickCount64();
  mLiveVideo->SetDecodeArrivalUs(arrivalUs);
  DecodeRender(data, len, codec, size.cx, size.cy);
  mLiveVideo->SetDecodeArrivalUs(0);
  uint64_t took = CShellTool::GetTickCount64() - start;
  if (took >= kSlowDecodeMs) {
    CDT_TRACE(3)("this=0x%" PRIxPTR ",decode & render is very slow,tick=%d", reinterpret_cast<uintptr_t>(this),
                 static_cast<int>(took));
  }
}

CSize CameraDeviceImpl::GetVideoSize() {
  CSize& size = mStream->videoSize;
  if (size.cx != 0 || size.cy != 0) return size;
  if (IRtspClientHandler* client = GetClient()) size = client->GetVideoSize();
  return size;
}

int CameraDeviceImpl::DecodeRender(unsigned char* data, int len, unsigned long payloadType, long /*width*/,
                                   long /*height*/) {
  const int index = mLiveVideo->CountDecode();
  const CameraStreamSession::Gate gate = mStream->PassPicture(data, len, payloadType);
  if (gate == CameraStreamSession::Gate::kDrop) return -1;
  if (gate == CameraStreamSession::Gate::kFirstKey) mLiveVideo->SetFirstKeyFrameIndex(index);
  // The draw timer is stopped outside the lock: its tick takes the lock.
  const bool queued = mLiveVideo->ImageBufferCount() > 0;
  if (!queued && mLiveVideo->DrawTimerId() != 0) DestroyTimer();
  // The client's rate is read before the render lock: the client calls into
  // this device (window switch) with its own lock held.
  int fps = 0;
  if (queued && mLiveVideo->DrawTimerId() == 0) {
    IRtspClientHandler* client = GetClient();
    fps = client != nullptr ? client->GetFps() : 0;
  }
  CameraLiveVideo::Decoded decoded;
  const int r = mLiveVideo->DecodeAndDraw(data, len, mStream->playing, fps, &decoded);
  mStream->OnDecoded(decoded);
  return r;
}

unsigned CameraDeviceImpl::CreateTimer(unsigned period) { return mLiveVideo->StartTimer(period); }

void CameraDeviceImpl::DestroyTimer() { mLiveVideo->StopTimer(); }

// ---------------------------------------------------------------- redraw, decode switch, teardown

int CameraDeviceImpl::RedrawVideo_Impl() { return mLiveVideo->Redraw(); }

int CameraDeviceImpl::EnableDecodeRender_Impl(bool enable) {
  mEnableDecodeRender = enable;
  if (enable) mStream->keyFrameReceived = false;
  CDT_TRACE(3)("this=0x%" PRIxPTR ",mEnableDecodeRender=%d", reinterpret_cast<uintptr_t>(this), enable ? 1 : 0);
  return -1;
}

void CameraDeviceImpl::ReleaseLiveMedia() {
  DestroyTimer();
  mLiveVideo->DeleteDecoderAndRenders();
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
  if (!mStream->playing) return 0;
  if (CameraDeviceAudioCB* cb = mAudioCB.load()) cb->OnAudioData(this, payloadType, data, len, timestamp);
  // A-law unless the description says mu-law; read once, for the decoder.
  int law = 1;
  CRtspClientHandler* rtsp = GetClient();
  if (mLiveAudio->NeedsLaw() && rtsp != nullptr) {
    CAutoLock lock(&rtsp->GetBoard());
    law = strcmp(rtsp->GetBoard().GetAudioInfo()->szCodec, "PCMU") == 0 ? 0 : 1;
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
