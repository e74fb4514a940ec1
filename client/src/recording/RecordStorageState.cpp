#include "RecordStorageState.h"

#include <algorithm>

#include "platform/clock.h"

RecordStorageState::RecordStorageState() : RecordStorageState(Timing{}) {}

RecordStorageState::RecordStorageState(const Timing& timing) : mTiming(timing) {}

bool RecordStorageState::BacksOff(Cause cause) {
  // Each look at these writes to the drive or waits on it.
  return cause == Cause::kDriveGone || ProbesWrites(cause);
}

bool RecordStorageState::ProbesWrites(Cause cause) {
  return cause == Cause::kIoError || cause == Cause::kQuota || cause == Cause::kNotWritable;
}

void RecordStorageState::Found(Cause cause) {
  if (cause == Cause::kCount) return;
  Entry& e = mCause[Index(cause)];
  const uint64_t now = platform::NowMs();
  // Faults that come between two looks leave the back-off as it is.
  // A write that failed again soon after its hold ended goes on with the
  // back-off it had: a write that works for a probe and fails for the
  // cameras starts and stops them less and less often.
  const bool again = !e.held && ProbesWrites(cause) && e.releases > 0 && now - e.releasedAt < mTiming.noticeGapMs;
  if (BacksOff(cause) && (!e.held || now >= e.nextLook)) {
    e.retryMs = e.held || again ? std::min(mTiming.maxRetryMs, std::max(mTiming.firstRetryMs, e.lastRetryMs * 2))
                                : mTiming.firstRetryMs;
    e.lastRetryMs = e.retryMs;
    e.nextLook = now + e.retryMs;
  }
  if (e.held) return;
  e.held = true;
  ++e.holds;
  ++e.untoldHolds;
  if (mOnHold) mOnHold(cause);
  Notice(cause);
}

void RecordStorageState::Gone(Cause cause) {
  if (cause == Cause::kCount) return;
  Entry& e = mCause[Index(cause)];
  if (!e.held) return;
  Release(cause);
}

void RecordStorageState::Release(Cause cause) {
  Entry& e = mCause[Index(cause)];
  e.held = false;
  e.releasedAt = platform::NowMs();
  e.retryMs = 0;
  e.nextLook = 0;
  ++e.releases;
  if (mOnRelease) mOnRelease(cause);
  Notice(cause);
}

void RecordStorageState::Tick() {
  for (int i = 0; i < kCauses; ++i) Notice(static_cast<Cause>(i));
}

void RecordStorageState::Notice(Cause cause) {
  Entry& e = mCause[Index(cause)];
  const uint64_t now = platform::NowMs();
  const auto due = [&](bool told, uint64_t at) { return !told || now - at >= mTiming.noticeGapMs || now < at; };
  if (e.held && !e.toldHeld && due(e.holdTold, e.holdToldAt)) {
    e.toldHeld = e.holdTold = true;
    e.holdToldAt = now;
    ++e.holdNotices;
    if (mOnNotice) mOnNotice(cause, true, e.untoldHolds);
  } else if (!e.held && e.toldHeld && now - e.releasedAt >= mTiming.releaseNoticeMs &&
             due(e.releaseTold, e.releaseToldAt)) {
    // A cause that came and went since it was told is told once, with the
    // number of its holds.
    e.toldHeld = false;
    e.releaseTold = true;
    e.releaseToldAt = now;
    ++e.releaseNotices;
    const int holds = e.untoldHolds;
    e.untoldHolds = 0;
    if (mOnNotice) mOnNotice(cause, false, holds);
  }
}

void RecordStorageState::NewPlace() {
  for (Cause cause : {Cause::kDiskFull, Cause::kQuota, Cause::kDriveGone, Cause::kNotWritable, Cause::kIoError}) {
    if (mCause[Index(cause)].held) Release(cause);
  }
}

bool RecordStorageState::DueForLook(Cause cause) const {
  if (cause == Cause::kCount) return false;
  const Entry& e = mCause[Index(cause)];
  return !e.held || !BacksOff(cause) || platform::NowMs() >= e.nextLook;
}

bool RecordStorageState::HoldsRecording() const {
  for (int i = 0; i < kCauses; ++i) {
    if (mCause[i].held && HoldsRecording(static_cast<Cause>(i))) return true;
  }
  return false;
}

RecordStorageState::Cause RecordStorageState::Shown() const {
  for (int i = 0; i < kCauses; ++i) {
    if (mCause[i].held && HoldsRecording(static_cast<Cause>(i))) return static_cast<Cause>(i);
  }
  for (Cause cause : {Cause::kDatabase, Cause::kStartRefused}) {
    if (mCause[Index(cause)].held) return cause;
  }
  return Cause::kCount;
}
