// CameraDeviceImpl: talk-back. Direct talk streams the microphone to the
// camera's talk port from a sender thread; PCM the host hands in goes into
// the RTSP connection as mu-law.
#include <mutex>

#include "adpcm.h"
#include "cameradeviceimpl.h"
#include "debugtrace.h"

// ---------------------------------------------------------------- direct talk

int CameraDeviceImpl::StartTalk() {
  std::lock_guard<std::mutex> guard(mTalkLock);
  {
    // The sender reads the capture; a fresh capture must not replace it
    // under a read.
    std::lock_guard<std::mutex> audio(mTalkAudioInLock);
    mTalkAudioIn.InitAuido();
  }
  if (!mTalkSender.IsStarted()) {
    mTalkSender.Start(mConnectInfo.addr, CTalkSender::GetTalkPort(), [this](unsigned char* buf, int& len) {
      std::lock_guard<std::mutex> audio(mTalkAudioInLock);
      mTalkAudioIn.GetAudioData(buf, len);
    });
  }
  mTalkOn = true;
  return 0;
}

int CameraDeviceImpl::StopTalk() {
  std::lock_guard<std::mutex> guard(mTalkLock);
  {
    std::lock_guard<std::mutex> audio(mTalkAudioInLock);
    mTalkAudioIn.StopWork();
  }
  // Shuts the connection down and waits for the sender, so that it never
  // runs on after the device is gone.
  mTalkSender.Stop();
  mTalkOn = false;
  return 0;
}

bool CameraDeviceImpl::IsStartTalk() { return mTalkOn.load(); }

// ---------------------------------------------------------------- host PCM into the RTSP connection

int CameraDeviceImpl::SendTalkAudio_Impl(unsigned char* data, int length) {
  IRtspClientHandler* client = GetClient();
  if (client == nullptr) return -1;
  if (data == nullptr || length <= 0) {
    CDT_TRACE(3)("SendTalkAudio_Impl,no audio,length=%d", length);
    return -1;
  }
  if (mTalkAudio.Write(data, length) != length) {
    CDT_TRACE(3)("mTalkAudio overflow");
    return -1;
  }
  int result = length;
  short samples[kTalkBlockBytes / 2];
  unsigned char law[kTalkBlockBytes / 2];
  while (mTalkAudio.GetActualDataLength() >= kTalkBlockBytes) {
    const unsigned char* pcm = mTalkAudio.GetDataPointer();
    for (int i = 0; i < kTalkBlockBytes / 2; ++i) {
      samples[i] = static_cast<short>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    }
    result = CAdpcm::Encode(samples, kTalkBlockBytes, law, sizeof law);
    // The client sends it only while its talk status is Talking.
    if (result > 0) client->SendTalkAudio(law, result);
    mTalkAudio.Eat(kTalkBlockBytes);
  }
  return result;
}
