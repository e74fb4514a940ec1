#pragma once
// IAudioOut: the PCM output the camera device, the file player and the host
// wrapper hold. The platform binding implements it (CAudioOut) and makes it
// through AudioOutFactory.
#include <memory>
#include <string>

#include "StrivoExport.h"

class STRIVO_API IAudioOut {
 public:
  virtual ~IAudioOut() = default;
  // 0; -2 when the output cannot be made. The format applies at the next Start.
  virtual int Open(int channels, int bitsPerSample, int sampleRate) = 0;
  // 0 when playing, -1 otherwise (also before Open).
  virtual int Start(const std::string& device) = 0;
  // Always -1.
  virtual int Stop() = 0;
  // 0 when queued, else -1.
  virtual int Write(const unsigned char* pcm, int len) = 0;
};

class STRIVO_API AudioOutFactory {
 public:
  // A new, closed output of the platform binding; null when out of memory.
  static std::unique_ptr<IAudioOut> CreateAudioOut();
};
