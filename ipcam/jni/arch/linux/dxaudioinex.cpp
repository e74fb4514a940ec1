/*
 * Turns the device callback's PCM chunks, whatever their length, into fixed numbered blocks that
 * several readers can poll. Captured data runs through OnCapture, PutPcm and PutBlock into a ring
 * guarded by m_lock. GetPcmBlock searches that ring by number, and also starts a stopped capture
 * or restarts one whose device was lost. Start and Stop serialise on m_startLock and close the
 * device without holding m_lock, because closing waits for a callback that may need it.
 */
#include "dxaudioinex.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audiobase.h"
#include "debugtrace.h"
#include "platform/clock.h"

namespace {
constexpr unsigned kMinNotifySize = 1024;
}  // namespace

CDxAudioInEx::CDxAudioInEx() : m_nSampleRate(CAudioBase::GetSampleRate()) {}

CDxAudioInEx::~CDxAudioInEx() { Stop(); }

int CDxAudioInEx::SelectDevice(const std::string& description) {
  CDT_ASSERT(!IsRunning());
  EnumAudioDevices(true, m_devices);
  std::string wanted = description;
  if (wanted.empty() && !m_devices.empty()) wanted = m_devices[0].szDescription;
  return MatchAudioDevice(m_devices, wanted, m_device) ? 1 : 0;
}

unsigned CDxAudioInEx::GetLastBlockSeq() {
  CAutoLock lock(&m_lock);
  return m_nLastSeq;
}

void CDxAudioInEx::ResetBlocks() {
  CAutoLock lock(&m_lock);
  m_blocks.clear();
  m_nPartial = 0;
  m_nLastSeq = 0;
  m_nWriteIndex = 0;
}

// A chunk is an eighth of a second, at least 1024 bytes, cut down to whole frames. 8000 Hz 16-bit
// mono gives 2000-byte chunks and a buffer size of 32000; 44100 Hz 16-bit stereo gives 22050, cut
// to 22048 for its 4-byte frames.
void CDxAudioInEx::PrepareFormat() {
  m_wfx.nChannels = m_nChannels;
  m_wfx.nSamplesPerSec = m_nSampleRate;
  m_wfx.wBitsPerSample = m_nBitsPerSample;
  m_wfx.nBlockAlign = m_nChannels * (m_nBitsPerSample / 8);
  m_wfx.nAvgBytesPerSec = m_wfx.nBlockAlign * m_nSampleRate;
  m_wfx.cbSize = 18;
  unsigned notify = static_cast<unsigned>(m_wfx.nAvgBytesPerSec / 8);
  if (notify < kMinNotifySize) notify = kMinNotifySize;
  if (m_wfx.nBlockAlign > 0) notify -= notify % static_cast<unsigned>(m_wfx.nBlockAlign);
  m_dwNotifySize = notify;
  m_dwBufferSize = kNotifyCount * notify;
  for (int i = 0; i < kNotifyCount; ++i) m_positions[i] = notify * (i + 1) - 1;
}

int CDxAudioInEx::Start() {
  // Serialises starts. The block lock is never held across device calls: the
  // device callback holds the device's own lock while it takes the block lock.
  std::lock_guard<std::mutex> start(m_startLock);
  if (IsRunning()) {
    CDT_TRACE(3)("CDxAudioInEx already running");
    CDT_ASSERT(!"capture already running");
    return 1;
  }
  m_capture.Close();  // what an ended capture left
  ResetBlocks();
  PrepareFormat();
  platform::AudioFormat fmt;
  fmt.sampleRate = m_nSampleRate;
  fmt.channels = m_nChannels;
  fmt.bitsPerSample = m_nBitsPerSample;
  // One callback per notify-size chunk, as the capture buffer's notifications.
  if (!m_capture.Open(true, m_device, fmt, static_cast<int>(m_dwNotifySize), &CDxAudioInEx::OnCapture, this)) {
    return 0;  // no capture device
  }
  m_bRunning = 1;
  m_capture.Start();
  return 1;
}

void CDxAudioInEx::Stop() {
  std::lock_guard<std::mutex> start(m_startLock);
  m_capture.Close();  // waits for the callback; must not hold m_lock here
  m_bRunning = 0;
  // Done only after Close, when no callback can add a block to the emptied ring.
  ResetBlocks();
}

void CDxAudioInEx::OnCapture(void* user, uint8_t* data, int len) {
  static_cast<CDxAudioInEx*>(user)->PutPcm(data, len);
}

// A 2000-byte chunk yields three blocks and leaves 80 bytes. The next such chunk completes a block
// with its first 560 bytes, yields two more and leaves 160.
int CDxAudioInEx::PutPcm(const void* data, int len) {
  CAutoLock lock(&m_lock);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (p == nullptr || len <= 0) return 1;
  if (m_nPartial > 0) {
    const int take = std::min(tagPcmBlock::kBytes - m_nPartial, len);
    memcpy(m_partial + m_nPartial, p, take);
    m_nPartial += take;
    p += take;
    len -= take;
    if (m_nPartial < tagPcmBlock::kBytes) return 1;
    PutBlock(m_partial, tagPcmBlock::kBytes);
    m_nPartial = 0;
  }
  while (len >= tagPcmBlock::kBytes) {
    PutBlock(p, tagPcmBlock::kBytes);
    p += tagPcmBlock::kBytes;
    len -= tagPcmBlock::kBytes;
  }
  if (len > 0) {
    memcpy(m_partial, p, len);
    m_nPartial = len;
  }
  return 1;
}

int CDxAudioInEx::PutBlock(const void* block, int len) {
  if (len != tagPcmBlock::kBytes) {
    CDT_TRACE(3)("invalid pcm block");
    return 0;
  }
  // PutPcm already holds this lock when it calls here, so m_lock must stay recursive.
  CAutoLock lock(&m_lock);
  if (m_blocks.empty()) m_blocks.resize(kBlockCount);
  tagPcmBlock& slot = m_blocks[m_nWriteIndex];
  memcpy(slot.data, block, tagPcmBlock::kBytes);
  // Counted up before storing, so the first block is 1 and 0 still marks a slot never filled.
  slot.nSeq = ++m_nLastSeq;
  m_nWriteIndex = (m_nWriteIndex + 1) % kBlockCount;
  return 1;
}

int CDxAudioInEx::GetPcmBlock(void* dst, int len, unsigned* cursor) {
  // A device that went away ended the capture; the next read starts anew.
  if (IsRunning() && m_capture.IsLost()) Stop();
  if (!IsRunning()) Start();
  m_dwLastReadTick = platform::Tick32();
  if (len != tagPcmBlock::kBytes || dst == nullptr || cursor == nullptr) {
    CDT_ASSERT(len == tagPcmBlock::kBytes);
    CDT_TRACE(3)("invalid pcm buf");
    return 0;
  }
  CAutoLock lock(&m_lock);
  // Also catches the empty ring, where m_nLastSeq is 0, so the modulo below never divides by a
  // zero count.
  if (*cursor >= m_nLastSeq) {
    CDT_TRACE(5)("no pcm buf");
    return 0;
  }
  const int count = static_cast<int>(m_blocks.size());
  // Oldest first: from the write index once the ring has wrapped.
  const int start = (m_nLastSeq > static_cast<uint32_t>(count)) ? m_nWriteIndex : 0;
  // After 250 blocks the write index is 50 and that slot holds number 151. A reader at 120 gets
  // 151 and has lost 121 to 150; one at 200 gets 201.
  for (int i = 0; i < count; ++i) {
    const tagPcmBlock& b = m_blocks[(start + i) % count];
    if (b.nSeq > *cursor) {
      memcpy(dst, b.data, tagPcmBlock::kBytes);
      *cursor = b.nSeq;
      return 1;
    }
  }
  CDT_TRACE(5)("get pcm buf failed");
  return 0;
}

std::unique_ptr<IAudioIn> AudioInFactory::CreateAudioIn() {
  return std::unique_ptr<IAudioIn>(new (std::nothrow) CDxAudioInEx());
}
