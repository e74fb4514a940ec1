#include "RecordRecycler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <unordered_set>

#include "AppTools.h"
#include "DBMan.h"
#include "RecordRowKeeper.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

constexpr uint64_t kFreeEnoughBytes = 209715200;  // 200 MiB per removal pass
constexpr uint64_t kDbErrorLogGapMs = 10;
constexpr int kRowBatch = 256;
// How long a pass waits for the keeper to write the rows it removed; the
// keeper keeps what it could not write and tries again.
constexpr int kRowsWrittenMs = 5000;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (db_ && sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  std::string Error() const { return db_ ? sqlite3_errmsg(db_) : "database not open"; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string ColumnText(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// "YYYY.MM.DD" as YYYYMMDD; 0 for any other name.
int DayOfFolderName(const std::string& name) {
  if (name.size() != 10 || name[4] != '.' || name[7] != '.') return 0;
  int value = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

int Today() {
  const time_t now = std::time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// The writer holds flock(LOCK_EX) while it writes; a shared try fails then.
bool LockedByWriter(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // also drops our shared lock
  return locked;
}

}  // namespace

void RecordRecycler::SetOpenRecordings(std::vector<std::string> paths) {
  std::lock_guard<std::mutex> lock(mOpenLock);
  mOpenRecordings = std::move(paths);
}

void RecordRecycler::LogSystem(const std::string& text) {
  if (!mDB) return;
  LogRow row = LogRow::System(text);
  mDB->AddLog(row);
}

void RecordRecycler::DatabaseError(const std::string& description) {
  CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", description.c_str());
  std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
  const uint64_t now = platform::NowMs();
  if (mDbErrorLogged && now >= mLastDbErrorTick && now - mLastDbErrorTick < kDbErrorLogGapMs) return;
  mDbErrorLogged = true;
  mLastDbErrorTick = now;
  LogSystem("FATAL ERROR: database exception = " + description);
}

bool RecordRecycler::ProvenGone(const std::string& path) {
  const char letter = platform::DriveLetterOfPath(path);
  if (letter == 0 || !platform::IsDrivePresent(std::string(1, letter))) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int RecordRecycler::GetOldestVideoFileDisk(char* drive) {
  std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
  sqlite3* db = mDB ? mDB->Connection() : nullptr;
  if (!db) return kOldestNoDatabase;
  Statement s(db, "SELECT filePath FROM RecordTable ORDER BY autoId");
  if (!s.ok()) {
    DatabaseError(s.Error());
    return kOldestDatabaseError;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const std::string path = ColumnText(s.get(), 0);
    if (path.empty() || !PathExists(path)) continue;
    const char letter = platform::DriveLetterOfPath(path);
    if (letter == 0) continue;
    *drive = letter;
    return kOldestFound;
  }
  if (rc != SQLITE_DONE) {
    DatabaseError(s.Error());
    return kOldestDatabaseError;
  }
  return kOldestNoFile;
}

int RecordRecycler::IsOldestRecord(const std::string& path) { return IsOldestRow(path, {}); }

int RecordRecycler::IsOldestRow(const std::string& path, const std::unordered_set<int64_t>& removed) {
  std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
  sqlite3* db = mDB ? mDB->Connection() : nullptr;
  Statement s(db, "SELECT autoId, filePath FROM RecordTable ORDER BY autoId");
  if (!s.ok()) {
    CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
    return 0;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const std::string oldest = ColumnText(s.get(), 1);
    // A row already going is none: one this pass removed (the keeper may
    // have written it since this read began), or one the keeper still has to.
    if (removed.count(sqlite3_column_int64(s.get(), 0)) || (mRows && mRows->Removing(oldest))) continue;
    return oldest == path ? 1 : 0;
  }
  if (rc != SQLITE_DONE) CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
  return 0;
}

int RecordRecycler::RemoveOldestRecord(char drive) {
  const int rc = RemoveOldestRows(drive);
  // The table shows the pass before the next look at it; a write that fails
  // is the keeper's to try again.
  if (mRows) mRows->Flush(kRowsWrittenMs);
  return rc;
}

int RecordRecycler::RemoveOldestRows(char drive) {
  struct Row {
    int64_t id;
    std::string path;
  };
  auto fail = [](const std::string& error) {
    CDT_TRACE(3)("RemoveOldestRecord Description = [%s]", error.c_str());
    return 0;
  };
  if (!mDB || !mDB->Connection()) return fail("database not open");
  if (!mRows) return fail("no row keeper");

  // The drive that must get its room back: the one asked for, else the
  // current one.
  const std::string target = drive != 0 ? std::string(1, Upper(drive)) : mHooks.settings().disk;
  // Deleting our recordings makes no room the drive needs when all of them
  // would not: it is full of other data, and every recording stays.
  const std::string folder = platform::MapDrivePath(target + ":/" +
                                                    platform::SanitizePathComponent(mHooks.settings().RecordFolderName));
  const int64_t ours = OurBytesOn(folder);
  const bool cannotReach = ours >= 0 && mHooks.canMakeRoom && !mHooks.canMakeRoom(target, static_cast<uint64_t>(ours));
  mPassCannotReach = cannotReach;
  uint64_t freed = 0;
  int64_t after = INT64_MIN;
  std::unordered_set<int64_t> removed;  // the rows this pass gave the keeper
  // Rows are read a batch at a time, so the UI thread never waits for a
  // whole pass; the lock is held per statement.
  while (true) {
    std::vector<Row> rows;
    {
      std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
      Statement s(mDB->Connection(), "SELECT autoId, filePath FROM RecordTable WHERE autoId > ? ORDER BY autoId LIMIT ?");
      if (!s.ok()) return fail(s.Error());
      sqlite3_bind_int64(s.get(), 1, after);
      sqlite3_bind_int(s.get(), 2, kRowBatch);
      int rc;
      while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) rows.push_back({sqlite3_column_int64(s.get(), 0), ColumnText(s.get(), 1)});
      if (rc != SQLITE_DONE) return fail(s.Error());
    }
    if (rows.empty()) return 1;
    for (const Row& row : rows) {
      if (mHooks.stopAsked()) return 1;  // shutdown: stop between files
      after = row.id;
      if (!PathExists(row.path)) {
        // Only a file gone from a drive that is there: a drive away for a
        // moment keeps its rows, and shows them again when it is back.
        if (!ProvenGone(row.path) || IsBeingWritten(row.path)) continue;
        mRows->RemoveFileRow(row.path, row.id);
        removed.insert(row.id);
        continue;
      }
      if (cannotReach || !IsOldestRow(row.path, removed)) continue;
      if (drive != 0 && Upper(platform::DriveLetterOfPath(row.path)) != Upper(drive)) continue;
      // The oldest row can be the file still being written.
      if (IsBeingWritten(row.path)) continue;
      struct stat st {};
      const uint64_t size = ::stat(row.path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
      CDT_TRACE(6)("del file[%s]", row.path.c_str());
      if (::unlink(row.path.c_str()) != 0) {
        RemoveEmptyParentDirs(row.path);
        continue;
      }
      mRows->RemoveFileRow(row.path, row.id);
      removed.insert(row.id);
      freed += size;
      RemoveEmptyParentDirs(row.path);
      if (freed > kFreeEnoughBytes || mHooks.hasRoomAgain(target)) return 1;
    }
  }
}

int64_t RecordRecycler::OurBytesOn(const std::string& folder) {
  struct stat place {};
  if (::stat(platform::ExistingPartOf(folder).c_str(), &place) != 0) return -1;
  std::vector<std::string> paths;
  {
    std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
    Statement s(mDB ? mDB->Connection() : nullptr, "SELECT filePath FROM RecordTable");
    if (!s.ok()) return -1;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) paths.push_back(ColumnText(s.get(), 0));
    if (rc != SQLITE_DONE) return -1;
  }
  // Files being written count before their rows are there: a drive whose
  // room they hold is not full of other data.
  {
    std::lock_guard<std::mutex> lock(mOpenLock);
    paths.insert(paths.end(), mOpenRecordings.begin(), mOpenRecordings.end());
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // What deleting the files gives back: their blocks (the room allocated
  // ahead of a file being written included: it comes back when it ends),
  // their length where that is more (a sparse file).
  int64_t bytes = 0;
  for (const std::string& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != place.st_dev) continue;
    bytes += std::max<int64_t>(static_cast<int64_t>(st.st_blocks) * 512, st.st_size);
  }
  return bytes;
}

bool RecordRecycler::IsBeingWritten(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mOpenLock);
    if (std::find(mOpenRecordings.begin(), mOpenRecordings.end(), path) != mOpenRecordings.end()) return true;
  }
  return LockedByWriter(path);
}

bool RecordRecycler::HoldsFileBeingWritten(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(mOpenLock);
    for (const std::string& open : mOpenRecordings) {
      if (open.size() > folder.size() && open.compare(0, folder.size(), folder) == 0 && open[folder.size()] == '/')
        return true;
    }
  }
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && LockedByWriter(it->path().string())) return true;
  }
  return false;
}

int RecordRecycler::RemoveOldestRecordDir() {
  const AppConfig config = mHooks.settings();
  if (!config.IsPoorDiskSpace()) return 1;
  // The pass before found that deleting cannot make the room: no folder goes.
  if (mPassCannotReach) return 1;
  const std::string folder = config.GetRecordDir();
  DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
  if (!dir) {
    CDT_TRACE(5)("no file or dir in csFolder=%s", folder.c_str());
    return 0;
  }
  // Only dated folders, oldest first; today's holds the running recordings.
  std::vector<std::pair<int, std::string>> days;
  const int today = Today();
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const int day = DayOfFolderName(name);
    if (day == 0 || day == today) continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    days.emplace_back(day, path);
  }
  ::closedir(dir);
  std::sort(days.begin(), days.end());
  for (const auto& [day, path] : days) {
    if (mHooks.stopAsked()) return 1;
    if (HoldsFileBeingWritten(path)) continue;
    CDT_TRACE(5)("delete csPath=%s", path.c_str());
    DeleteDirectoryTree(path);
    return 1;
  }
  return 1;
}
