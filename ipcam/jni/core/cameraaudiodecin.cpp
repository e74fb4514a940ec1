/*
 * Hands out microphone audio block by block, using a cursor to remember which block the caller had
 * last. InitAuido must have installed a capture before reads yield anything. Each read first stops
 * a capture left idle too long, then realigns the cursor with the block numbering, and finally
 * asks for the next block.
 */
#include "cameraaudiodecin.h"

#include <cstring>
#include <new>

#include "debugtrace.h"
#include "platform/clock.h"

CameraAudioDecIn::CameraAudioDecIn() = default;

CameraAudioDecIn::~CameraAudioDecIn() { StopWork(); }

void CameraAudioDecIn::InitAuido() {
  std::unique_ptr<IAudioIn> source = AudioInFactory::CreateAudioIn();
  // When no new capture can be made, the previous one stays in place with its cursor.
  if (source == nullptr) return;
  if (mAudioSource != nullptr) {
    mAudioSource->Stop();
    mAudioSource.reset();
  }
  mCursor = source->GetLastBlockSeq();
  source->Stop();
  source->SelectDevice("");
  source->SetBitsPerSample(16);
  source->SetChannels(1);
  source->SetSampleRate(8000);
  mAudioSource = std::move(source);
}

int CameraAudioDecIn::GetAudioData(unsigned char* buf, int& len) {
  if (mAudioSource != nullptr) AudioDecodeOut(buf, len);
  return 1;
}

void CameraAudioDecIn::StopWork() {
  if (mAudioSource != nullptr) mAudioSource->Stop();
}

int CameraAudioDecIn::AudioDecodeOut(unsigned char* buf, int& len) {
  if (mAudioSource == nullptr) return 0;
  const uint32_t now = platform::Tick32();
  // The signed difference stays right when the tick wraps between the two readings.
  if (mAudioSource->IsRunning() && static_cast<int32_t>(now - mAudioSource->GetLastReadTick()) > static_cast<int32_t>(kIdleStopMs)) {
    CDT_TRACE(3)("自动关掉mAudioSource");
    mAudioSource->Stop();
    // The restarted capture numbers its blocks from 1 again.
    mCursor = mAudioSource->GetLastBlockSeq();
  }
  // A capture that restarted by itself (device lost) numbers afresh as well.
  if (mCursor > mAudioSource->GetLastBlockSeq() && mAudioSource->IsRunning()) mCursor = 0;
  // 640 bytes are 320 samples of 16 bits, or 40 ms at 8000 Hz.
  unsigned char block[640];
  unsigned cursor = mCursor;
  if (mAudioSource->GetPcmBlock(block, sizeof(block), &cursor) && buf != nullptr) {
    len = static_cast<int>(sizeof(block));
    memcpy(buf, block, sizeof(block));
  }
  mCursor = cursor;
  return 1;
}
