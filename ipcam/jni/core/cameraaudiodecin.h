#pragma once
// Microphone capture for hosts that bring their own talk-back path: 640-byte
// PCM blocks (8000 Hz, 16-bit, mono) taken from a periodic callback. One
// thread at a time; not copyable (owns its capture).
#include <cstdint>
#include <memory>

#include "StrivoExport.h"
#include "iaudioin.h"

class STRIVO_API CameraAudioDecIn {
 public:
  // Reads stop the capture after this long without a read.
  static constexpr uint32_t kIdleStopMs = 20000;

  CameraAudioDecIn();
  ~CameraAudioDecIn();
  CameraAudioDecIn(const CameraAudioDecIn&) = delete;
  CameraAudioDecIn& operator=(const CameraAudioDecIn&) = delete;

  // Prepares a new capture (stopped) from the first capture device and resets
  // the cursor; capturing starts at the first GetAudioData.
  void InitAuido();
  // Sets len to 640 and fills buf (at least 640 bytes) when a block was taken;
  // leaves both untouched otherwise. Always 1.
  int GetAudioData(unsigned char* buf, int& len);
  // Stops capturing; the next GetAudioData starts again.
  void StopWork();

 protected:
  // 0 without a capture, else 1.
  int AudioDecodeOut(unsigned char* buf, int& len);

 private:
  uint32_t mCursor = 0;  // number of the last block handed out
  std::unique_ptr<IAudioIn> mAudioSource;
};
