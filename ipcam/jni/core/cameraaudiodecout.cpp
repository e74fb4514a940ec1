#include "cameraaudiodecout.h"

#include <climits>
#include <new>

#include "debugtrace.h"
#include "g711codec.h"
#include "sdlaudioout.h"

CameraAudioDecOut::CameraAudioDecOut() : mDecoder(nullptr), mAudioOut(nullptr), mPcmBuf(nullptr), mPcmBufSize(0) {}

CameraAudioDecOut::~CameraAudioDecOut() {
  UnInitAudioDec();
  delete[] mPcmBuf;
}

int CameraAudioDecOut::InitAudioDec(int lawType, int channels, int bitsPerSample, int sampleRate) {
  if (mDecoder != nullptr || mAudioOut != nullptr) UnInitAudioDec();
  int nError = 0;
  CAudioOut* out = nullptr;
  mDecoder = new (std::nothrow) CG711muAudioDecoder(lawType);
  if (mDecoder == nullptr) {
    nError = 10;
  } else if ((out = new (std::nothrow) CAudioOut()) == nullptr) {
    nError = 20;
  } else if (out->Open(channels, bitsPerSample, sampleRate) != 0) {
    nError = 21;
  } else if (out->Start("") != 0) {
    nError = 22;
  }
  if (nError != 0) {
    CDT_TRACE(5)("nError=%d", nError);
    delete out;
    UnInitAudioDec();
    return 0;
  }
  mAudioOut = out;
  return 1;
}

int CameraAudioDecOut::AudioDecodeOut(unsigned char* data, unsigned int len) {
  if (mDecoder == nullptr || mAudioOut == nullptr) return 0;
  // The codec takes at most 2048 bytes; refuse bigger frames before sizing the
  // buffer for them.
  if (data == nullptr || len == 0 || len > static_cast<unsigned>(G711Codec::kMaxInput)) {
    CDT_TRACE(3)("DecodeAudioSample erro");
    return 0;
  }
  const int need = static_cast<int>(4 * len);
  if (mPcmBufSize < need) {
    delete[] mPcmBuf;
    mPcmBufSize = 0;
    mPcmBuf = new (std::nothrow) unsigned char[need];
    if (mPcmBuf == nullptr) return 0;
    mPcmBufSize = need;
  }
  int pcmLen = 0;
  if (mDecoder->Decode(data, static_cast<int>(len), 0, 0, mPcmBuf, mPcmBufSize, &pcmLen) != 0) {
    CDT_TRACE(3)("DecodeAudioSample erro");
    return 0;
  }
  if (pcmLen <= 0) return 0;
  if (mAudioOut->Write(mPcmBuf, pcmLen) != 0) {
    CDT_TRACE(3)("PlayAudioSample erro");
    return 0;
  }
  return 1;
}

int CameraAudioDecOut::AudioPlayPcm(unsigned char* pcm, unsigned int len, unsigned int, int) {
  if (mDecoder == nullptr || mAudioOut == nullptr) return 0;
  const int n = len > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(len);
  if (mAudioOut->Write(pcm, n) != 0) {
    CDT_TRACE(3)("PlayAudioSample erro");
    return 0;
  }
  return 1;
}

int CameraAudioDecOut::EncodeAudio(unsigned char* pcm, unsigned int len, unsigned char* out, int& outLen) {
  if (mDecoder == nullptr) return 0;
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
  delete mDecoder;
  mDecoder = nullptr;
  delete mAudioOut;
  mAudioOut = nullptr;
}
