#pragma once
// RecordRecycler: the disk check's recycling. It reads RecordTable (its own
// connection per thread, the record table lock per statement) and deletes
// the oldest recordings' files; their rows go through the row keeper, the
// one writer of the table. A file being written (one of the open recordings
// it was last given, or locked by its writer) and today's folder are never
// deleted. The worker thread calls the removals; any thread the look-ups.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "AppConfig.h"

class CDBMan;
class RecordRowKeeper;

// Results of GetOldestVideoFileDisk.
inline constexpr int kOldestFound = 0;
inline constexpr int kOldestNoDatabase = -1;
inline constexpr int kOldestDatabaseError = -3;
inline constexpr int kOldestNoFile = -4;

class RecordRecycler {
 public:
  // What the recycling asks of the disk check, on the calling thread.
  struct Hooks {
    // The settings as the calling thread may read them.
    std::function<AppConfig()> settings;
    // The drive (a letter or a path on it) has its room back: a pass ends.
    std::function<bool(const std::string& drive)> hasRoomAgain;
    // A stop was asked: a pass ends between two files.
    std::function<bool()> stopAsked;
    // Deleting recordings that take that many bytes on the drive could give
    // it its room back: else a pass deletes nothing.
    std::function<bool(const std::string& drive, uint64_t oursBytes)> canMakeRoom;
  };

  explicit RecordRecycler(Hooks hooks) : mHooks(std::move(hooks)) {}
  RecordRecycler(const RecordRecycler&) = delete;
  RecordRecycler& operator=(const RecordRecycler&) = delete;

  // Borrowed; set before any call.
  void SetDatabase(CDBMan* db) { mDB = db; }
  void SetRecordRows(RecordRowKeeper* rows) { mRows = rows; }

  // 0 and the drive letter of the oldest row whose file exists; -1 without
  // a database, -3 on a database error (logged at most once per 10 ms), -4
  // when no row's file exists.
  int GetOldestVideoFileDisk(char* drive);
  // 1 when path is the file of the row with the lowest autoId, rows the
  // keeper is removing left out.
  int IsOldestRecord(const std::string& path);
  // Deletes the oldest recordings of the drive (0: any) until the current
  // drive has room again or more than 200 MiB are freed, nothing when all of
  // them deleted could not give it its room back; a row whose file is gone
  // from a drive that is there goes too. 1, or 0 after a database error
  // or without a keeper. The keeper has written (or kept) the rows when it
  // returns.
  int RemoveOldestRecord(char drive);
  // While the current drive is short and the pass before could make room:
  // deletes the oldest dated folder of the record folder; 1, or 0 when that
  // folder cannot be listed.
  int RemoveOldestRecordDir();
  // Among the open recordings last given, or locked by its writer. Any thread.
  bool IsBeingWritten(const std::string& path);
  // The recordings now written, as the UI thread last saw them.
  void SetOpenRecordings(std::vector<std::string> paths);
  std::recursive_mutex& RecordTableLock() { return mRecordTableLock; }

 private:
  // A row's file is gone for good: its drive is there and the file is not.
  bool ProvenGone(const std::string& path);
  bool HoldsFileBeingWritten(const std::string& folder);
  // IsOldestRecord, the rows of removed (autoIds) left out too.
  int IsOldestRow(const std::string& path, const std::unordered_set<int64_t>& removed);
  int RemoveOldestRows(char drive);
  // What the recordings of RecordTable take on the folder's file system;
  // -1 when the table or the folder cannot be read.
  int64_t OurBytesOn(const std::string& folder);
  void LogSystem(const std::string& text);
  // Traces, and logs at most one row per 10 ms.
  void DatabaseError(const std::string& description);

  Hooks mHooks;
  CDBMan* mDB = nullptr;
  RecordRowKeeper* mRows = nullptr;
  std::recursive_mutex mRecordTableLock;
  bool mDbErrorLogged = false;     // guarded by mRecordTableLock
  uint64_t mLastDbErrorTick = 0;   // guarded by mRecordTableLock
  std::mutex mOpenLock;
  std::vector<std::string> mOpenRecordings;  // guarded by mOpenLock
  std::atomic<bool> mPassCannotReach{false};  // the last pass found deleting could not make the room
};
