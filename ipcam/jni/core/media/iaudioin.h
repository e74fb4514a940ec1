#pragma once
// IAudioIn: microphone capture in numbered 640-byte PCM blocks, as talk-back
// reads it. The platform binding implements it (CDxAudioInEx) and makes it
// through AudioInFactory. Readers keep their own cursor (the number of the
// last block they took); capture starts on the first read.
#include <memory>
#include <string>

#include "StrivoExport.h"

class STRIVO_API IAudioIn {
 public:
  virtual ~IAudioIn() = default;
  // Chooses the capture device; "" means the first listed one. 1 found, 0 not
  // (the choice stays). Not while running.
  virtual int SelectDevice(const std::string& description) = 0;
  virtual void SetBitsPerSample(int n) = 0;
  virtual void SetChannels(int n) = 0;
  virtual void SetSampleRate(int n) = 0;
  // Starts capturing; blocks are numbered from 1 again. Nonzero on success (1
  // when already running), 0 when no device could be opened.
  virtual int Start() = 0;
  // Stops capturing (waits for the device callback), discards all blocks.
  virtual void Stop() = 0;
  // Copies the oldest held block newer than *cursor to dst (len must be 640)
  // and moves the cursor to it: 1, else 0. Starts a stopped capture and
  // records the read tick. Any thread; each reader owns its cursor.
  virtual int GetPcmBlock(void* dst, int len, unsigned* cursor) = 0;
  virtual int IsRunning() const = 0;
  virtual unsigned GetLastBlockSeq() = 0;
  virtual unsigned GetLastReadTick() const = 0;
};

class STRIVO_API AudioInFactory {
 public:
  // A new, stopped capture of the platform binding; null when out of memory.
  static std::unique_ptr<IAudioIn> CreateAudioIn();
};
