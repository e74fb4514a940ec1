#pragma once
// Decodes a stream's audio packets (G.711 A-law or mu-law, AMR-NB storage
// frames) into 16-bit mono PCM with libavcodec. One thread at a time.
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace kxplayer {

class AudioDecoder {
 public:
  AudioDecoder() = default;
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Device audio codec: 1 A-law, 2 mu-law, 5 AMR-NB. False when unknown or
  // libavcodec has no decoder for it.
  bool Open(int codec, int sampleRate);
  // Appends the packet's samples to pcm; false when it did not decode.
  bool Decode(const uint8_t* data, int len, std::vector<int16_t>* pcm);
  int SampleRate() const { return rate_; }

  // Whether this libavcodec can decode the device codec at all.
  static bool Available(int codec);

 private:
  AVCodecContext* ctx_ = nullptr;  // owned
  AVFrame* frame_ = nullptr;       // owned
  AVPacket* packet_ = nullptr;     // owned
  int rate_ = 8000;
};

}  // namespace kxplayer
