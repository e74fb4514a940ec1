#include "cameratalk.h"

#include "adpcm.h"
#include "debugtrace.h"
#include "irtspclienthandler.h"

int CameraTalk::StartDirect(const CStringEx& addr) {
  std::lock_guard<std::mutex> guard(mDirectLock);
  {
    // The sender reads the capture; a fresh capture must not replace it
    // under a read.
    std::lock_guard<std::mutex> capture(mCaptureLock);
    mCapture.InitAuido();
  }
  if (!mSender.IsStarted()) {
    mSender.Start(addr, CTalkSender::GetTalkPort(), [this](unsigned char* buf, int& len) {
      std::lock_guard<std::mutex> capture(mCaptureLock);
      mCapture.GetAudioData(buf, len);
    });
  }
  mOn = true;
  return 0;
}

int CameraTalk::StopDirect() {
  std::lock_guard<std::mutex> guard(mDirectLock);
  {
    std::lock_guard<std::mutex> capture(mCaptureLock);
    mCapture.StopWork();
  }
  // Shuts the connection down and waits for the sender, so that it never
  // runs on after its owner is gone.
  mSender.Stop();
  mOn = false;
  return 0;
}

int CameraTalk::SendPcm(IRtspClientHandler* client, const unsigned char* data, int length) {
  if (client == nullptr) return -1;
  if (data == nullptr || length <= 0) {
    CDT_TRACE(3)("SendTalkAudio_Impl,no audio,length=%d", length);
    return -1;
  }
  if (mPcm.Write(data, length) != length) {
    CDT_TRACE(3)("mTalkAudio overflow");
    return -1;
  }
  int result = length;
  short samples[kBlockBytes / 2];
  unsigned char law[kBlockBytes / 2];
  while (mPcm.GetActualDataLength() >= kBlockBytes) {
    const unsigned char* pcm = mPcm.GetDataPointer();
    for (int i = 0; i < kBlockBytes / 2; ++i) samples[i] = static_cast<short>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    result = CAdpcm::Encode(samples, kBlockBytes, law, sizeof law);
    // The client sends it only while its talk status is Talking.
    if (result > 0) client->SendTalkAudio(law, result);
    mPcm.Eat(kBlockBytes);
  }
  return result;
}
