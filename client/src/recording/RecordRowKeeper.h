#pragma once
// RecordRowKeeper: the one owner of the RecordTable rows of the recordings
// this program writes. A camera item announces the row of the file it asks
// its device to record (Expect); the device's events then move the row in
// step with the file: added when the device opened the file, its start and
// stop set to the file's first and last picture as the events name them
// (firstPictureMs, lastPictureMs), finished by the stop event, removed when
// the recording left no file. Widgets only show rows.
//
// Writes never hold recording back: each change is queued (the latest state
// of each file's row) and written by the keeper's own thread, in one
// transaction per batch. A batch that fails (disk full, read-only, busy) is
// kept and tried again with a growing pause; the listener is told once when
// writes start failing and once when they land again. The database copy is
// refreshed by the same thread on a schedule of its own (at most every
// kBackupIntervalMs, only when rows changed), never per recording.
//
// Threads: any. The events come straight from the device threads, which
// only queue; the keeper's lock guards memory alone and is never held while
// the database is used, so the UI thread never waits for a write or a copy.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBRows.h"

class CDBMan;

// Told whether the recordings' rows can be written. Called on the keeper's
// thread, never under its lock: post to your own thread and return.
class RecordRowsListener {
 public:
  virtual ~RecordRowsListener() = default;
  // Writes began to fail; reason: the database's words. Once per outage.
  virtual void OnRowsUnwritable(const std::string& reason) = 0;
  // What was kept is written: the database can be written again.
  virtual void OnRowsWritable() = 0;
};

class RecordRowKeeper {
 public:
  static constexpr uint64_t kRetryFirstMs = 1000;
  static constexpr uint64_t kRetryMaxMs = 30000;
  static constexpr uint64_t kBackupIntervalMs = 10 * 60 * 1000;

  // db: borrowed, may be null (rows kept in memory only); it must outlive
  // the keeper or be cleared with SetDatabase(nullptr).
  explicit RecordRowKeeper(CDBMan* db = nullptr);
  RecordRowKeeper(const RecordRowKeeper&) = delete;
  RecordRowKeeper& operator=(const RecordRowKeeper&) = delete;
  // Stop().
  ~RecordRowKeeper();

  // Tries once more to write what is kept, then ends the keeper's thread;
  // later changes are kept in memory only. Owner's thread.
  void Stop();
  void SetDatabase(CDBMan* db);
  // Borrowed; null: none. Returns once no call to the old one is running.
  void SetListener(RecordRowsListener* listener);

  // The row of a file about to be asked for; it goes in when the device's
  // start event says the file opened (a failed start forgets it).
  void Expect(const RecordRow& row);
  // Adds the row of a file that is open now.
  void AddOpen(const RecordRow& row);
  // A device event text (key=value lines); others than the three record
  // events are ignored.
  void OnDeviceEvent(const std::string& text);
  // Sets a finished file's row to the span its pictures cover (the repair at
  // start): stop = start + durationMs; the row is added when it has none.
  int SetSpanFromFile(const RecordRow& row, int64_t durationMs);
  // Removes the row of a file that is gone (the repair at start).
  void RemoveRow(const std::string& path);
  // The row (autoId) of a file deleted or proven gone (the disk check's
  // recycling) goes, after whatever the keeper still had to write for the
  // file: when it still had to put a row of the path in or set one, every
  // row of the path goes, so no pending change brings a row back. Kept and
  // tried again like any change while writes fail.
  void RemoveFileRow(const std::string& path, int64_t autoId);
  // A removal of the path's rows is queued and not yet written.
  bool Removing(const std::string& path) const;
  // A log row that goes with the rows (written, or kept, as they are).
  void AddLog(const LogRow& row);

  // The recordings whose files are open, by path.
  std::vector<std::string> OpenPaths() const;
  size_t OpenCount() const;
  // The keeper has the file in hand: expected, open, or a change not yet
  // written. The repair leaves such files to it.
  bool Knows(const std::string& path) const;
  // Changes not yet written.
  size_t PendingCount() const;
  // False from a failed write until a write lands again.
  bool Writable() const;
  // Asks for a write now and waits until nothing is kept (true) or the
  // time-out passes, or the writes fail (false).
  bool Flush(int timeoutMs);

  // Whole seconds of a wall-clock millisecond time, to the nearest.
  static int64_t SecondsOf(int64_t ms) { return (ms + 500) / 1000; }

 private:
  struct Times {
    int64_t firstMs = -1;
    int64_t lastMs = -1;
  };
  // What a file's row needs, in this order.
  struct Change {
    bool removeFirst = false;  // its newest row goes
    std::vector<int64_t> removeIds;  // then these rows go (appended only)
    bool removeAll = false;    // then every row of the path goes
    enum Write { kNone, kInsert, kUpsert } write = kNone;  // then row goes in
    RecordRow row;
    uint64_t order = 0;    // when the file's first change was queued
    uint64_t version = 0;  // bumped by each change
    bool writing = false;  // a batch being written holds a version of it
    bool putWriting = false;  // that version puts a row in or sets one
  };
  static Times ReadTimes(const std::string& text);
  static void ApplyTimes(const Times& times, RecordRow& row);
  // Under mLock.
  // insert: a start's new row; else the row is set (added when missing).
  void QueuePut(const RecordRow& row, bool insert);
  void QueueRemove(const std::string& path);
  void QueueRemoveRow(const std::string& path, int64_t autoId);
  void Run();
  // One batch: true when it was written (or nothing was kept).
  bool WriteBatch();
  void MaybeBackup(uint64_t now);
  void TellListener(bool writable, const std::string& reason);

  std::mutex mWriteLock;  // held by a batch or a copy; taken before mLock
  mutable std::mutex mLock;
  std::condition_variable mWake;
  std::condition_variable mWritten;
  CDBMan* mDB = nullptr;                       // guarded by mLock
  std::map<std::string, RecordRow> mExpected;  // guarded by mLock
  std::map<std::string, RecordRow> mOpen;      // guarded by mLock
  std::map<std::string, Change> mPending;      // guarded by mLock
  std::vector<LogRow> mPendingLogs;            // guarded by mLock
  uint64_t mNextOrder = 0;                     // guarded by mLock
  uint64_t mAttempts = 0;                      // guarded by mLock: batches tried
  bool mFailing = false;                       // guarded by mLock
  bool mFlushAsked = false;                    // guarded by mLock
  bool mStopping = false;                      // guarded by mLock
  bool mChangedSinceBackup = false;            // guarded by mLock
  uint64_t mRetryAtMs = 0;                     // guarded by mLock
  uint64_t mRetryDelayMs = kRetryFirstMs;      // guarded by mLock
  uint64_t mLastBackupMs = 0;                  // guarded by mLock
  std::mutex mListenerLock;                    // held while the listener is called
  RecordRowsListener* mListener = nullptr;     // guarded by mListenerLock
  std::thread mThread;
};
