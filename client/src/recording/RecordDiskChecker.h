#pragma once
// Keeps the record drives from filling up. Once a second (the console's timer
// 33, UI thread) CheckDiskSpace looks at the current record drive; when it is
// short of space it stops recordings it cannot make room for, moves recording
// to another enabled drive with room (told once: a log row, a message and
// the status line naming the drive), and asks the worker thread to delete
// the oldest recordings: RecordTable rows and their files in autoId order
// until the drive has room again (or more than 200 MiB are freed), then the
// oldest dated folder; nothing when deleting all of them could not give the
// drive its room back (told once: it is full of other data). Space,
// writability and presence are those of the file
// system that holds the record folder (a mount of its own below the drive's
// folder included). A drive that cannot be read is not short: it holds
// recording back until it is there again, and its rows stay. When recording
// cannot go on (no room, quota, drive gone, folder not writable, I/O errors)
// it is held back, and goes on by itself as soon as the cause is gone; the
// operator is told at most once a minute per cause (RecordStorageState). A
// camera that should record and cannot start for want of room while the
// others record is shown held too. A file
// being written (one of the console's open recordings, or locked by its writer)
// and today's folder are never deleted. The worker has its own database
// connection and wakes at least every 100 ms; Stop joins it (it checks its
// flag between files). Each job has its part: the holds RecordStorageState,
// the recycling RecordRecycler (the rows of the files it deletes go through
// the row keeper, the one writer of RecordTable), the write probe
// ProbeRecordFolder; this class judges the drives and ties them together.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "AppConfig.h"
#include "RecordDriveRoom.h"
#include "RecordRecycler.h"
#include "RecordStorageState.h"
#include "RecordingCameras.h"
#include "platform/winmsg.h"

class CDBMan;
class CameraRecording;
class RecordRowKeeper;

namespace record_disk {
inline constexpr uint32_t kMsgDiskUsedOut = 1524;  // to the console: show string 119
inline constexpr uint32_t kMsgRecordCheck = 1525;  // to the console: OnRecordCheck(wparam)
inline constexpr uint32_t kMsgDriveBack = 1527;    // to the console: a drive is back, repair its cut files
}  // namespace record_disk

// The operations the worker and the console call.
class IRecordDiskChecker {
 public:
  // 0 and the drive letter of the oldest RecordTable row whose file exists;
  // -1 without a database, -3 on a database error (logged at most once per
  // 10 ms), -4 when no row's file exists. Record table lock.
  virtual int GetOldestVideoFileDisk(char* drive) = 0;
  // Deletes the oldest recordings of the drive (0: any); 1, or 0 after a
  // database error or without a row keeper. Their rows go through the keeper,
  // written (or kept to write later) before it returns. Record table lock per
  // read; worker thread.
  virtual int RemoveOldestRecord(char drive) = 0;
  // While the current drive is short: deletes the oldest dated folder of the
  // record folder; 1, or 0 when that folder cannot be listed.
  virtual int RemoveOldestRecordDir() = 0;
  // 1 when path is the file of the row with the lowest autoId, rows the
  // keeper is removing left out.
  virtual int IsOldestRecord(const std::string& path) = 0;
  // Posts 1524 when report is set (recycling on or off).
  virtual void ReportDiskUsedOut(bool report) = 0;
  // Post 1525 with wparam 0 (start what is decided) or 1 (stop all).
  virtual void RequestRecordCheck() = 0;
  virtual void RequestStopAllRecording() = 0;
  // Mode 0: every camera starts the kind it decides now; mode 1: every
  // recording stops. Recording lock; UI thread. 0.
  virtual int64_t OnRecordCheck(uint64_t mode, int64_t lparam) = 0;

 protected:
  ~IRecordDiskChecker() = default;
};

class RecordDiskChecker : public IRecordDiskChecker {
 public:
  RecordDiskChecker();
  // Stops the worker (Stop).
  virtual ~RecordDiskChecker();
  RecordDiskChecker(const RecordDiskChecker&) = delete;
  RecordDiskChecker& operator=(const RecordDiskChecker&) = delete;

  // The [Setting] values: drives, folders, DiskReservedSpace, RecycleStorage.
  // UI thread; the worker reads the record folder and the current drive.
  AppConfig settings;

  // Borrowed; set before Start.
  void SetDatabase(CDBMan* db) {
    mDB = db;
    mRecycler.SetDatabase(db);
  }
  // The one writer of the recordings' rows (borrowed; set before Start and
  // outliving the worker). Unset, nothing is recycled.
  void SetRecordRows(RecordRowKeeper* rows) { mRecycler.SetRecordRows(rows); }
  // The console's cameras, whose recordings it starts, stops and watches
  // (borrowed).
  void SetDevices(RecordingCameras* devices) { mDevices = devices; }
  // Where 1524 and 1525 go (the console page).
  void SetNotifyWindow(HWND window) { mNotify = window; }

  // Sets the running flag and starts the worker when none runs; true when a
  // worker runs.
  bool Start();
  // Clears the flags and joins the worker (it stops between two files).
  void Stop();
  // Clears the flags without waiting: the worker ends at its next file.
  void RequestStop();
  bool IsWorkerRunning() const { return mThread.joinable(); }

  // The one-second check; UI thread.
  void CheckDiskSpace();

  // Why recording is held back: it stops cleanly, the operator is told once
  // (and a log row written), no start is tried until the cause goes away,
  // and then recording goes on by itself and says so.
  enum class Hold { kNone, kDiskFull, kDriveGone, kNotWritable, kQuota, kIoError };
  // The cause shown (the first of several), kNone when recording may go on.
  Hold GetHold() const;
  // The text of the cause shown ("" when nothing is held): the console's
  // status line while recording is held, or while the database fails.
  std::string HeldText() const;
  // A camera that should record cannot start for want of room while the
  // others record: its pane shows the held mark, the status line the reason.
  bool IsStartRefused() const;
  // What the status line shows while nothing is held: the last move to
  // another drive, for a minute; "" else. UI thread.
  std::string NoticeText() const;
  // Called on the UI thread whenever a hold begins or ends, or a notice comes.
  void SetOnHoldChanged(std::function<void()> f) { mOnHoldChanged = std::move(f); }
  const RecordStorageState& State() const { return mState; }
  // A camera's recording stopped, or its start was refused, because its file
  // could not be written (the errno). Classified by what failed: a folder
  // that is missing and cannot be made is a folder fault whatever the errno;
  // ENOENT with the folder there or makeable: the file was deleted, a new one
  // starts by itself. UI thread.
  void OnRecordFault(int writeError, const std::string& path);
  // The database side: its writes fail (false) or work again (true). The
  // operator is told once; recording goes on. `told`: the caller has told
  // the failure and kept its log row itself, the hold only shows it. Any
  // thread.
  void OnDatabaseWritable(bool writable, bool told = false);
  // Where the operator's messages go; default: the desktop alert.
  void SetAlert(std::function<void(const std::string& text)> alert) { mAlert = std::move(alert); }

  int GetOldestVideoFileDisk(char* drive) override;
  int RemoveOldestRecord(char drive) override;
  int RemoveOldestRecordDir() override;
  int IsOldestRecord(const std::string& path) override;
  void ReportDiskUsedOut(bool report) override;
  void RequestRecordCheck() override;
  void RequestStopAllRecording() override;
  int64_t OnRecordCheck(uint64_t mode, int64_t lparam) override;

  bool IsRemoveRequested() const { return m_bRemoveRequest.load() != 0; }
  char GetRemoveDrive() const { return m_cRemoveDrive.load(); }
  // Held by the record-table statements; the UI thread's own RecordTable
  // work may take it too.
  std::recursive_mutex& RecordTableLock() { return mRecycler.RecordTableLock(); }
  std::recursive_mutex& RecordingLock() { return mRecordingLock; }

  // Whether a file is being written: among the open recordings last taken on
  // the UI thread, or locked by its writer. Any thread.
  bool IsBeingWritten(const std::string& path);

 protected:
  // The cameras' recordings OnRecordCheck goes over; default: the console's.
  // UI thread.
  virtual void CollectCameras(std::vector<CameraRecording*>& out);
  // Paths of the recordings now written; default: the console's open recordings
  // and the files of its recording cameras. UI thread.
  virtual std::vector<std::string> CollectOpenRecordings();

 protected:
  // Tries to write in the folder that a held cause is about (the fault's day
  // folder when it is below the record folder, else the record folder, each
  // at the deepest part that exists): 0, or the errno of what failed. With
  // room, asks for that many megabytes too (a quota's hold). UI thread.
  virtual int ProbeWrite(int roomMB);

 private:
  using Cause = RecordStorageState::Cause;
  void ThreadProc();
  void OnHold(Cause cause);
  void OnRelease(Cause cause);
  void OnNotice(Cause cause, bool held, int holds);
  // waiting: the cameras that should record and do not.
  void NoteRefusedStarts(int waiting);
  // The text of id with the current drive where it has "%s".
  std::string DriveText(int id) const;
  std::string CauseText(Cause cause) const;
  void Tell(const std::string& text);
  // The record folder is where it was: its drive is there and, once seen as
  // a mount of its own, it still is one. UI thread.
  bool RecordFolderThere(const std::string& folder);
  // The drive's or a folder's file system has room above the reserve, a
  // headroom of a twentieth of it (at most 200 MB; at least 10 MB unless
  // cameras are held) and what the cameras allocate ahead: twice what the
  // held ones will (once for their restart, once for the room the check asks
  // of recording cameras), else what the recording ones do. A removal stops there, so one pass frees no more than
  // is needed; a disk-full hold ends there. Any thread.
  bool DriveHasRoomAgain(const std::string& drive);
  bool FolderHasRoomAgain(const std::string& folder, int reserveMB);
  // Whether deleting recordings that take oursBytes on the drive could give
  // it its room back; when not, notes the free room it found (told once on
  // the UI thread). Any thread.
  bool DeletingCanMakeRoom(const std::string& drive, uint64_t oursBytes);
  // Looks again at the causes that need a write to judge, when due.
  void LookAtWriteFaults();
  void TellChanged();
  // A removal found that deleting cannot make the room (told once): no
  // removal is asked for while the free room stays as it was then.
  bool RemovalIsUseless(const std::string& place);
  // Another record folder than the holds are about ends them (NewPlace).
  void NotePlace(const std::string& place);
  void RequestRemoval(char drive);
  // The settings as the calling thread may read them: the worker's copy on
  // the worker, else the settings themselves.
  AppConfig SettingsForThisThread();
  void LogSystem(const std::string& text);

  CDBMan* mDB = nullptr;
  RecordingCameras* mDevices = nullptr;
  HWND mNotify = 0;
  std::function<void(const std::string& text)> mAlert;
  std::function<void()> mOnHoldChanged;
  RecordStorageState mState;          // UI thread
  std::string mFaultFolder;           // UI thread; the folder of the file a kNotWritable hold could not write
  std::string mPlace;                 // UI thread; the record folder the holds are about (its last path)
  std::string mPlaceName;             // UI thread; it as the settings name it ("D:/Record")
  bool mPlaceKnown = false;           // UI thread; mPlace was noted
  std::string mNotice;                // UI thread; see NoticeText
  int mRefusedChecks = 0;             // UI thread; checks in a row that found a start refused
  uint64_t mNoticeUntil = 0;          // UI thread; platform::NowMs
  std::atomic<bool> mDbFailing{false};     // the database side's last word
  std::atomic<bool> mDbFailedSince{false}; // a failure told since the last check
  std::atomic<bool> mDbToldByCaller{false};
  RecordDriveRoom mRoom;  // the drive's room and the cameras' room ahead
  // The free megabytes at which a removal found that deleting could not
  // reach the level (-1: none since the last look); the worker writes it.
  std::atomic<int> mOtherDataFreeMB{-1};
  bool mOtherDataTold = false;        // UI thread; told since recording last went on
  int mWantingAheadMB = 0;                // UI thread; that of the cameras that record or would

  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_bRemoveRequest{0};
  std::atomic<char> m_cRemoveDrive{0};
  std::atomic<bool> mStopRequested{false};  // long operations end early
  std::thread mThread;  // the worker; not joinable when none runs
  std::atomic<std::thread::id> mWorkerId{};
  std::mutex mWakeLock;
  std::condition_variable mWake;

  std::recursive_mutex mRecordingLock;

  std::mutex mOpenLock;
  AppConfig mWorkerSettings;  // guarded by mOpenLock; copied at each request
  // The recycling: the table reads, the deletes, the rows through the keeper.
  RecordRecycler mRecycler{RecordRecycler::Hooks{
      [this] { return SettingsForThisThread(); },
      [this](const std::string& drive) { return DriveHasRoomAgain(drive); },
      [this] { return mStopRequested.load(); },
      [this](const std::string& drive, uint64_t ours) { return DeletingCanMakeRoom(drive, ours); }}};
};
