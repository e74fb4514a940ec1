/*
 * Turns G.711 frames into sound by decoding them to a reusable PCM buffer and writing that to an
 * audio output. InitAudioDec must succeed first, since decoder and output are installed together
 * or both dropped. Raw PCM skips the decoder on its way to the same output, while encoding uses
 * the codec alone and plays nothing.
 */
#include "cameraaudiodecout.h"

#include <climits>
#include <new>

#include "debugtrace.h"

CameraAudioDecOut::CameraAudioDecOut() = default;

CameraAudioDecOut::~CameraAudioDecOut() { UnInitAudioDec(); }

int CameraAudioDecOut::InitAudioDec(int lawType, int channels, int bitsPerSample, int sampleRate) {
  if (mDecoder != nullptr || mAudioOut != nullptr) UnInitAudioDec();
  int nError = 0;
  std::unique_ptr<IAudioOut> out;
  mDecoder = AudioDecoderFactory::CreateG711Decoder(lawType);
  if (mDecoder == nullptr) {
    nError = 10;
  } else if ((out = AudioOutFactory::CreateAudioOut()) == nullptr) {
    nError = 20;
  } else if (out->Open(channels, bitsPerSample, sampleRate) != 0) {
    nError = 21;
  } else if (out->Start("") != 0) {
    nError = 22;
  }
  if (nError != 0) {
    CDT_TRACE(5)("nError=%d", nError);
    out.reset();
    // The decoder was stored in the member already, so a failed output must release it too.
    UnInitAudioDec();
    return 0;
  }
  mAudioOut = std::move(out);
  return 1;
}

int CameraAudioDecOut::AudioDecodeOut(unsigned char* data, unsigned int len) {
  if (mDecoder == nullptr || mAudioOut == nullptr) return 0;
  // The codec takes at most 2048 bytes; refuse bigger frames before sizing the
  // buffer for them.
  if (data == nullptr || len == 0 || len > static_cast<unsigned>(IG711AudioCodec::kMaxInput)) {
    CDT_TRACE(3)("DecodeAudioSample erro");
    return 0;
  }
  // The length limit above caps this at 4 * 2048 = 8192 bytes. A 160-byte frame reserves 640,
  // twice the 320 bytes its 16-bit samples take.
  const int need = static_cast<int>(4 * len);
  if (mPcmBufSize < need) {
    // Zeroed before the old buffer goes, so a failed allocation leaves size 0 with a null buffer
    // and the next frame tries again.
    mPcmBufSize = 0;
    mPcmBuf.reset(new (std::nothrow) unsigned char[need]);
    if (mPcmBuf == nullptr) return 0;
    mPcmBufSize = need;
  }
  int pcmLen = 0;
  if (mDecoder->Decode(data, static_cast<int>(len), 0, 0, mPcmBuf.get(), mPcmBufSize, &pcmLen) != 0) {
    CDT_TRACE(3)("DecodeAudioSample erro");
    return 0;
  }
  if (pcmLen <= 0) return 0;
  if (mAudioOut->Write(mPcmBuf.get(), pcmLen) != 0) {
    CDT_TRACE(3)("PlayAudioSample erro");
    return 0;
  }
  return 1;
}

int CameraAudioDecOut::AudioPlayPcm(unsigned char* pcm, unsigned int len, unsigned int, int) {
  // The decoder is not used for raw PCM, but its presence is still required.
  if (mDecoder == nullptr || mAudioOut == nullptr) return 0;
  // Write takes an int, so larger lengths are clamped rather than turning negative.
  const int n = len > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(len);
  if (mAudioOut->Write(pcm, n) != 0) {
    CDT_TRACE(3)("PlayAudioSample erro");
    return 0;
  }
  return 1;
}

int CameraAudioDecOut::EncodeAudio(unsigned char* pcm, unsigned int len, unsigned char* out, int& outLen) {
  if (mDecoder == nullptr) return 0;
  // Cleared so that the caller's old value cannot pass for encoded output below; without a decoder
  // it is left as it was.
  outLen = 0;
  const int n = len > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(len);
  if (mDecoder->Encode(pcm, n, out, &outLen) != 0) {
    CDT_TRACE(3)("EncodeAudioSample erro");
    return 0;
  }
  if (outLen == 0) {
    CDT_TRACE(3)("OutLen erro");
    return 0;
  }
  return 1;
}

void CameraAudioDecOut::UnInitAudioDec() {
  mDecoder.reset();
  mAudioOut.reset();
}
