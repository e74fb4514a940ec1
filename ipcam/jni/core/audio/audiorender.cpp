/*
 * Decodes mu-law frames into a PCM queue that a player empties through Read. Write and Read meet
 * at the queue under m_lock, while the muted and open checks come before it. A backlog is
 * discarded whole rather than played late.
 */
#include "audiorender.h"

#include <atomic>
#include <cstring>
#include <new>

#include "adpcm.h"
#include "audiobase.h"
#include "debugtrace.h"

namespace {
std::atomic<int> g_overflowCount{0};
}  // namespace

CAudioRender::CAudioRender()
    : m_bOpen(0),
      m_nSampleRate(CAudioBase::GetSampleRate()),
      m_nChannels(1),
      m_nBitsPerSample(16),
      m_pScratch(nullptr),
      m_nScratchSize(0),
      m_bMuted(1),
      m_bSilent(false) {}

CAudioRender::~CAudioRender() {
  // Virtual dispatch no longer reaches a derived Close here, so a derived renderer must be closed
  // before its deletion, as AudioRenderCloser does.
  CAudioRender::Close();
  CAutoLock lock(&m_lock);
  m_pcmQueue.Free();
  delete[] m_pScratch;
  m_pScratch = nullptr;
}

int CAudioRender::EnableSilentMode(bool silent) {
  m_bSilent = silent;
  return 0;
}

bool CAudioRender::IsSilentMode() { return m_bSilent; }

int CAudioRender::SetMute(int mute) {
  m_bMuted = mute;
  return 0;
}

// Old contents are not carried over. On failure buf and size stay as they were and remain usable.
bool CAudioRender::GrowScratch(short*& buf, int& size, int bytes) {
  if (size >= bytes) return true;
  short* grown = new (std::nothrow) short[(bytes + 1) / 2];
  if (grown == nullptr) return false;
  delete[] buf;
  buf = grown;
  size = bytes;
  return true;
}

int CAudioRender::Write(const unsigned char* g711, int len) {
  // The upper bound on len keeps 2 * len within an int.
  if (m_bMuted || !m_bOpen || len <= 0 || g711 == nullptr || len > (1 << 28)) return -1;
  CAutoLock lock(&m_lock);
  if (m_pcmQueue.GetSize() == 0) m_pcmQueue.Create(kQueueBytes);
  // Compares bytes with a rate in samples: more than 8000 bytes, half a second of 16-bit mono at 8
  // kHz, drops the queue.
  if (m_pcmQueue.GetDataLength() > CAudioBase::GetSampleRate()) {
    CDT_TRACE(3)("render audio overflow,discard it[%d]", g_overflowCount.fetch_add(1));
    m_pcmQueue.Clear();
  }
  const int cbPcm = 2 * len;
  if (!GrowScratch(m_pScratch, m_nScratchSize, cbPcm)) return -1;
  if (m_bSilent) {
    // Silent mode still queues zeros of the frame's length, so the reader keeps getting data at
    // the same pace.
    memset(m_pScratch, 0, cbPcm);
  } else {
    CAdpcm::Decode(g711, len, m_pScratch, m_nScratchSize);
  }
  unsigned uWrite = 0;
  m_pcmQueue.Write(m_pScratch, static_cast<unsigned>(cbPcm), &uWrite);
  if (static_cast<int>(uWrite) < cbPcm) {
    CDT_TRACE(3)("CAudioRender write overflow,drop audio samples,cbPcm=%d,uWrite=%d", cbPcm, static_cast<int>(uWrite));
  }
  // A partly queued frame is only traced; the caller still gets 0.
  return 0;
}

int CAudioRender::Read(void* dst, int len) {
  if (dst == nullptr || len < 0) return -1;
  CAutoLock lock(&m_lock);
  return m_pcmQueue.Read(dst, static_cast<unsigned>(len)) == 0 ? 0 : -1;
}

void CAudioRender::ApplyGain(short* pcm, int bytes, int factor) {
  if (pcm == nullptr) return;
  for (int i = 0; i < bytes / 2; ++i) {
    long long v = static_cast<long long>(pcm[i]) * factor;
    if (v > 32767) v = 32767;
    // The range is symmetric, so a sample of -32768 becomes -32767 even with factor 1.
    if (v < -32767) v = -32767;
    pcm[i] = static_cast<short>(v);
  }
}
