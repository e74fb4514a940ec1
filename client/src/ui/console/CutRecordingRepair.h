#pragma once
// CutRecordingRepair: at start, the recordings that a power cut or a kill
// left without their index are rebuilt in the background, and each one's row
// is set to what its file holds. Candidates are the RecordTable rows whose
// file is not being written (no writer holds its lock) and is unfinished,
// and the rows that still claim the provisional minute of an older start.
// The operator's MP4 Repair command stays for files from elsewhere.
//
// Threads: Start, the destructor and Wait on the owner's thread; the work
// and the progress calls on a thread of the repair's own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "DBRows.h"

class CDBMan;
class RecordRowKeeper;

class CutRecordingRepair {
 public:
  // Rebuilds a cut file in place: 0 when it then has its index. Any thread.
  using RepairFn = std::function<int(const std::string& path)>;
  // done of total files; called once with (0, total) before the first file
  // and after each file; not at all when nothing needs repair.
  using ProgressFn = std::function<void(int done, int total)>;

  // db, rows: borrowed; they must outlive the repair (the destructor joins).
  CutRecordingRepair(CDBMan* db, RecordRowKeeper& rows, RepairFn repair, ProgressFn progress);
  CutRecordingRepair(const CutRecordingRepair&) = delete;
  CutRecordingRepair& operator=(const CutRecordingRepair&) = delete;
  // Lets the file under way finish, leaves the rest for the next start, and
  // joins.
  ~CutRecordingRepair();

  // Looks at every row and repairs what it finds; while a pass runs, one more
  // pass follows it (a record drive that came back brings its cut files).
  void Start();
  // Until the work is done (tests).
  void Wait();

  enum class FileState { kMissing, kBeingWritten, kCut, kFinished };
  // What a recording's file is now: its writer's lock, then its marker.
  static FileState StateOf(const std::string& path);
  // The length of a finished file's index in milliseconds; -1 without one.
  static int64_t DurationMs(const std::string& path);
  // The end a start gave a row before its file told more (older versions).
  static constexpr int64_t kProvisionalSeconds = 60;

 private:
  void Run();
  void Pass();

  CDBMan* mDB;
  RecordRowKeeper& mRows;
  RepairFn mRepair;
  ProgressFn mProgress;
  std::atomic<bool> mStop{false};
  std::mutex mPassLock;
  bool mRunning = false;  // guarded by mPassLock
  bool mAgain = false;    // guarded by mPassLock
  std::thread mThread;
};
