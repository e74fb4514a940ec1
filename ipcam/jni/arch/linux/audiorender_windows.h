#pragma once
// The renderer on the sound device (SDL audio): the queue is played in
// 640-byte units, 40 ms at 8000 Hz 16-bit mono; a short queue plays silence.
#include <atomic>
#include <string>
#include <vector>

#include "audiodevices.h"
#include "audiorender.h"
#include "platform/audio.h"

class CAudioRender_Windows : public CAudioRender {
 public:
  static constexpr int kUnitBytes = 640;
  static constexpr int kBacklogBytes = 4000;

  CAudioRender_Windows();
  ~CAudioRender_Windows() override;

  // Opens the device and starts playing: 0, or -1 (no device: traced once per
  // process). Owner's thread.
  int Open() override;
  // Stops playing (waits for the device callback) and releases the device: 0.
  int Close() override;
  int EnableSilentMode(bool silent) override;
  bool IsSilentMode() override;
  // Queues one mu-law frame; a backlog above 4000 bytes is dropped first.
  int Write(const unsigned char* g711, int len) override;
  int SetMute(int mute) override;
  // 0..100; 1 when applied to the playing device, else 0 (kept for Open).
  int SetVolume(int volume) override;
  int GetVolume(int* volume) override;

  int SelectDevice(const std::string& description);
  void Pause() { m_bPaused = true; }
  void Resume() { m_bPaused = false; }

 private:
  static void OnUnit(void* user, uint8_t* unit, int len);
  void FillUnit(uint8_t* unit, int len);

  std::vector<tagAudioDevGuid> m_devices;
  std::string m_device;  // "" is the default device
  platform::PlaybackStream m_stream;
  short* m_pScratch2;  // guarded by m_lock
  int m_nScratchSize2;
  std::atomic<int> m_bMuted2;  // set by the owner, read by the producer
  int m_nVolume;
  std::atomic<bool> m_bPaused;
  std::atomic<bool> m_bSilent2;
};
