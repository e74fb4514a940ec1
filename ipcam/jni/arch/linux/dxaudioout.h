#pragma once
// PCM output: decoded 16-bit PCM queued for up to three seconds and played in
// 1000-byte halves on the sound device (SDL audio). While the queue is long the
// output plays slightly faster (rate x 17/16) until it has drained.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audiodevices.h"
#include "iaudioout.h"
#include "autolock.h"
#include "platform/audio.h"
#include "ringbuffer.h"

class CDxAudioOut {
 public:
  static constexpr int kHalfBytes = 1000;
  static constexpr int kQueueSeconds = 3;

  CDxAudioOut();
  virtual ~CDxAudioOut();
  CDxAudioOut(const CDxAudioOut&) = delete;
  CDxAudioOut& operator=(const CDxAudioOut&) = delete;

  // Chooses the playback device by description for the next Start; 1 found,
  // 0 not (the previous choice stays; at first the default device).
  int SelectDevice(const std::string& description);
  void SetChannels(int n) { m_nChannels = n; }
  void SetBitsPerSample(int n) { m_nBitsPerSample = n; }
  void SetSampleRate(int n) { m_nSampleRate = n; }

  // Opens the device and starts playing. 1 when already running, 0 on failure
  // (no device: traced), nonzero on success. Owner's thread.
  int Start();
  // Stops playing and waits for the device callback; the queue survives.
  void Stop();
  // Queues PCM (any thread). 1 written; 0 when the queue refused it (the
  // backlog is then dropped as well).
  int Write(const void* pcm, int len);
  // v in 0..100 while playing; 1 when applied, else 0.
  int SetVolume(int v);
  int GetVolume(int* v);

  bool IsRunning() const { return m_bRunning.load() != 0; }
  // The frequency the device plays the queue at (0 when stopped).
  int GetFrequency() const { return m_stream.GetFrequency(); }
  // Queued bytes.
  int GetPendingBytes();

  // Thresholds of the rate adaptation for the current format.
  int FastThreshold() const;
  int NormalThreshold() const;
  int RaisedRate() const;
  int MinimumPending() const;

 private:
  static void OnHalf(void* user, uint8_t* half, int len);
  void FillHalf(uint8_t* half, int len);
  void AdaptRate(int pending);
  int BytesPerSecond() const;

  std::vector<tagAudioDevGuid> m_devices;
  std::atomic<int> m_bRunning{0};
  CCriticalSectionEx m_lock;
  CRingBuffer m_ringBuffer;  // guarded by m_lock
  std::string m_device;      // "" is the default device
  int m_nSampleRate = 8000;
  int m_nChannels = 1;
  int m_nBitsPerSample = 16;
  platform::PlaybackStream m_stream;
};

// The platform binding's IAudioOut: a CDxAudioOut made at the first Open.
class CAudioOut : public IAudioOut {
 public:
  CAudioOut() = default;
  ~CAudioOut() override;
  CAudioOut(const CAudioOut&) = delete;
  CAudioOut& operator=(const CAudioOut&) = delete;

  // 0; -2 when the output cannot be made. The format applies at the next Start.
  int Open(int channels, int bitsPerSample, int sampleRate) override;
  // 0 when playing, -1 otherwise (also before Open).
  int Start(const std::string& device) override;
  // Always -1.
  int Stop() override;
  // 0 when queued, else -1.
  int Write(const unsigned char* pcm, int len) override;

  CDxAudioOut* GetOutput() { return m_pOut.get(); }

 private:
  std::unique_ptr<CDxAudioOut> m_pOut;
};
