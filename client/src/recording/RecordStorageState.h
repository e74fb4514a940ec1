#pragma once
// Whether recording may go on, and if not why: the one owner of the record
// storage's hold. Each cause enters its hold once (one message, one log row:
// the onHold callback) and leaves it only when it is gone and stays gone
// (onRelease): a check must find it gone for settleMs in a row, and a hold
// lasts at least minHoldMs, so one cause holds and releases at most once a
// minute however its state flickers. A cause that lies with a failing
// device (drive gone, I/O errors) is looked at again with a growing back-off
// instead of at every check. Times are platform::NowMs. No widget, no lock:
// the UI thread only.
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
    kCount
  };
  static constexpr int kCauses = static_cast<int>(Cause::kCount);

  struct Timing {
    uint64_t settleMs = 5000;       // gone this long in a row before a hold ends
    uint64_t minHoldMs = 60000;     // a hold lasts at least this long
    uint64_t firstRetryMs = 2000;   // a failing device: first look after this,
    uint64_t maxRetryMs = 30000;    // then twice as long each time, up to this
  };

  RecordStorageState();
  explicit RecordStorageState(const Timing& timing);

  // Called once when a cause enters its hold, and when it leaves it.
  void SetOnHold(std::function<void(Cause)> f) { mOnHold = std::move(f); }
  void SetOnRelease(std::function<void(Cause)> f) { mOnRelease = std::move(f); }

  // The cause is there (a fault reported, or a check found it): enters its
  // hold unless held already, and starts its settling anew. A look at a
  // failing device that finds it still failing doubles its back-off.
  void Found(Cause cause);
  // A check found the cause gone: once it stayed gone for settleMs and the
  // hold is minHoldMs old, the hold ends. Nothing when it is not held.
  void Gone(Cause cause);
  // Ends the holds of the causes bound to the record folder at once: the
  // operator picked another folder or drive, which is judged afresh.
  void NewPlace();

  // Whether a held cause is due to be looked at now (always for one without
  // a back-off, and for one not held).
  bool DueForLook(Cause cause) const;
  bool IsHeld(Cause cause) const { return mCause[Index(cause)].held; }
  // Recording is held: some cause other than the database is.
  bool HoldsRecording() const;
  // The cause the console shows: the first held one that holds recording,
  // else the database, else kCount.
  Cause Shown() const;
  // How often a cause entered its hold and left it (for logs and tests).
  int Holds(Cause cause) const { return mCause[Index(cause)].holds; }
  int Releases(Cause cause) const { return mCause[Index(cause)].releases; }
  // The back-off of a failing device now (0 for other causes).
  uint64_t RetryMs(Cause cause) const { return mCause[Index(cause)].retryMs; }

  static bool HoldsRecording(Cause cause) { return cause != Cause::kDatabase && cause != Cause::kCount; }
  static bool BacksOff(Cause cause);

 private:
  struct Entry {
    bool held = false;
    uint64_t heldSince = 0;
    bool goneSeen = false;
    uint64_t goneSince = 0;
    uint64_t retryMs = 0;
    uint64_t nextLook = 0;
    int holds = 0;
    int releases = 0;
  };
  static int Index(Cause cause) { return static_cast<int>(cause); }
  void Release(Cause cause);

  Timing mTiming;
  std::array<Entry, kCauses> mCause{};
  std::function<void(Cause)> mOnHold;
  std::function<void(Cause)> mOnRelease;
};
