/*
 * Keeps the rows of recordings in memory as pending changes, one per file path, and writes them to
 * the database from a single thread of its own. Callers and device events change the maps under
 * mLock and wake that thread. Run decides when a batch or a database copy is due, and WriteBatch
 * copies what is pending, writes it without mLock, then reconciles the result with whatever was
 * queued meanwhile. mWriteLock keeps batches, copies and a change of database apart and is taken
 * before mLock.
 */
#include "RecordRowKeeper.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "DBMan.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "textprotocol.h"

// Counting the backup interval from now puts the first copy at least one interval after the start.
// The thread starts in the body, when every member it uses is already built.
RecordRowKeeper::RecordRowKeeper(CDBMan* db) : mDB(db), mLastBackupMs(platform::NowMs()) {
  mThread = std::thread([this] { Run(); });
}

RecordRowKeeper::~RecordRowKeeper() { Stop(); }

// The flag is set under mLock so that Run cannot miss it between testing it and going to sleep. A
// second call, such as the destructor's after an explicit Stop, finds the thread no longer
// joinable and returns. The listener must not call this: it runs on the keeper's thread, which
// cannot join itself.
void RecordRowKeeper::Stop() {
  {
    std::lock_guard<std::mutex> lock(mLock);
    mStopping = true;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void RecordRowKeeper::SetDatabase(CDBMan* db) {
  // Waits for a batch or a copy under way on the old one.
  std::lock_guard<std::mutex> writing(mWriteLock);
  std::lock_guard<std::mutex> lock(mLock);
  if (db == mDB) return;
  mDB = db;
  // What was kept belongs to the old database.
  mPending.clear();
  mPendingLogs.clear();
  mFailing = false;
  // With nothing pending any more, a waiting Flush can return.
  mWritten.notify_all();
}

void RecordRowKeeper::SetListener(RecordRowsListener* listener) {
  std::lock_guard<std::mutex> lock(mListenerLock);
  mListener = listener;
}

// The caller holds mLock. Version 0 marks an entry just made by the map look-up. Order is given
// once and version at each change, both from one counter: with mNextOrder at 7, a new path gets
// order 8 and version 9, and its next change leaves order at 8 and makes version 10.
void RecordRowKeeper::QueuePut(const RecordRow& row, bool insert) {
  if (!mDB || mStopping) return;
  Change& change = mPending[row.filePath];
  if (change.version == 0) change.order = ++mNextOrder;
  change.version = ++mNextOrder;
  // A start not yet written stays an insertion: a row of the same path from
  // before keeps its own.
  change.write = insert || change.write == Change::kInsert ? Change::kInsert : Change::kUpsert;
  change.row = row;
  mWake.notify_all();
}

void RecordRowKeeper::QueueRemove(const std::string& path) {
  if (!mDB || mStopping) return;
  auto it = mPending.find(path);
  if (it != mPending.end() && it->second.write == Change::kInsert && !it->second.writing) {
    // The row never went in: nothing to take out.
    it->second.write = Change::kNone;
    it->second.version = ++mNextOrder;
    if (!it->second.removeFirst) mPending.erase(it);
    mWritten.notify_all();
    return;
  }
  // Reached as well when the insertion is in a batch under way: the removal then queues behind it
  // and takes the row out in the next batch.
  Change& change = mPending[path];
  if (change.version == 0) change.order = ++mNextOrder;
  change.version = ++mNextOrder;
  change.removeFirst = true;
  change.write = Change::kNone;
  change.row = RecordRow{};
  change.row.filePath = path;
  mWake.notify_all();
}

void RecordRowKeeper::QueueRemoveRow(const std::string& path, int64_t autoId) {
  if (!mDB || mStopping) return;
  // Never the shortcut QueueRemove takes for an insertion not yet written:
  // the row named is in the table. A put still to come, or under way, may
  // add one more of the path: all of them go then.
  auto it = mPending.find(path);
  // Looked up before the entry is changed below, as write is reset there and the put would no
  // longer be seen. With an upsert pending and autoId 12, the batch removes row 12 and then every
  // row of the path.
  const bool put = it != mPending.end() &&
                   (it->second.write != Change::kNone || (it->second.writing && it->second.putWriting));
  Change& change = mPending[path];
  if (change.version == 0) change.order = ++mNextOrder;
  change.version = ++mNextOrder;
  change.removeIds.push_back(autoId);
  if (put) change.removeAll = true;
  change.write = Change::kNone;
  change.row = RecordRow{};
  change.row.filePath = path;
  mWake.notify_all();
}

// Nothing is queued for the database yet; the row waits in memory for the start event of the same
// path. A second call for a path replaces the first.
void RecordRowKeeper::Expect(const RecordRow& row) {
  std::lock_guard<std::mutex> lock(mLock);
  mExpected[row.filePath] = row;
}

void RecordRowKeeper::AddOpen(const RecordRow& row) {
  std::lock_guard<std::mutex> lock(mLock);
  RecordRow copy = row;
  copy.provisional = true;
  mOpen[row.filePath] = copy;
  QueuePut(copy, true);
}

// A key that is missing or empty leaves its time at -1. Text that is no number gives 0, which
// ApplyTimes also takes as not known.
RecordRowKeeper::Times RecordRowKeeper::ReadTimes(const std::string& text) {
  CTextProtocol msg(text.c_str(), '=');
  Times t;
  const std::string first = msg.GetString("firstPictureMs", "").c_str();
  const std::string last = msg.GetString("lastPictureMs", "").c_str();
  if (!first.empty()) t.firstMs = std::atoll(first.c_str());
  if (!last.empty()) t.lastMs = std::atoll(last.c_str());
  return t;
}

// An unknown first picture leaves the start as it was, and an unknown last one makes the stop the
// current time. A first picture at 10499 ms gives second 10, a last one at 12500 ms gives 13. The
// stop is never left before the start.
void RecordRowKeeper::ApplyTimes(const Times& times, RecordRow& row) {
  if (times.firstMs > 0) row.start = SecondsOf(times.firstMs);
  row.stop = times.lastMs > 0 ? SecondsOf(times.lastMs) : static_cast<int64_t>(std::time(nullptr));
  if (row.stop < row.start) row.stop = row.start;
}

void RecordRowKeeper::OnDeviceEvent(const std::string& text) {
  CTextProtocol msg(text.c_str(), '=');
  const std::string event = msg.GetString("event", "").c_str();
  const bool start = event == "EVT_StartRecord", stop = event == "EVT_StopRecord";
  if (!start && !stop && event != "EVT_RefreshRecordTime") return;
  const std::string path = msg.GetString("filePath", "").c_str();
  // An event without an error key counts as failed.
  const int error = msg.GetInt("error", -1);
  const Times times = ReadTimes(text);
  std::lock_guard<std::mutex> lock(mLock);
  if (start) {
    auto it = mExpected.find(path);
    if (it == mExpected.end()) return;
    // Copied before the erase, which ends the life of the entry.
    RecordRow row = it->second;
    mExpected.erase(it);
    // Only a file the device opened gets its row.
    if (error != 0) return;
    if (times.firstMs > 0) ApplyTimes(times, row);
    else row.stop = row.start;
    row.provisional = true;
    mOpen[path] = row;
    QueuePut(row, true);
    return;
  }
  if (stop) mExpected.erase(path);
  auto it = mOpen.find(path);
  // Refresh and stop events count only for files a start event or AddOpen put into mOpen.
  if (it == mOpen.end()) return;
  if (error != 0) {
    // A recording that got no picture left no file: nor does it keep its row.
    if (stop) {
      QueueRemove(path);
      mOpen.erase(it);
    }
    return;
  }
  if (stop) CDT_TRACE(3)("add record file to db,filePath=%s", path.c_str());
  ApplyTimes(times, it->second);
  it->second.provisional = !stop;
  // Queued as an upsert, but QueuePut keeps it an insertion while the start's row has not been
  // written.
  QueuePut(it->second, false);
  if (stop) mOpen.erase(it);
}

// A negative duration counts as zero; 90400 ms adds 90 seconds. A return of 0 does not mean the
// row is written, as that happens later on the keeper's thread.
int RecordRowKeeper::SetSpanFromFile(const RecordRow& row, int64_t durationMs) {
  RecordRow copy = row;
  copy.stop = copy.start + SecondsOf(durationMs < 0 ? 0 : durationMs);
  copy.provisional = false;
  std::lock_guard<std::mutex> lock(mLock);
  if (!mDB) return -1;
  QueuePut(copy, false);
  return 0;
}

void RecordRowKeeper::RemoveRow(const std::string& path) {
  std::lock_guard<std::mutex> lock(mLock);
  QueueRemove(path);
}

void RecordRowKeeper::RemoveFileRow(const std::string& path, int64_t autoId) {
  std::lock_guard<std::mutex> lock(mLock);
  QueueRemoveRow(path, autoId);
}

// Stays true while the removal is being written, since an entry leaves mPending only after its
// batch succeeded. A removal queued by RemoveRow sets removeFirst alone and does not count here.
bool RecordRowKeeper::Removing(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mLock);
  auto it = mPending.find(path);
  return it != mPending.end() && (it->second.removeAll || !it->second.removeIds.empty());
}

void RecordRowKeeper::AddLog(const LogRow& row) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mDB || mStopping) return;
  mPendingLogs.push_back(row);
  mWake.notify_all();
}

std::vector<std::string> RecordRowKeeper::OpenPaths() const {
  std::lock_guard<std::mutex> lock(mLock);
  std::vector<std::string> paths;
  for (const auto& [path, row] : mOpen) paths.push_back(path);
  return paths;
}

size_t RecordRowKeeper::OpenCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mOpen.size();
}

bool RecordRowKeeper::Knows(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mLock);
  return mExpected.count(path) || mOpen.count(path) || mPending.count(path);
}

size_t RecordRowKeeper::PendingCount() const {
  std::lock_guard<std::mutex> lock(mLock);
  return mPending.size() + mPendingLogs.size();
}

bool RecordRowKeeper::Writable() const {
  std::lock_guard<std::mutex> lock(mLock);
  return !mFailing;
}

bool RecordRowKeeper::Flush(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mLock);
  // During an outage mFailing is already true, so the wait must also see a further attempt end;
  // otherwise it would return before the asked write was tried.
  const uint64_t before = mAttempts;
  mFlushAsked = true;
  mWake.notify_all();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  mWritten.wait_until(lock, deadline, [&] {
    return (mPending.empty() && mPendingLogs.empty()) || (mFailing && mAttempts > before) || mStopping;
  });
  return mPending.empty() && mPendingLogs.empty();
}

void RecordRowKeeper::Run() {
  std::unique_lock<std::mutex> lock(mLock);
  while (!mStopping) {
    const uint64_t now = platform::NowMs();
    const bool kept = !mPending.empty() || !mPendingLogs.empty();
    // A flush request skips the rest of the retry pause, once.
    if (kept && (mFlushAsked || !mFailing || now >= mRetryAtMs)) {
      mFlushAsked = false;
      lock.unlock();
      WriteBatch();
      lock.lock();
      continue;
    }
    const bool backupWanted = mDB && mChangedSinceBackup && !mFailing && !kept;
    if (backupWanted && now - mLastBackupMs >= kBackupIntervalMs) {
      lock.unlock();
      MaybeBackup(now);
      lock.lock();
      continue;
    }
    // Zero means to sleep until notified, with no time limit.
    uint64_t waitMs = 0;
    // Something kept gets here only while writes fail and the retry time is still ahead, so the
    // subtraction cannot wrap: a retry at 12000 with now at 9500 waits 2500 ms.
    if (kept) waitMs = mRetryAtMs - now;
    else if (backupWanted) waitMs = mLastBackupMs + kBackupIntervalMs - now;
    // A test's clock that jumps is looked at often.
    const int look = platform::ClockJumpLookMs();
    if (look > 0 && (waitMs == 0 || waitMs > static_cast<uint64_t>(look))) waitMs = static_cast<uint64_t>(look);
    if (waitMs == 0) mWake.wait(lock);
    else mWake.wait_for(lock, std::chrono::milliseconds(waitMs));
  }
  // What is kept gets one more try before the keeper goes.
  const bool kept = !mPending.empty() || !mPendingLogs.empty();
  CDBMan* db = mDB;
  lock.unlock();
  if (kept) WriteBatch();
  // Must run on this thread, whose own connection it gives back.
  if (db) db->ReleaseThreadConnection();
}

bool RecordRowKeeper::WriteBatch() {
  std::lock_guard<std::mutex> writing(mWriteLock);
  std::vector<std::pair<std::string, Change>> batch;
  std::vector<LogRow> logs;
  CDBMan* db = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    db = mDB;
    if (!db) return true;
    // The marks tell QueueRemove and QueueRemoveRow that this version may already be reaching the
    // table, so they queue a removal instead of just dropping the put.
    for (auto& [path, change] : mPending) {
      change.writing = true;
      change.putWriting = change.write != Change::kNone;
    }
    batch.assign(mPending.begin(), mPending.end());
    logs = mPendingLogs;
  }
  if (batch.empty() && logs.empty()) return true;
  // In the order the files first changed: the disk checker recycles the
  // oldest key first.
  std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  std::string reason;
  int rc = 0;
  {
    CDBMan::QuietErrors quiet;
    rc = db->WriteTogether([&] {
      // Removals come before the put of the same path, or they would take out the row just
      // written.
      for (auto& [path, change] : batch) {
        RecordRow row = change.row;
        if (change.removeFirst && db->RemoveRecordByPath(path) != 0) return -1;
        for (int64_t id : change.removeIds) {
          if (db->RemoveRecordById(id) != 0) return -1;
        }
        if (change.removeAll && db->RemoveRecordsByPath(path) != 0) return -1;
        if (change.write == Change::kInsert && db->AddRecord(row) != 0) return -1;
        if (change.write == Change::kUpsert && db->PutRecord(row) != 0) return -1;
      }
      for (LogRow row : logs) {
        if (db->AddLog(row) != 0) return -1;
      }
      return 0;
    });
    if (rc != 0) reason = CDBMan::LastError();
  }
  bool nowFailing = false, nowWritable = false;
  {
    std::lock_guard<std::mutex> lock(mLock);
    ++mAttempts;
    for (const auto& [path, change] : batch) {
      auto it = mPending.find(path);
      if (it == mPending.end()) continue;
      it->second.writing = false;
      if (rc != 0) continue;
      // An unchanged version means that the database now holds the latest state, so the entry is
      // done.
      if (it->second.version == change.version) {
        mPending.erase(it);
        continue;
      }
      // Changed while it was written: a start's row that went in is set from
      // now on, not added once more.
      if (change.write == Change::kInsert && it->second.write == Change::kInsert) it->second.write = Change::kUpsert;
      // The removals that landed are not done again after what followed
      // them; those queued since still are.
      auto& ids = it->second.removeIds;
      // Ids are only appended, so the written ones are at the front: a batch that removed {12}
      // while 15 was added leaves {15}.
      ids.erase(ids.begin(), ids.begin() + static_cast<long>(std::min(ids.size(), change.removeIds.size())));
      if (change.removeAll && it->second.write != Change::kNone) it->second.removeAll = false;
    }
    if (rc == 0) {
      // Log rows are only ever appended.
      mPendingLogs.erase(mPendingLogs.begin(), mPendingLogs.begin() + static_cast<long>(logs.size()));
      mChangedSinceBackup = true;
      nowWritable = mFailing;
      mFailing = false;
      mRetryDelayMs = kRetryFirstMs;
    } else {
      nowFailing = !mFailing;
      // Pauses grow as 1, 2, 4, 8, 16 and then 30 seconds, until a success sets them back.
      mRetryDelayMs = mFailing ? std::min(mRetryDelayMs * 2, kRetryMaxMs) : kRetryFirstMs;
      mFailing = true;
      mRetryAtMs = platform::NowMs() + mRetryDelayMs;
    }
  }
  mWritten.notify_all();
  if (nowFailing) {
    CDT_TRACE(3)("recording rows cannot be written, kept to write later: %s", reason.c_str());
    TellListener(false, reason);
  }
  if (nowWritable) {
    CDT_TRACE(3)("recording rows written again");
    TellListener(true, "");
  }
  return rc == 0;
}

// Holding mWriteLock keeps batches out, so no row can land between clearing the flag and the end
// of the copy.
void RecordRowKeeper::MaybeBackup(uint64_t now) {
  std::lock_guard<std::mutex> writing(mWriteLock);
  CDBMan* db = nullptr;
  {
    std::lock_guard<std::mutex> lock(mLock);
    db = mDB;
    mChangedSinceBackup = false;
    mLastBackupMs = now;
  }
  if (db) db->BackupDatabase();
}

// The callback runs with mListenerLock held, and mWriteLock too when WriteBatch calls. A listener
// must therefore not call SetListener or SetDatabase from inside it, as these locks are not
// recursive.
void RecordRowKeeper::TellListener(bool writable, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mListenerLock);
  if (!mListener) return;
  if (writable) mListener->OnRowsWritable();
  else mListener->OnRowsUnwritable(reason);
}
