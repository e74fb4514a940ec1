#pragma once
// The audio decoder interfaces of the camera core. The platform binding
// implements the G.711 codec (CG711muAudioDecoder) and makes it through
// AudioDecoderFactory.
#include <memory>
#include <vector>

#include "StrivoExport.h"

// Output callback: (PCM, PCM bytes, pass-through 1, pass-through 2, user).
typedef void (*AudioDecodeCallback)(unsigned char* pcm, int len, int extra1, int extra2, void* user);

class STRIVO_API IAudioDecoder {
 public:
  virtual int Decode(const unsigned char* in, int inLen, int extra1, int extra2, unsigned char* out,
                     int outSize, int* outLen) = 0;

 protected:
  ~IAudioDecoder() = default;  // owners delete through CAudioDecoder
};

class STRIVO_API CAudioDecoder : public IAudioDecoder {
 public:
  int Decode(const unsigned char*, int, int, int, unsigned char*, int, int*) override { return 0; }
  virtual ~CAudioDecoder() = default;
  void SetCallback(AudioDecodeCallback callback, void* user) {
    m_pCallback = callback;
    m_pUser = user;
  }

 protected:
  AudioDecodeCallback m_pCallback = nullptr;
  void* m_pUser = nullptr;
};

// A G.711 decoder of one law type that also encodes A-law.
class STRIVO_API IG711AudioCodec : public CAudioDecoder {
 public:
  // The most G.711 or PCM bytes one call takes.
  static constexpr int kMaxInput = 2048;
  // Compresses len PCM bytes (1..kMaxInput) with A-law into out (len / 2
  // bytes); 0, or -1 when refused.
  virtual int Encode(const unsigned char* in, int len, unsigned char* out, int* outLen) = 0;
};

// A decoder of compressed sound to 16-bit interleaved PCM, one packet at a
// time; the platform binding's works over FFmpeg.
class STRIVO_API ISoundDecoder {
 public:
  enum Codec { kAac = 1, kAmrNb = 2 };
  virtual ~ISoundDecoder() = default;
  // Decodes one packet and appends its PCM to *pcm; 0, or -1 when the packet
  // does not decode.
  virtual int Decode(const unsigned char* packet, int length, std::vector<unsigned char>* pcm) = 0;
  // Of the PCM given out (at most 2 channels); 0 before the first packet.
  virtual int Channels() const = 0;
  virtual int SampleRate() const = 0;
};

class STRIVO_API AudioDecoderFactory {
 public:
  // A new decoder of that codec with the sample entry's configuration (may
  // be empty), channels and rate (0 when unknown); null when the codec
  // cannot be decoded here.
  static std::unique_ptr<ISoundDecoder> CreateSoundDecoder(int codec, const unsigned char* config,
                                                           int configLength, int channels, int sampleRate);
  // A new G.711 codec of the platform binding for the law type (0 mu-law, any
  // other value A-law); null when out of memory.
  static std::unique_ptr<IG711AudioCodec> CreateG711Decoder(int lawType);
};
