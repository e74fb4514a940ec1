#pragma once
// CutRecordingRepair: the recording files are the truth of the recordings'
// list. At start, when a record drive is back and when the database can be
// written again, the record folders are walked (their dated folders, one
// listing each) and every file is matched to its RecordTable row, in the
// background:
// - a file without a row gets one from what it holds (start and pane from
//   its name, length from its index), rebuilt first when it is cut (a power
//   cut or a kill left it without its index);
// - a provisional row (its recording never wrote its end) is set to its
//   file, the file rebuilt first when cut; finished rows are not read again
//   unless their file is still cut;
// - a row whose file is proven gone goes: its record folder is there and
//   readable, on a drive that is present, and the file is not;
// - a cut file is rebuilt whatever its row says, and its row set to it (a
//   close that failed when the drive went leaves a finished row on a cut
//   file);
// - a cut file without a row that holds no sample (a kill right after a
//   start) is removed; never one it cannot read, nor one a writer holds.
// Files a writer holds (flock) and files the row keeper has in hand are left
// alone. The rows are written through the keeper. The operator's MP4 Repair
// command stays for files from elsewhere.
//
// Threads: Start, the destructor and Wait on the owner's thread; the work
// and the progress calls on a thread of the repair's own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBRows.h"

class CDBMan;
class RecordRowKeeper;

class CutRecordingRepair {
 public:
  // Rebuilds a cut file in place: 0 when it then has its index; kNoSample
  // when it holds no sample behind its header (left untouched). Any thread.
  using RepairFn = std::function<int(const std::string& path)>;
  static constexpr int kNoSample = 1;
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

  // Walks the record folders (those given and those the rows lie in) and
  // puts right what it finds; while a pass runs, one more pass follows it (a
  // record drive that came back brings its cut files).
  void Start(std::vector<std::string> recordFolders = {});
  // Until the work is done (tests).
  void Wait();

  enum class FileState { kMissing, kBeingWritten, kCut, kFinished };
  // What a recording's file is now: its writer's lock, then its marker.
  static FileState StateOf(const std::string& path);
  // The length of a finished file's index in milliseconds; -1 without one.
  static int64_t DurationMs(const std::string& path);
  // A recording file's name, "Qpp_YYYY.MM.DD hh_mm_ss[(n)]_kind.mp4": the
  // row it stands for (channel pp - 1, start in local time, the kind's
  // name); false for any other name.
  static bool RowFromFileName(const std::string& name, RecordRow* row);
  // The record folder of a recording's path (the folder above its dated
  // folder and pane folder); "" when the path is not laid out so.
  static std::string RecordFolderOf(const std::string& path);
  // How long the pass waits for its rows to be written.
  static constexpr int kWriteWaitMs = 10000;

 private:
  void Run();
  void Pass();
  // Removes a rowless cut file the repair found without a sample.
  void RemoveEmpty(const std::string& path);

  CDBMan* mDB;
  RecordRowKeeper& mRows;
  RepairFn mRepair;
  ProgressFn mProgress;
  std::atomic<bool> mStop{false};
  std::mutex mPassLock;
  std::vector<std::string> mFolders;  // guarded by mPassLock
  bool mRunning = false;  // guarded by mPassLock
  bool mAgain = false;    // guarded by mPassLock
  std::thread mThread;
};
