#pragma once
// Whether recording may go on, and if not why: the one owner of the record
// storage's hold. Recording follows its causes at once: a cause found holds
// it (onHold), and a check that finds it gone releases it (onRelease), as
// often as the cause comes and goes. What the operator is told is kept apart
// and limited per cause (onNotice): at most one hold notice and one release
// notice a minute, and a release notice only once the cause stayed gone for
// a while; a cause that keeps coming and going meanwhile is told once, with
// the number of its holds. A cause that lies with a failing device (drive
// gone, I/O errors, a folder or quota that refuses writes) is looked at again
// with a growing back-off instead of at every check. Times are
// platform::NowMs. No widget, no lock: the UI thread only.
#include <array>
#include <cstdint>
#include <functional>

class RecordStorageState {
 public:
  enum class Cause : int {
    kDiskFull = 0,    // no room above the reserve (ENOSPC, or the check)
    kQuota,           // this user's quota used up (EDQUOT): statvfs shows room
    kDriveGone,       // the drive, or the record folder's own mount, is away
    kNotWritable,     // the record folder (or a day folder) cannot be made or written
    kIoError,         // the drive fails with I/O errors (EIO)
    kDatabase,        // the database cannot be written: told, recording goes on
    kStartRefused,    // a camera that should record cannot start for want of room: told, the rest goes on
    kCount
  };
  static constexpr int kCauses = static_cast<int>(Cause::kCount);

  struct Timing {
    uint64_t noticeGapMs = 60000;     // one hold and one release notice per cause at most this often
    uint64_t releaseNoticeMs = 10000;  // gone this long in a row before its release is told
    uint64_t firstRetryMs = 2000;     // a failing device: first look after this,
    uint64_t maxRetryMs = 30000;      // then twice as long each time, up to this
  };

  RecordStorageState();
  explicit RecordStorageState(const Timing& timing);

  // Called each time a cause enters its hold, and each time it leaves it.
  void SetOnHold(std::function<void(Cause)> f) { mOnHold = std::move(f); }
  void SetOnRelease(std::function<void(Cause)> f) { mOnRelease = std::move(f); }
  // What the operator is told: held (true) or released, and how many holds
  // the notice covers (1 unless the cause came and went meanwhile).
  void SetOnNotice(std::function<void(Cause, bool held, int holds)> f) { mOnNotice = std::move(f); }

  // The cause is there (a fault reported, or a check found it): enters its
  // hold unless held already. A look at a failing device that finds it still
  // failing doubles its back-off.
  void Found(Cause cause);
  // A check found the cause gone: the hold ends. Nothing when it is not held.
  void Gone(Cause cause);
  // Ends the holds of the causes bound to the record folder at once: the
  // operator picked another folder or drive, which is judged afresh.
  void NewPlace();
  // Tells what is due to be told (a release that stayed, a hold whose
  // notice waited for its minute). Each check.
  void Tick();

  // Whether a held cause is due to be looked at now (always for one without
  // a back-off, and for one not held).
  bool DueForLook(Cause cause) const;
  bool IsHeld(Cause cause) const { return mCause[Index(cause)].held; }
  // Recording is held: some cause other than the database is.
  bool HoldsRecording() const;
  // The cause the console shows: the first held one that holds recording,
  // else the database, else a refused start, else kCount.
  Cause Shown() const;
  // How often a cause entered its hold and left it, and how often each was
  // told (for logs and tests).
  int Holds(Cause cause) const { return mCause[Index(cause)].holds; }
  int Releases(Cause cause) const { return mCause[Index(cause)].releases; }
  int HoldNotices(Cause cause) const { return mCause[Index(cause)].holdNotices; }
  int ReleaseNotices(Cause cause) const { return mCause[Index(cause)].releaseNotices; }
  // The back-off of a failing device now (0 for other causes).
  uint64_t RetryMs(Cause cause) const { return mCause[Index(cause)].retryMs; }

  static bool HoldsRecording(Cause cause) {
    return cause != Cause::kDatabase && cause != Cause::kStartRefused && cause != Cause::kCount;
  }
  static bool BacksOff(Cause cause);
  // Causes judged by a write in the record folder.
  static bool ProbesWrites(Cause cause);

 private:
  struct Entry {
    bool held = false;
    uint64_t releasedAt = 0;
    uint64_t retryMs = 0;
    uint64_t lastRetryMs = 0;  // the back-off its last hold ended with
    uint64_t nextLook = 0;
    int holds = 0;
    int releases = 0;
    // The notices: the last one said held; when each kind was last told
    // (valid once told); the holds since the last release notice.
    bool toldHeld = false;
    bool holdTold = false, releaseTold = false;
    uint64_t holdToldAt = 0, releaseToldAt = 0;
    int untoldHolds = 0;
    int holdNotices = 0, releaseNotices = 0;
  };
  static int Index(Cause cause) { return static_cast<int>(cause); }
  void Release(Cause cause);
  void Notice(Cause cause);

  Timing mTiming;
  std::array<Entry, kCauses> mCause{};
  std::function<void(Cause)> mOnHold;
  std::function<void(Cause)> mOnRelease;
  std::function<void(Cause, bool, int)> mOnNotice;
};
