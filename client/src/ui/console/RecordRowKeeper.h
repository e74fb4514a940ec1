#pragma once
// RecordRowKeeper: the one owner of the RecordTable rows of the recordings
// this program writes. A camera item announces the row of the file it asks
// its device to record (Expect); the device's events then move the row in
// step with the file: added when the device opened the file, its start and
// stop set to the file's first and last picture as the events name them
// (firstPictureMs, lastPictureMs), finished by the stop event, removed when
// the recording left no file. Widgets only show rows.
//
// Threads: any. The events come straight from the device threads, so that a
// stop fired while the devices go (exit, a deleted camera) still reaches its
// row; the database is written on the calling thread, under the keeper's
// lock, so that one file's changes land in order. A thread other than the
// keeper's own gives its connection back after each change: device threads
// come and go with their devices.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBRows.h"

class CDBMan;

class RecordRowKeeper {
 public:
  // db: borrowed, may be null (rows kept in memory only); it must outlive
  // the keeper or be cleared with SetDatabase(nullptr).
  explicit RecordRowKeeper(CDBMan* db = nullptr) : mDB(db) {}
  RecordRowKeeper(const RecordRowKeeper&) = delete;
  RecordRowKeeper& operator=(const RecordRowKeeper&) = delete;

  void SetDatabase(CDBMan* db);
  // The row of a file about to be asked for; it goes in when the device's
  // start event says the file opened (a failed start forgets it).
  void Expect(const RecordRow& row);
  // Adds the row of a file that is open now.
  void AddOpen(const RecordRow& row);
  // A device event text (key=value lines); others than the three record
  // events are ignored.
  void OnDeviceEvent(const std::string& text);
  // Sets a finished file's row to the span its pictures cover (the repair at
  // start): stop = start + durationMs.
  int SetSpanFromFile(const RecordRow& row, int64_t durationMs);

  // The recordings whose files are open, by path.
  std::vector<std::string> OpenPaths() const;
  size_t OpenCount() const;

  // Whole seconds of a wall-clock millisecond time, to the nearest.
  static int64_t SecondsOf(int64_t ms) { return (ms + 500) / 1000; }

 private:
  struct Times {
    int64_t firstMs = -1;
    int64_t lastMs = -1;
  };
  static Times ReadTimes(const std::string& text);
  static void ApplyTimes(const Times& times, RecordRow& row);
  // After a change, under mLock.
  void ReleaseForeignConnection();

  const std::thread::id mOwnThread = std::this_thread::get_id();
  mutable std::mutex mLock;
  CDBMan* mDB = nullptr;                       // guarded by mLock
  std::map<std::string, RecordRow> mExpected;  // guarded by mLock
  std::map<std::string, RecordRow> mOpen;      // guarded by mLock
};
