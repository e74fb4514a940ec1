#include "rtsptalkcapture.h"

#include <new>

#include "adpcm.h"
#include "cameradevicedefs.h"
#include "debugtrace.h"
#include "irtspclienthandler.h"
#include "platform/clock.h"

// The capture is made with the object (like a member would be): running out
// of memory here is a bad_alloc, not a capture that silently does nothing.
CRtspTalkCapture::CRtspTalkCapture() : mTalkCapture(AudioInFactory::CreateAudioIn()) {
  if (mTalkCapture == nullptr) throw std::bad_alloc();
  mTalkCapture->SetBitsPerSample(16);
  mTalkCapture->SetChannels(1);
  mTalkCapture->SetSampleRate(8000);
}

bool CRtspTalkCapture::OnTalkStatus(int status) {
  if (status == eTalkStatus_Talking) {
    // The microphone is chosen when talk starts, not with the device: listing
    // capture devices starts the sound system, which a device that never
    // talks should not pay for (nor see a microphone list from its creation).
    if (!mTalkCapture->IsRunning()) mTalkCapture->SelectDevice("");
    mTalkBlockSeq = mTalkCapture->GetLastBlockSeq();
    return true;
  }
  mTalkCapture->Stop();
  return false;
}

bool CRtspTalkCapture::Pump(IRtspClientHandler* client) {
  if (client == nullptr) return true;
  unsigned char pcm[kPcmBlockBytes];
  short samples[kPcmBlockBytes / 2];
  unsigned char law[kMuLawBlockBytes];
  for (;;) {
    if (client->GetTalkStatus() != eTalkStatus_Talking) {
      mTalkCapture->Stop();
      return false;
    }
    if (!mTalkCapture->GetPcmBlock(pcm, kPcmBlockBytes, &mTalkBlockSeq)) return true;
    // Little-endian PCM as it comes from the capture.
    for (int i = 0; i < kPcmBlockBytes / 2; ++i) {
      samples[i] = static_cast<short>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    }
    if (CAdpcm::Encode(samples, kPcmBlockBytes, law, kMuLawBlockBytes) != kMuLawBlockBytes) {
      CDT_TRACE(3)("CAdpcm::Encode fail");
      return true;
    }
    client->SendTalkAudio(law, kMuLawBlockBytes);
  }
}

bool CRtspTalkCapture::CheckIdle() {
  if (!mTalkCapture->IsRunning()) return false;
  uint32_t idle = platform::Tick32() - mTalkCapture->GetLastReadTick();
  if (idle <= kIdleStopMs) return false;
  CDT_TRACE(3)("自动关掉mAudioSource");
  mTalkCapture->Stop();
  return true;
}
