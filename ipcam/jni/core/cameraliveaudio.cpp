/*
 * Plays G.711 frames: each one may first open the host's renderer, then is decoded into a reused
 * PCM buffer and written to an output made on demand. Muted frames stop before decoding, and a
 * failed step drops only the current frame, so the next one tries again.
 */
#include "cameraliveaudio.h"

#include <new>

#include "debugtrace.h"
#include "shelltool.h"

void CameraLiveAudio::OpenRender(bool mute) {
  if (mRender == nullptr || mRender->IsOpen() || mute) return;
  const uint64_t now = CShellTool::GetTickCount64();
  if (mOpenFailedAt != 0 && now - mOpenFailedAt < kOpenRetryMs) return;
  if (mRender->Open() == 0) {
    mOpenFailedAt = 0;
  } else {
    if (mOpenFailedAt == 0) {
      CDT_TRACE(3)("audio device open failed, retried every %d ms", static_cast<int>(kOpenRetryMs));
    }
    // Zero means no failure, so a failure at tick 0 is stored as 1 to keep the retry delay
    // working.
    mOpenFailedAt = now != 0 ? now : 1;
  }
  mRender->SetMute(mute ? 1 : 0);
}

void CameraLiveAudio::OnFrame(const unsigned char* data, int len, int law, bool mute) {
  // The sound device is opened only once the host asked for sound.
  OpenRender(mute);
  if (mDecoder == nullptr) mDecoder = AudioDecoderFactory::CreateG711Decoder(law);
  if (mDecoder == nullptr || mute || data == nullptr || len <= 0) return;
  // Four bytes are reserved per input byte: 512 bytes just fit the initial 2048, while 640 raise
  // the size to 2560. The buffer never shrinks between frames.
  if (!mPcm || len * 4 > mPcmSize) {
    if (len * 4 > mPcmSize) mPcmSize = len * 4;
    mPcm.reset(new (std::nothrow) unsigned char[mPcmSize]);
    if (!mPcm) return;
  }
  int pcmLen = 0;
  if (mDecoder->Decode(data, len, 0, 0, mPcm.get(), mPcmSize, &pcmLen) != 0) return;
  if (mOut == nullptr) {
    mOut = AudioOutFactory::CreateAudioOut();
    if (mOut == nullptr) return;
    mOut->Open(1, 16, 8000);
    mOut->Start("");
  }
  if (pcmLen > 0) mOut->Write(mPcm.get(), pcmLen);
}

void CameraLiveAudio::SetMute(bool mute) {
  if (mRender != nullptr) mRender->SetMute(mute ? 1 : 0);
  mOut.reset();
}

void CameraLiveAudio::Release() {
  mDecoder.reset();
  mOut.reset();
  mPcm.reset();
}
