/*
 * Write decodes G.711 frames on the producer's side into a PCM queue, and the device's audio
 * thread drains that queue through OnUnit and FillUnit one unit at a time. m_lock guards the queue
 * and the scratch buffer, while the mute, pause and silent flags are atomics read without it.
 * SelectDevice has to run before Open to affect which device is opened. A new renderer starts
 * muted, so Write refuses audio until SetMute(0).
 */
#include "audiorender_windows.h"

#include <cstring>

#include "adpcm.h"
#include "debugtrace.h"

namespace {
std::atomic<bool> g_openFailureTraced{false};
}  // namespace

CAudioRender_Windows::CAudioRender_Windows()
    : m_pScratch2(nullptr), m_nScratchSize2(0), m_bMuted2(1), m_nVolume(100), m_bPaused(false), m_bSilent2(false) {}

CAudioRender_Windows::~CAudioRender_Windows() {
  // Closing comes first and without m_lock: it waits for a running refill, and that refill may
  // itself be waiting for the lock.
  Close();
  CAutoLock lock(&m_lock);
  m_pcmQueue.Free();
  delete[] m_pScratch2;
  m_pScratch2 = nullptr;
}

int CAudioRender_Windows::SelectDevice(const std::string& description) {
  CDT_ASSERT(!IsOpen());
  EnumAudioDevices(false, m_devices);
  return MatchAudioDevice(m_devices, description, m_device) ? 1 : 0;
}

int CAudioRender_Windows::Open() {
  if (IsOpen()) {
    CDT_ASSERT(!"renderer already open");
    return 0;
  }
  m_stream.Close();  // what an earlier failed Open left
  {
    CAutoLock lock(&m_lock);
    m_pcmQueue.Free();
  }
  platform::AudioFormat fmt;
  fmt.sampleRate = m_nSampleRate;
  fmt.channels = m_nChannels;
  fmt.bitsPerSample = m_nBitsPerSample;
  if (!m_stream.Open(m_device, fmt, kUnitBytes, &CAudioRender_Windows::OnUnit, this)) {
    // The flag is shared by all renderers and stays set, so a device that keeps failing does not
    // flood the trace.
    if (!g_openFailureTraced.exchange(true)) {
      CDT_TRACE(3)("Fail to DirectSoundCreate8");
      CDT_TRACE(3)("audio renderer not opened,error=%s", m_stream.LastError().c_str());
    }
    return -1;
  }
  m_bOpen = 1;
  SetVolume(m_nVolume);
  m_stream.Play();
  return 0;
}

int CAudioRender_Windows::Close() {
  m_stream.Close();  // waits for a running refill
  m_bOpen = 0;
  return 0;
}

int CAudioRender_Windows::EnableSilentMode(bool silent) {
  CDT_TRACE(5)("CAudioRender_Windows::EnableSilentMode(silent=%d)", silent ? 1 : 0);
  m_bSilent2 = silent;
  return 0;
}

bool CAudioRender_Windows::IsSilentMode() { return m_bSilent2; }

int CAudioRender_Windows::Write(const unsigned char* g711, int len) {
  // The upper bound keeps 2 * len at or below 2^29, well inside an int.
  if (m_bMuted2 || !IsOpen() || len <= 0 || g711 == nullptr || len > (1 << 28)) return -1;
  CAutoLock lock(&m_lock);
  if (m_pcmQueue.GetSize() == 0) m_pcmQueue.Create(kQueueBytes);
  // Older audio is dropped rather than delayed.
  if (m_pcmQueue.GetDataLength() > kBacklogBytes) m_pcmQueue.Clear();
  // Each G.711 byte becomes a 16-bit sample: 160 bytes give 320 bytes of PCM, half a unit.
  const int cbPcm = 2 * len;
  if (!GrowScratch(m_pScratch2, m_nScratchSize2, cbPcm)) return -1;
  CAdpcm::Decode(g711, len, m_pScratch2, m_nScratchSize2);
  unsigned taken = 0;
  m_pcmQueue.Write(m_pScratch2, static_cast<unsigned>(cbPcm), &taken);
  if (static_cast<int>(taken) < cbPcm) CDT_TRACE(3)("CAudioRender_Windows write overflow,drop audio samples");
  return 0;
}

int CAudioRender_Windows::SetMute(int mute) {
  m_bMuted2 = mute;
  if (mute && IsOpen()) {
    CAutoLock lock(&m_lock);
    m_pcmQueue.Clear();
  }
  return 0;
}

int CAudioRender_Windows::SetVolume(int volume) {
  if (volume < 0 || volume > 100) {
    CDT_ASSERT(volume >= 0 && volume <= 100);
    return 0;
  }
  m_nVolume = volume;
  if (!m_stream.IsOpen()) return 0;
  // Maps 0..100 linearly onto -10000..0: 50 becomes -5000, which GetVolume turns back into 50.
  return m_stream.SetVolume(volume * 100 - 10000) ? 1 : 0;
}

int CAudioRender_Windows::GetVolume(int* volume) {
  int mB = 0;
  if (volume == nullptr || !m_stream.IsOpen() || !m_stream.GetVolume(&mB)) return 0;
  *volume = mB / 100 + 100;
  return 1;
}

void CAudioRender_Windows::OnUnit(void* user, uint8_t* unit, int len) {
  static_cast<CAudioRender_Windows*>(user)->FillUnit(unit, len);
}

// Runs on the device's audio thread for every 640-byte unit.
void CAudioRender_Windows::FillUnit(uint8_t* unit, int len) {
  if (!m_bPaused && !m_bSilent2) {
    CAutoLock lock(&m_lock);
    // A partial unit is never played: with 320 bytes queued, a 640-byte request gets silence and
    // the 320 bytes wait for the next frame.
    if (m_pcmQueue.GetDataLength() >= len && m_pcmQueue.Read(unit, static_cast<unsigned>(len)) == 0) return;
  }
  // 8-bit PCM is unsigned, so its silence is the midpoint 0x80 rather than zero.
  memset(unit, m_nBitsPerSample == 8 ? 0x80 : 0, len);
}
