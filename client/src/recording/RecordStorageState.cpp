#include "RecordStorageState.h"

#include <algorithm>

#include "platform/clock.h"

RecordStorageState::RecordStorageState() : RecordStorageState(Timing{}) {}

RecordStorageState::RecordStorageState(const Timing& timing) : mTiming(timing) {}

bool RecordStorageState::BacksOff(Cause cause) {
  // Each look at these writes to the drive or waits on it.
  return cause == Cause::kDriveGone || cause == Cause::kIoError || cause == Cause::kQuota ||
         cause == Cause::kNotWritable;
}

void RecordStorageState::Found(Cause cause) {
  if (cause == Cause::kCount) return;
  Entry& e = mCause[Index(cause)];
  const uint64_t now = platform::NowMs();
  e.goneSeen = false;
  // Faults that come between two looks leave the back-off as it is.
  if (BacksOff(cause) && (!e.held || now >= e.nextLook)) {
    e.retryMs = e.held ? std::min(mTiming.maxRetryMs, std::max(mTiming.firstRetryMs, e.retryMs * 2))
                       : mTiming.firstRetryMs;
    e.nextLook = now + e.retryMs;
  }
  if (e.held) return;
  e.held = true;
  e.heldSince = now;
  ++e.holds;
  if (mOnHold) mOnHold(cause);
}

void RecordStorageState::Gone(Cause cause) {
  if (cause == Cause::kCount) return;
  Entry& e = mCause[Index(cause)];
  if (!e.held) return;
  const uint64_t now = platform::NowMs();
  if (!e.goneSeen) {
    e.goneSeen = true;
    e.goneSince = now;
  }
  // Settling, the device is looked at at every check again.
  e.nextLook = now;
  if (now - e.goneSince < mTiming.settleMs || now - e.heldSince < mTiming.minHoldMs) return;
  Release(cause);
}

void RecordStorageState::Release(Cause cause) {
  Entry& e = mCause[Index(cause)];
  e.held = false;
  e.goneSeen = false;
  e.retryMs = 0;
  e.nextLook = 0;
  ++e.releases;
  if (mOnRelease) mOnRelease(cause);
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
  return mCause[Index(Cause::kDatabase)].held ? Cause::kDatabase : Cause::kCount;
}
