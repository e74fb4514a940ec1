#pragma once
// Microphone capture for talk-back: 16-bit PCM from the capture device (SDL
// audio), cut into numbered 640-byte blocks of which the last 100 are kept.
// Readers keep their own cursor (the number of the last block they took).
// Capture starts on the first read.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "audiodevices.h"
#include "autolock.h"
#include "iaudioin.h"
#include "platform/audio.h"

struct tagPcmBlock {
  static constexpr int kBytes = 640;
  tagPcmBlock() : nSeq(0) {}
  uint32_t nSeq;  // 0: no block
  unsigned char data[kBytes];
};

// The capture format as the device is asked for it.
struct tagCaptureFormat {
  int nChannels = 0;
  int nSamplesPerSec = 0;
  int nAvgBytesPerSec = 0;
  int nBlockAlign = 0;
  int wBitsPerSample = 0;
  int cbSize = 0;
};

class CDxAudioInEx : public IAudioIn {
 public:
  static constexpr int kNotifyCount = 16;
  static constexpr int kBlockCount = 100;

  CDxAudioInEx();
  ~CDxAudioInEx() override;
  CDxAudioInEx(const CDxAudioInEx&) = delete;
  CDxAudioInEx& operator=(const CDxAudioInEx&) = delete;

  // Chooses the capture device; "" means the first listed one. 1 found, 0 not
  // (the choice stays). Not while running.
  int SelectDevice(const std::string& description) override;
  void SetBitsPerSample(int n) override { m_nBitsPerSample = n; }
  void SetChannels(int n) override { m_nChannels = n; }
  void SetSampleRate(int n) override { m_nSampleRate = n; }

  // Starts capturing; blocks are numbered from 1 again. Nonzero on success (1
  // when already running), 0 when no device could be opened.
  int Start() override;
  // Stops capturing (waits for the device callback), discards all blocks.
  // Not from the device callback.
  void Stop() override;
  // Copies the oldest held block newer than *cursor to dst (len must be 640)
  // and moves the cursor to it: 1, else 0. Starts a stopped capture and
  // records the read tick. Any thread; each reader owns its cursor.
  int GetPcmBlock(void* dst, int len, unsigned* cursor) override;

  int IsRunning() const override { return m_bRunning.load(); }
  unsigned GetLastBlockSeq() override;
  unsigned GetLastReadTick() const override { return m_dwLastReadTick.load(); }

  // Gathers captured PCM into 640-byte blocks (the device callback's work).
  int PutPcm(const void* data, int len);
  // Stores one 640-byte block with the next number; 0 for another length.
  int PutBlock(const void* block, int len);

  unsigned GetNotifySize() const { return m_dwNotifySize; }
  unsigned GetBufferSize() const { return m_dwBufferSize; }
  const tagCaptureFormat& GetFormat() const { return m_wfx; }

 private:
  static void OnCapture(void* user, uint8_t* data, int len);
  void ResetBlocks();
  void PrepareFormat();

  std::atomic<int> m_bRunning{0};
  std::vector<tagAudioDevGuid> m_devices;
  std::string m_device;  // "" is the default device
  platform::AudioDevice m_capture;
  unsigned m_dwNotifySize = 0;
  tagCaptureFormat m_wfx;
  unsigned m_dwBufferSize = 0;
  unsigned m_positions[kNotifyCount] = {};
  int m_nBitsPerSample = 16;
  int m_nChannels = 1;
  int m_nSampleRate;
  // Guarded by m_lock:
  std::vector<tagPcmBlock> m_blocks;
  int m_nWriteIndex = 0;
  uint32_t m_nLastSeq = 0;
  unsigned char m_partial[tagPcmBlock::kBytes];
  int m_nPartial = 0;
  CCriticalSectionEx m_lock;
  std::mutex m_startLock;  // serialises Start and Stop; taken before m_lock
  std::atomic<unsigned> m_dwLastReadTick{0};
};
