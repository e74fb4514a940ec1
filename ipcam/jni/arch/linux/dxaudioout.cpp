/*
 * Plays queued PCM: writers append to a ring buffer, and the device's audio thread pulls from it
 * through OnHalf and FillHalf, with m_lock held only around ring accesses. The amount queued
 * steers playback: too little gives silence, and a long backlog raises the playback rate until it
 * has drained. CAudioOut wraps this engine, creates it in Open and turns the 1 and 0 of its Start
 * and Write into 0 and -1. Open has to come first, since Start and Write fail without the engine.
 */
#include "dxaudioout.h"

#include <cstring>
#include <new>

#include "debugtrace.h"
#include "platform/clock.h"

namespace {

// The adaptation constants are those of 8000 Hz 16-bit mono (16000 bytes per
// second) and scale with the format's byte rate.
constexpr int kReferenceBytesPerSecond = 16000;
constexpr int kFastPending = 17000;
constexpr int kNormalPending = 4000;
constexpr int kOk = 0;
constexpr int kFail = static_cast<int>(0x80004005u);

// Process-wide rate statistics; they only feed a trace line.
std::atomic<uint64_t> g_firstReadMs{0};
std::atomic<uint64_t> g_bytesRead{0};
std::atomic<int64_t> g_lastTracedSeconds{0};

// now: when the bytes were read (taken before the read, so that a caller who
// saw them gone and moved on finds them counted at their own time).
void CountRead(int bytes, uint64_t now) {
  uint64_t first = g_firstReadMs.load();
  // 0 means not set yet, so a clock value of 0 is stored as 1. The exchange lets one thread set
  // the start time, and the reload gives the others that same value.
  if (first == 0) {
    g_firstReadMs.compare_exchange_strong(first, now == 0 ? 1 : now);
    first = g_firstReadMs.load();
  }
  const uint64_t total = g_bytesRead.fetch_add(bytes) + bytes;
  const int64_t seconds = static_cast<int64_t>((now - first) / 1000);
  if (seconds > 0 && seconds % 10 == 0 && seconds != g_lastTracedSeconds.load()) {
    g_lastTracedSeconds = seconds;
    CDT_TRACE(5)("audio rate = %.1f", static_cast<double>(total) / static_cast<double>(seconds));
  }
}

}  // namespace

CDxAudioOut::CDxAudioOut() = default;

CDxAudioOut::~CDxAudioOut() {
  Stop();
  CAutoLock lock(&m_lock);
  m_ringBuffer.Free();
}

int CDxAudioOut::SelectDevice(const std::string& description) {
  CDT_ASSERT(!IsRunning());
  EnumAudioDevices(false, m_devices);
  return MatchAudioDevice(m_devices, description, m_device) ? 1 : 0;
}

int CDxAudioOut::BytesPerSecond() const { return m_nSampleRate * m_nBitsPerSample * m_nChannels / 8; }

// Queued bytes at which playback speeds up: 17000 at 8000 Hz 16-bit mono, a little over a second.
// The product is 64-bit because 44100 Hz 16-bit stereo makes it 2998800000, too large for an int.
int CDxAudioOut::FastThreshold() const {
  return static_cast<int>(static_cast<long long>(kFastPending) * BytesPerSecond() / kReferenceBytesPerSecond);
}

int CDxAudioOut::NormalThreshold() const {
  return static_cast<int>(static_cast<long long>(kNormalPending) * BytesPerSecond() / kReferenceBytesPerSecond);
}

int CDxAudioOut::RaisedRate() const { return m_nSampleRate * 17 / 16; }

// Bits per second divided by 200 is 40 ms in bytes: 640 at 8000 Hz 16-bit mono.
int CDxAudioOut::MinimumPending() const { return m_nSampleRate * m_nBitsPerSample * m_nChannels / 200; }

int CDxAudioOut::Start() {
  if (IsRunning()) {
    CDT_TRACE(5)("audio start 2");
    CDT_ASSERT(!"output already running");
    return 1;
  }
  {
    CAutoLock lock(&m_lock);
    // Drops audio queued before this start; the next Write creates the ring again, sized for the
    // format set by then.
    m_ringBuffer.Free();
  }
  platform::AudioFormat fmt;
  fmt.sampleRate = m_nSampleRate;
  fmt.channels = m_nChannels;
  fmt.bitsPerSample = m_nBitsPerSample;
  if (!m_stream.Open(m_device, fmt, kHalfBytes, &CDxAudioOut::OnHalf, this)) {
    CDT_TRACE(3)("Fail to DirectSoundCreate8");
    CDT_TRACE(3)("audio output not opened,device=[%s],error=%s", m_device.c_str(), m_stream.LastError().c_str());
    return 0;
  }
  m_stream.SetVolume(0);  // full volume
  m_bRunning = 1;
  m_stream.Play();
  return 1;
}

// Must not be called with m_lock held: the refill that Close waits for takes it. Queued audio
// stays in the ring until the next Start.
void CDxAudioOut::Stop() {
  m_stream.Close();  // waits for a running refill
  m_bRunning = 0;
}

int CDxAudioOut::Write(const void* pcm, int len) {
  if (pcm == nullptr || len <= 0) return 0;
  CAutoLock lock(&m_lock);
  if (m_ringBuffer.GetSize() == 0) m_ringBuffer.Create(kQueueSeconds * BytesPerSecond());
  if (m_ringBuffer.Write(pcm, static_cast<unsigned>(len)) != 0) {
    CDT_TRACE(5)("m_ringBuffer.Write failed");
    return 0;
  }
  return 1;
}

int CDxAudioOut::GetPendingBytes() {
  CAutoLock lock(&m_lock);
  return m_ringBuffer.GetDataLength();
}

// Maps 0 to 100 linearly onto -10000 to 0, so 50 becomes -5000; GetVolume reverses this. Nothing
// is clamped here.
int CDxAudioOut::SetVolume(int v) {
  if (!m_stream.IsOpen()) return 0;
  return m_stream.SetVolume(v * 100 - 10000) ? 1 : 0;
}

int CDxAudioOut::GetVolume(int* v) {
  int mB = 0;
  if (v == nullptr || !m_stream.IsOpen() || !m_stream.GetVolume(&mB)) return 0;
  *v = mB / 100 + 100;
  return 1;
}

void CDxAudioOut::OnHalf(void* user, uint8_t* half, int len) { static_cast<CDxAudioOut*>(user)->FillHalf(half, len); }

// Between the two thresholds the rate stays as it is. At 8000 Hz 16-bit mono, a backlog that
// reached 17000 bytes plays at 8500 Hz until it falls below 4000, so the rate doesn't flip back
// and forth around one limit.
void CDxAudioOut::AdaptRate(int pending) {
  const int current = m_stream.GetFrequency();
  if (pending >= FastThreshold()) {
    const int raised = RaisedRate();
    if (current != raised) {
      const bool ok = m_stream.SetFrequency(raised);
      CDT_TRACE(3)("SetFrequency(%d),hr=%d", raised, ok ? kOk : kFail);
    }
  } else if (pending < NormalThreshold()) {
    if (current != m_nSampleRate) {
      const bool ok = m_stream.SetFrequency(0);
      CDT_TRACE(3)("SetFrequency(%d),hr=%d", m_nSampleRate, ok ? kOk : kFail);
    }
  }
}

// Runs on the device's audio thread each time a half is due.
void CDxAudioOut::FillHalf(uint8_t* half, int len) {
  int pending;
  {
    CAutoLock lock(&m_lock);
    pending = m_ringBuffer.GetDataLength();
  }
  // The few queued bytes stay in the ring and are played once enough has joined them.
  if (pending < MinimumPending()) {
    CDT_TRACE(3)("mute pcm block cbAudioPending=%d", pending);
    memset(half, 0, len);
    return;
  }
  const int copy = pending < len ? pending : len;
  AdaptRate(pending);
  const uint64_t readMs = platform::NowMs();
  int read;
  {
    CAutoLock lock(&m_lock);
    read = m_ringBuffer.Read(half, static_cast<unsigned>(copy));
  }
  if (read == 0) {
    CountRead(copy, readMs);
  } else {
    CDT_TRACE(5)("GetPcmData failed dwLen=%d", copy);
  }
  // A short half is completed with silence, never with audio of an earlier turn.
  if (read != 0) memset(half, 0, len);
  else if (copy < len) memset(half + copy, 0, len - copy);
}

// ---------------------------------------------------------------------------

CAudioOut::~CAudioOut() {
  Stop();
}

int CAudioOut::Open(int channels, int bitsPerSample, int sampleRate) {
  if (m_pOut == nullptr) {
    m_pOut.reset(new (std::nothrow) CDxAudioOut());
    if (m_pOut == nullptr) return -2;
  }
  // The device gets new settings at the next Start, which opens the stream with them.
  m_pOut->SetChannels(channels & 0xFFFF);
  m_pOut->SetBitsPerSample(bitsPerSample & 0xFFFF);
  m_pOut->SetSampleRate(sampleRate);
  return 0;
}

int CAudioOut::Start(const std::string& device) {
  if (m_pOut == nullptr) return -1;
  // Comes first because SelectDevice asserts a stopped output and CDxAudioOut::Start returns early
  // on a running one, which would keep the old device.
  m_pOut->Stop();
  m_pOut->SelectDevice(device);
  return m_pOut->Start() != 0 ? 0 : -1;
}

int CAudioOut::Stop() {
  if (m_pOut != nullptr) m_pOut->Stop();
  return -1;
}

int CAudioOut::Write(const unsigned char* pcm, int len) {
  if (m_pOut == nullptr) return -1;
  return m_pOut->Write(pcm, len) != 0 ? 0 : -1;
}

std::unique_ptr<IAudioOut> AudioOutFactory::CreateAudioOut() {
  return std::unique_ptr<IAudioOut>(new (std::nothrow) CAudioOut());
}
