#pragma once
// G.711 decoding and PCM playback for hosts that bring their own audio stream
// (with a PCM pass-through and an A-law encoder). One thread at a time; not
// copyable (owns its decoder and output).
#include <memory>

#include "StrivoExport.h"
#include "iaudiodecoder.h"
#include "iaudioout.h"

class STRIVO_API CameraAudioDecOut {
 public:
  CameraAudioDecOut();
  ~CameraAudioDecOut();
  CameraAudioDecOut(const CameraAudioDecOut&) = delete;
  CameraAudioDecOut& operator=(const CameraAudioDecOut&) = delete;

  // Opens a decoder for the law type (0 mu-law, else A-law) and a started
  // output of the format on the default device; reopens when open. 1, or 0
  // with "nError=%d" traced (10 decoder, 20 output, 21 format, 22 start).
  int InitAudioDec(int lawType, int channels, int bitsPerSample, int sampleRate);
  // Decodes one G.711 frame (at most 2048 bytes) and plays it: 1, else 0.
  int AudioDecodeOut(unsigned char* data, unsigned int len);
  // Plays raw PCM: 1 when queued, else 0. The last two arguments are unused.
  int AudioPlayPcm(unsigned char* pcm, unsigned int len, unsigned int, int);
  // A-law encodes up to 2048 PCM bytes into out (len / 2 bytes): 1 when
  // outLen > 0, else 0.
  int EncodeAudio(unsigned char* pcm, unsigned int len, unsigned char* out, int& outLen);
  // Closes decoder and output; the PCM buffer stays.
  void UnInitAudioDec();

 private:
  std::unique_ptr<IG711AudioCodec> mDecoder;
  std::unique_ptr<IAudioOut> mAudioOut;
  std::unique_ptr<unsigned char[]> mPcmBuf;
  int mPcmBufSize = 0;
};
