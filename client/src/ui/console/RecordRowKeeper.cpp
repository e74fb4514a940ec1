/*
 * Tracks each recording by file path through two maps: a row waits in mExpected until its start
 * event, then stays in mOpen until its stop event. Changes to an open row go to the database under
 * the same lock as the map change. With no database set, the maps still follow the events.
 */
#include "RecordRowKeeper.h"

#include <ctime>

#include "DBMan.h"
#include "debugtrace.h"
#include "textprotocol.h"

void RecordRowKeeper::SetDatabase(CDBMan* db) {
  std::lock_guard<std::mutex> lock(mLock);
  mDB = db;
}

void RecordRowKeeper::ReleaseForeignConnection() {
  if (mDB && std::this_thread::get_id() != mOwnThread) mDB->ReleaseThreadConnection();
}

void RecordRowKeeper::Expect(const RecordRow& row) {
  std::lock_guard<std::mutex> lock(mLock);
  // A second announcement for the same path replaces the row still waiting.
  mExpected[row.filePath] = row;
}

void RecordRowKeeper::AddOpen(const RecordRow& row) {
  std::lock_guard<std::mutex> lock(mLock);
  RecordRow copy = row;
  mOpen[row.filePath] = copy;
  if (mDB) mDB->AddRecord(copy);
  ReleaseForeignConnection();
}

RecordRowKeeper::Times RecordRowKeeper::ReadTimes(const std::string& text) {
  CTextProtocol msg(text.c_str(), '=');
  Times t;
  const std::string first = msg.GetString("firstPictureMs", "").c_str();
  const std::string last = msg.GetString("lastPictureMs", "").c_str();
  // Text that is no number becomes 0, which ApplyTimes treats like the absent value -1.
  if (!first.empty()) t.firstMs = std::atoll(first.c_str());
  if (!last.empty()) t.lastMs = std::atoll(last.c_str());
  return t;
}

void RecordRowKeeper::ApplyTimes(const Times& times, RecordRow& row) {
  if (times.firstMs > 0) row.start = SecondsOf(times.firstMs);
  // Without a last picture time the row ends at the present moment.
  row.stop = times.lastMs > 0 ? SecondsOf(times.lastMs) : static_cast<int64_t>(std::time(nullptr));
  // Keeps the span from turning negative, for instance when start 100 meets a stop of 98: both
  // become 100.
  if (row.stop < row.start) row.stop = row.start;
}

void RecordRowKeeper::OnDeviceEvent(const std::string& text) {
  CTextProtocol msg(text.c_str(), '=');
  const std::string event = msg.GetString("event", "").c_str();
  const bool start = event == "EVT_StartRecord", stop = event == "EVT_StopRecord";
  if (!start && !stop && event != "EVT_RefreshRecordTime") return;
  const std::string path = msg.GetString("filePath", "").c_str();
  // An event without an error field counts as failed, since only 0 means success.
  const int error = msg.GetInt("error", -1);
  const Times times = ReadTimes(text);
  std::lock_guard<std::mutex> lock(mLock);
  if (start) {
    auto it = mExpected.find(path);
    if (it == mExpected.end()) return;
    RecordRow row = it->second;
    mExpected.erase(it);
    // Only a file the device opened gets its row.
    if (error != 0) return;
    // Before the first picture the row has zero length; ApplyTimes would stretch it to the
    // present.
    if (times.firstMs > 0) ApplyTimes(times, row);
    else row.stop = row.start;
    if (mDB) mDB->AddRecord(row);
    ReleaseForeignConnection();
    mOpen[path] = row;
    return;
  }
  // A recording stopped before its start event is forgotten, so a late start adds no row.
  if (stop) mExpected.erase(path);
  auto it = mOpen.find(path);
  if (it == mOpen.end()) return;
  // A failed refresh leaves the row as it was; only a failed stop deletes it.
  if (error != 0) {
    // A recording that got no picture left no file: nor does it keep its row.
    if (stop) {
      if (mDB) mDB->DeleteRecordByPath(path);
      ReleaseForeignConnection();
      mOpen.erase(it);
    }
    return;
  }
  if (stop) CDT_TRACE(3)("add record file to db,filePath=%s", path.c_str());
  ApplyTimes(times, it->second);
  if (mDB) mDB->UpdateRecordByPath(it->second);
  if (stop) {
    if (mDB) mDB->BackupDatabase();
    mOpen.erase(it);
  }
  ReleaseForeignConnection();
}

int RecordRowKeeper::SetSpanFromFile(const RecordRow& row, int64_t durationMs) {
  RecordRow copy = row;
  // A negative duration counts as zero; start 100 with 2600 ms gives stop 103.
  copy.stop = copy.start + SecondsOf(durationMs < 0 ? 0 : durationMs);
  std::lock_guard<std::mutex> lock(mLock);
  const int r = mDB ? mDB->UpdateRecordByPath(copy) : -1;
  ReleaseForeignConnection();
  return r;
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
