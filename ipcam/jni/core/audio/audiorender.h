#pragma once
// Audio renderer interface: G.711 mu-law frames in, 16-bit PCM queued for a
// platform part to play. A renderer starts muted and closed. The lock guards
// the queue and the scratch buffer.
#include <atomic>
#include <memory>

#include "autolock.h"
#include "ringbuffer.h"

class CAudioRender {
 public:
  static constexpr int kQueueBytes = 32768;

  CAudioRender();
  virtual ~CAudioRender();
  CAudioRender(const CAudioRender&) = delete;
  CAudioRender& operator=(const CAudioRender&) = delete;

  virtual int Open() { return -1; }
  virtual int Close() { return -1; }
  virtual int EnableSilentMode(bool silent);
  virtual bool IsSilentMode();
  // Queues one mu-law frame as PCM: 0, or -1 when muted, closed or empty.
  virtual int Write(const unsigned char* g711, int len);
  virtual int SetMute(int mute);
  virtual int SetVolume(int) { return 0; }
  virtual int GetVolume(int*) { return 0; }

  int IsOpen() const { return m_bOpen; }
  void SetSampleRate(int n) { m_nSampleRate = n; }
  void SetChannels(int n) { m_nChannels = n; }
  void SetBitsPerSample(int n) { m_nBitsPerSample = n; }
  // Takes len queued bytes: 0, or -1 when fewer are queued.
  int Read(void* dst, int len);
  // Multiplies each sample by factor, saturating at +-32767.
  static void ApplyGain(short* pcm, int bytes, int factor);

 protected:
  // Grows the scratch buffer to bytes; false when it cannot.
  static bool GrowScratch(short*& buf, int& size, int bytes);

  std::atomic<int> m_bOpen;  // polled without the lock
  CCriticalSectionEx m_lock;
  CRingBuffer m_pcmQueue;  // guarded by m_lock
  int m_nSampleRate;
  int m_nChannels;
  int m_nBitsPerSample;
  short* m_pScratch;  // guarded by m_lock
  int m_nScratchSize;
  int m_bMuted;
  bool m_bSilent;
};

// Owns an audio renderer and closes it before deleting it.
struct AudioRenderCloser {
  void operator()(CAudioRender* render) const {
    render->Close();
    delete render;
  }
};
using AudioRenderPtr = std::unique_ptr<CAudioRender, AudioRenderCloser>;
