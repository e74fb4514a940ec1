/*
 * Queues copies of audio and video frames and keeps the queue bounded by dropping whole groups of
 * pictures from its front. PushAVData measures a group with GetGopLength, trims one if enough
 * remains, then appends the copy. The public operations lock m_lock themselves and call one
 * another, which the recursive mutex permits; m_videoFrames must follow each change of the queue.
 */
#include "PreRecordMgn.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "KeyFrame.h"
#include "ScopedSyncLock.h"
#include "VyrTrace.h"

using vyrbase::ScopedSyncLock;

namespace {
constexpr char kSource[] = "PreRecordMgn";

// (value + 1024) rounded down to a multiple of 1024, without wrapping past
// the largest 32-bit value.
unsigned RoundedLimit(unsigned value) {
  // Below the cap the result is above the value: 1500 gives 2048 and 262144 gives 263168.
  const uint64_t rounded = (static_cast<uint64_t>(value) + 1024) / 1024 * 1024;
  return rounded > UINT32_MAX ? UINT32_MAX / 1024 * 1024 : static_cast<unsigned>(rounded);
}
}  // namespace

CPreRecordMgn::CPreRecordMgn(int maxVideoFrames, int isH264, unsigned videoDataMax)
    : m_isH264(isH264),
      m_maxVideoFrames(maxVideoFrames >= 1 && maxVideoFrames <= kMaxVideoFramesLimit ? maxVideoFrames
                                                                                      : kDefaultMaxVideoFrames) {
  SetVideoDataMax(videoDataMax);
}

CPreRecordMgn::~CPreRecordMgn() { ClearFrames(); }

int CPreRecordMgn::SetVideoDataMax(unsigned dwVideoDataMax) {
  ScopedSyncLock hold(&m_lock);
  if (dwVideoDataMax == 0) {
    VB_TRACE(kSource, vyrbase::kTraceProgress)("CPreRecordMgn::SetVideoDataMax Invalid dwVideoDataMax %d",
                                                static_cast<int>(dwVideoDataMax));
    return 0;
  }
  // A 1920x1080 stream asks for 259200 bytes in MakePreRecordInWork, is raised to 262144 here and
  // ends with 263168.
  if (dwVideoDataMax < kMinVideoDataMax) dwVideoDataMax = kMinVideoDataMax;
  m_videoDataMax = RoundedLimit(dwVideoDataMax);
  return 1;
}

int CPreRecordMgn::SetMaxVideoFrames(int count) {
  if (count < 1 || count > kMaxVideoFramesLimit) return 0;
  ScopedSyncLock hold(&m_lock);
  ClearFrames();
  m_maxVideoFrames = count;
  return 1;
}

int CPreRecordMgn::PushAVData(int isVideo, const unsigned char* data, unsigned length, unsigned timeStamp) {
  ScopedSyncLock hold(&m_lock);
  if (m_videoDataMax == 0) {
    VB_TRACE(kSource, vyrbase::kTracePlay)("CPreRecordMgn::PushAVData Invalid Push AV Data Video %d Len %d max=%d",
                                            isVideo, static_cast<int>(length), static_cast<int>(m_videoDataMax));
    return 0;
  }
  if (length > m_videoDataMax) {
    VB_TRACE(kSource, vyrbase::kTracePlay)("CPreRecordMgn::PushAVData Push AV Data Video %d Len %d Max %d", isVideo,
                                            static_cast<int>(length), static_cast<int>(m_videoDataMax));
    // A larger frame is stored, not refused, and lifts the limit: 300000 bytes make it 300032.
    m_videoDataMax = RoundedLimit(length);
  }
  if (m_videoFrames >= m_maxVideoFrames) {
    const int gop = GetGopLength();
    // Waiting for one and a half groups keeps at least half a group after the trim. With video
    // only and a limit of 250, groups of 50 are trimmed at 250 frames, leaving 200, while groups
    // of 200 wait until 300 and leave 100.
    if (gop > 0 && m_videoFrames >= gop * 3 / 2) TrimOneGroupLocked();
  }
  // Without key frames no group can be trimmed: past twice the limit the
  // oldest entries go, so a stream of P frames cannot grow it without end.
  while (isVideo && m_videoFrames >= 2 * m_maxVideoFrames && !m_frames.empty()) PopFrontLocked();
  auto* frame = new (std::nothrow) PreRecordFrame{};
  if (frame == nullptr) return 0;
  // An empty frame still gets one byte, so a stored entry has a non-null data pointer.
  frame->data = new (std::nothrow) unsigned char[length > 0 ? length : 1];
  if (frame->data == nullptr) {
    delete frame;
    VB_TRACE(kSource, vyrbase::kTracePlay)("CPreRecordMgn::PushAVData new Data memory failed. Video %d Len %d",
                                            isVideo, static_cast<int>(length));
    return 0;
  }
  if (length > 0 && data != nullptr) memcpy(frame->data, data, length);
  frame->isVideo = isVideo;
  frame->length = data != nullptr ? length : 0;
  frame->timeStamp = timeStamp;
  m_frames.push_back(frame);
  // Counted only once the entry is in the queue, so a failed allocation leaves count and queue in
  // step.
  if (isVideo) ++m_videoFrames;
  return 1;
}

// Drops entries from the front up to the key frame that follows the first
// group's non-key frames.
void CPreRecordMgn::TrimOneGroupLocked() {
  // Parameter sets and the picture after them each count as key frames, so a break at the first
  // key would cut inside that run. From K K P P K this drops four entries and leaves the last K in
  // front.
  bool nonKeySeen = false;
  while (!m_frames.empty()) {
    PreRecordFrame* f = m_frames.front();
    if (f != nullptr && f->isVideo && IsKeyFrame(f)) {
      if (nonKeySeen) break;
    } else if (f != nullptr && f->isVideo) {
      nonKeySeen = true;
    }
    PopFrontLocked();
  }
}

void CPreRecordMgn::PopFrontLocked() {
  PreRecordFrame* f = m_frames.front();
  // The count is adjusted before Free, because it depends on the entry's isVideo. The caller holds
  // m_lock and has checked that the queue is not empty.
  if (f != nullptr && f->isVideo) --m_videoFrames;
  Free(f);
  m_frames.pop_front();
}

int CPreRecordMgn::GetFrameCount() {
  ScopedSyncLock hold(&m_lock);
  return static_cast<int>(m_frames.size());
}

// The lock ends on return, so a caller that reads the entry must keep pushes and clears away
// meanwhile; the live player does this by staying inside its stream work.
PreRecordFrame* CPreRecordMgn::GetFrame(int i) {
  ScopedSyncLock hold(&m_lock);
  return i >= 0 && static_cast<size_t>(i) < m_frames.size() ? m_frames[static_cast<size_t>(i)] : nullptr;
}

int CPreRecordMgn::GetVideoFrameCount() {
  ScopedSyncLock hold(&m_lock);
  return m_videoFrames;
}

int CPreRecordMgn::GetGopLength() {
  ScopedSyncLock hold(&m_lock);
  int first = -1;
  int nonKey = -1;
  for (size_t i = 0; i < m_frames.size(); ++i) {
    const PreRecordFrame* f = m_frames[i];
    if (f == nullptr || !f->isVideo) continue;
    const bool key = IsKeyFrame(f) != 0;
    if (first < 0) {
      if (key) first = static_cast<int>(i);
    } else if (!key) {
      nonKey = static_cast<int>(i);
    } else if (nonKey >= 0) {
      // Audio between the keys counts too: video K, P, audio, P, K gives 4.
      return static_cast<int>(i) - first;
    }
  }
  return -1;
}

int CPreRecordMgn::FindFirstKeyFrame() {
  ScopedSyncLock hold(&m_lock);
  for (size_t i = 0; i < m_frames.size(); ++i) {
    if (IsKeyFrame(m_frames[i])) return static_cast<int>(i);
  }
  return m_maxVideoFrames;
}

int CPreRecordMgn::IsKeyFrame(const PreRecordFrame* frame) const {
  // Audio bytes are not NAL units and could match a key type by chance.
  if (frame == nullptr || !frame->isVideo) return 0;
  const bool key = m_isH264 ? vyrbase::IsH264KeyFrame(frame->data, frame->length)
                            : vyrbase::IsH265KeyFrame(frame->data, frame->length);
  return key ? 1 : 0;
}

void CPreRecordMgn::ClearFrames() {
  ScopedSyncLock hold(&m_lock);
  for (PreRecordFrame* f : m_frames) Free(f);
  m_frames.clear();
  m_videoFrames = 0;
}

int CPreRecordMgn::GetMaxVideoFrames() {
  ScopedSyncLock hold(&m_lock);
  return m_maxVideoFrames;
}

unsigned CPreRecordMgn::GetVideoDataMax() {
  ScopedSyncLock hold(&m_lock);
  return m_videoDataMax;
}

void CPreRecordMgn::Free(PreRecordFrame* frame) {
  if (frame == nullptr) return;
  delete[] frame->data;
  delete frame;
}
