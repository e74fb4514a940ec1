#include "RecordDiskChecker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "AppTools.h"
#include "DBMan.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "livehost.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

constexpr uint64_t kFreeEnoughBytes = 209715200;  // 200 MiB per removal pass
constexpr uint64_t kDbErrorLogGapMs = 10;
constexpr int kSpareDriveMB = 10;
constexpr int kMaxHeadroomMB = 200;
constexpr int kReserveAheadMB = 8;  // what a writer allocates ahead of its samples
constexpr int kStrDiskUsedOut = 119;
constexpr int kStrDriveGone = 4901;
constexpr int kStrFolderNotWritable = 4902;
constexpr int kStrRecordingGoesOn = 4903;
constexpr int kLowTotalFreeMB = 1000;
constexpr auto kWorkerWake = std::chrono::milliseconds(100);
constexpr int kRowBatch = 256;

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

RecordDiskChecker::RecordDiskChecker() = default;

RecordDiskChecker::~RecordDiskChecker() { Stop(); }

bool RecordDiskChecker::Start() {
  mStopRequested = false;
  m_bRunning = 1;
  if (!mThread.joinable()) mThread = std::thread([this] { ThreadProc(); });
  return true;
}

void RecordDiskChecker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mWakeLock);
    mStopRequested = true;
    m_bRunning = 0;
    m_bRemoveRequest = 0;
  }
  mWake.notify_all();
  if (mThread.joinable()) mThread.join();
}

void RecordDiskChecker::ThreadProc() {
  mWorkerId = std::this_thread::get_id();
  while (m_bRunning) {
    {
      std::unique_lock<std::mutex> lock(mWakeLock);
      mWake.wait_for(lock, kWorkerWake, [this] { return !m_bRunning || m_bRemoveRequest; });
    }
    if (!m_bRunning) break;
    if (m_bRemoveRequest.exchange(0)) {
      RemoveOldestRecord(m_cRemoveDrive);
      if (!mStopRequested) RemoveOldestRecordDir();
    }
  }
  if (mDB) mDB->ReleaseThreadConnection();
}

AppConfig RecordDiskChecker::SettingsForThisThread() {
  if (mWorkerId.load() != std::this_thread::get_id()) return settings;
  std::lock_guard<std::mutex> lock(mOpenLock);
  return mWorkerSettings;
}

void RecordDiskChecker::RequestRemoval(char drive) {
  {
    // The UI thread changes the settings (the current drive) while the
    // worker deletes: it works on a copy.
    std::lock_guard<std::mutex> lock(mOpenLock);
    mWorkerSettings = settings;
  }
  {
    std::lock_guard<std::mutex> lock(mWakeLock);
    m_cRemoveDrive = drive;
    m_bRemoveRequest = 1;
  }
  mWake.notify_all();
}

void RecordDiskChecker::LogSystem(const std::string& text) {
  if (!mDB) return;
  LogRow row;
  row.type = "SYSTEM";
  row.log = text;
  row.time = static_cast<int64_t>(std::time(nullptr));
  mDB->AddLog(row);
}

void RecordDiskChecker::DatabaseError(const std::string& description) {
  CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", description.c_str());
  std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
  const uint64_t now = platform::NowMs();
  if (mDbErrorLogged && now >= mLastDbErrorTick && now - mLastDbErrorTick < kDbErrorLogGapMs) return;
  mDbErrorLogged = true;
  mLastDbErrorTick = now;
  LogSystem("FATAL ERROR: database exception = " + description);
}

void RecordDiskChecker::CheckDiskSpace() {
  // What the recording cameras allocate ahead, all at once at their next
  // file switch, is room they need: short of it the switch would fill the
  // drive before the next check could recycle.
  std::vector<TreeItemData_IPCam*> cameras;
  CollectCameras(cameras);
  const auto recording = std::count_if(cameras.begin(), cameras.end(), [](TreeItemData_IPCam* c) {
    return c->IsRecording();
  });
  mRecordingAheadMB = kReserveAheadMB * static_cast<int>(recording);
  const AppConfig::DiskState state = settings.RecordDiskState(mRecordingAheadMB.load());
  // A drive that cannot be read is unknown, never poor: nothing is recycled
  // and no row goes while its files may come back.
  if (state == AppConfig::DiskState::kUnknown) {
    if (!settings.disk.empty()) HoldRecording(Hold::kDriveGone);
    return;
  }
  if (mHold == Hold::kDriveGone) ReleaseRecording();
  if (mHold == Hold::kNotWritable) {
    if (!RecordFolderWritable()) return;
    ReleaseRecording();
  }
  if (state == AppConfig::DiskState::kRoom) {
    if (mHold != Hold::kDiskFull) return;
    if (DriveHasRoomAgain(settings.disk)) {
      ReleaseRecording();
      return;
    }
    // Above the reserve, not yet above what the held cameras need: the
    // recycling goes on until they have it.
    if (!settings.RecycleStorage) return;
  }
  char oldest = 0;
  const int rc = GetOldestVideoFileDisk(&oldest);
  if (oldest) oldest = Upper(oldest);
  // Once recording is held for want of room the failure is known: not a
  // row a second.
  if (oldest == 0 && rc != kOldestDatabaseError && mHold != Hold::kDiskFull) {
    char text[96];
    std::snprintf(text, sizeof text, "FATAL ERROR: GetOldestVideoFileDisk failed. error code = %d", rc);
    LogSystem(text);
  }
  const bool onCurrentDrive = !settings.disk.empty() && oldest != 0 && Upper(settings.disk[0]) == oldest;
  const bool cannotRecycle = !settings.RecycleStorage || !onCurrentDrive;
  if (cannotRecycle) OnRecordCheck(1, 0);

  const bool moved =
      settings.FindNextDrive(settings.DiskReservedSpace + kSpareDriveMB + mRecordingAheadMB.load()) != 0;
  // Another drive with room takes the recordings; else they wait for room.
  if (cannotRecycle && !moved) HoldRecording(Hold::kDiskFull);
  else if (moved && mHold == Hold::kDiskFull && settings.RecordDiskState() == AppConfig::DiskState::kRoom)
    ReleaseRecording();
  // The worker must know what is being written before it deletes anything.
  if (settings.RecycleStorage) {
    std::vector<std::string> open = CollectOpenRecordings();
    std::lock_guard<std::mutex> lock(mOpenLock);
    mOpenRecordings = std::move(open);
  }
  if (!moved && settings.RecycleStorage) RequestRemoval(oldest);

  if (settings.RecycleStorage && std::count(settings.diskConfig.begin(), settings.diskConfig.end(), '1') > 1) {
    int sum = 0;
    for (int i = 0; !settings.GetDriveAt(i).empty(); ++i) {
      const std::string letter = settings.GetDriveAt(i);
      if (!settings.IsDriveEnabled(letter)) continue;
      int freeToCaller = 0, total = 0, totalFree = 0;
      if (GetDiskSpaceMB(letter, &freeToCaller, &total, &totalFree) != 0) continue;
      if (freeToCaller > settings.DiskReservedSpace) sum += freeToCaller;
    }
    if (sum < kLowTotalFreeMB) {
      char drive = m_cRemoveDrive;
      GetOldestVideoFileDisk(&drive);
      RequestRemoval(drive);
    }
  }
}

void RecordDiskChecker::OnRecordFault(int writeError, const std::string& path) {
  CDT_TRACE(3)("recording cannot write %s, errno %d", path.c_str(), writeError);
  if (settings.RecordDiskState() == AppConfig::DiskState::kUnknown) {
    HoldRecording(Hold::kDriveGone);
    return;
  }
  // A file deleted while written (its folder removed): the camera starts a
  // new one by itself. A file at its size limit: the next one has room.
  if (writeError == ENOENT || writeError == EFBIG) return;
  const bool full = writeError == ENOSPC || writeError == EDQUOT;
  if (!full && mHold != Hold::kNotWritable) mFaultFolder = std::filesystem::path(path).parent_path().string();
  HoldRecording(full ? Hold::kDiskFull : Hold::kNotWritable);
}

void RecordDiskChecker::HoldRecording(Hold cause) {
  if (mHold == cause) return;
  mHold = cause;
  settings.mRecordHeld = true;
  std::vector<TreeItemData_IPCam*> cameras;
  CollectCameras(cameras);
  // What the stopped files give back (their blocks allocated ahead) is no
  // room to start again on: else every check would start and stop them.
  mHeldCamerasMB = kReserveAheadMB * static_cast<int>(cameras.size());
  OnRecordCheck(1, 0);
  std::string text;
  switch (cause) {
    case Hold::kDiskFull: text = LiveString(kStrDiskUsedOut); break;
    case Hold::kDriveGone: text = DriveText(kStrDriveGone); break;
    case Hold::kNotWritable: text = DriveText(kStrFolderNotWritable); break;
    case Hold::kNone: break;
  }
  CDT_TRACE(3)("recording held: %s", text.c_str());
  LogSystem(text);
  if (cause == Hold::kDiskFull) ReportDiskUsedOut(true);
  else Tell(text);
}

void RecordDiskChecker::ReleaseRecording() {
  if (mHold == Hold::kNone) return;
  // The files open when it went could not be finished: they are repaired now.
  if (mHold == Hold::kDriveGone) platform::PostMessage(mNotify, record_disk::kMsgDriveBack, 0, 0);
  mHold = Hold::kNone;
  mFaultFolder.clear();
  settings.mRecordHeld = false;
  mHeldCamerasMB = 0;
  const std::string text = DriveText(kStrRecordingGoesOn);
  CDT_TRACE(3)("recording goes on: %s", text.c_str());
  LogSystem(text);
  Tell(text);
  // Scheduled and manual recordings start at their cameras' next tick.
  RequestRecordCheck();
}

std::string RecordDiskChecker::DriveText(int id) const {
  std::string text = LiveString(id);
  const std::string what = id == kStrFolderNotWritable ? settings.GetRecordDir() : settings.disk;
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, what);
  return text;
}

void RecordDiskChecker::Tell(const std::string& text) {
  if (mAlert) mAlert(text);
  else LiveShowDesktopAlert(text);
}

bool RecordDiskChecker::RecordFolderWritable() {
  const std::string folder = settings.GetRecordDir();
  struct statvfs st {};
  if (folder.empty() || ::access(folder.c_str(), W_OK) != 0 || ::statvfs(folder.c_str(), &st) != 0 ||
      (st.f_flag & ST_RDONLY) != 0)
    return false;
  // The fault may lie below (a day folder that cannot be written, or a file
  // where it should be): else recording would start and stop every second.
  std::filesystem::path below = mFaultFolder;
  std::error_code e;
  while (!below.empty() && below.has_relative_path() &&
         !std::filesystem::exists(std::filesystem::symlink_status(below, e)))
    below = below.parent_path();
  return below.empty() || (std::filesystem::is_directory(below, e) && ::access(below.c_str(), W_OK) == 0);
}

bool RecordDiskChecker::DriveHasRoomAgain(const std::string& drive) {
  const char letter = drive.size() == 1 ? Upper(drive[0]) : platform::DriveLetterOfPath(drive);
  int freeToCaller = 0, total = 0, totalFree = 0;
  if (letter == 0 || GetDiskSpaceMB(std::string(1, letter), &freeToCaller, &total, &totalFree) != 0) return false;
  const int headroom = std::clamp(total / 20, kSpareDriveMB, kMaxHeadroomMB);
  const int ahead = std::max(mHeldCamerasMB.load(), mRecordingAheadMB.load());
  return freeToCaller > SettingsForThisThread().DiskReservedSpace + headroom + ahead;
}


bool RecordDiskChecker::ProvenGone(const std::string& path) {
  const char letter = platform::DriveLetterOfPath(path);
  if (letter == 0 || !platform::IsDrivePresent(std::string(1, letter))) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int RecordDiskChecker::GetOldestVideoFileDisk(char* drive) {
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

int RecordDiskChecker::IsOldestRecord(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
  sqlite3* db = mDB ? mDB->Connection() : nullptr;
  Statement s(db, "SELECT filePath FROM RecordTable WHERE autoId = (SELECT MIN(autoId) FROM RecordTable)");
  if (!s.ok()) {
    CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
    return 0;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (ColumnText(s.get(), 0) == path) return 1;
  }
  if (rc != SQLITE_DONE) CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
  return 0;
}

int RecordDiskChecker::RemoveOldestRecord(char drive) {
  struct Row {
    int64_t id;
    std::string path;
  };
  auto fail = [](const std::string& error) {
    CDT_TRACE(3)("RemoveOldestRecord Description = [%s]", error.c_str());
    return 0;
  };
  auto deleteRow = [&](int64_t id) {
    std::lock_guard<std::recursive_mutex> lock(mRecordTableLock);
    Statement del(mDB->Connection(), "DELETE FROM RecordTable WHERE autoId = ?");
    if (!del.ok()) return del.Error();
    sqlite3_bind_int64(del.get(), 1, id);
    return sqlite3_step(del.get()) == SQLITE_DONE ? std::string() : del.Error();
  };
  if (!mDB || !mDB->Connection()) return fail("database not open");

  // The drive that must get its room back: the one asked for, else the
  // current one.
  const std::string target = drive != 0 ? std::string(1, Upper(drive)) : SettingsForThisThread().disk;
  uint64_t freed = 0;
  int64_t after = INT64_MIN;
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
      if (mStopRequested) return 1;  // shutdown: stop between files
      after = row.id;
      if (!PathExists(row.path)) {
        // Only a file gone from a drive that is there: a drive away for a
        // moment keeps its rows, and shows them again when it is back.
        if (!ProvenGone(row.path) || IsBeingWritten(row.path)) continue;
        if (std::string error = deleteRow(row.id); !error.empty()) return fail(error);
        continue;
      }
      if (!IsOldestRecord(row.path)) continue;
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
      if (std::string error = deleteRow(row.id); !error.empty()) return fail(error);
      freed += size;
      RemoveEmptyParentDirs(row.path);
      if (freed > kFreeEnoughBytes || DriveHasRoomAgain(target)) return 1;
    }
  }
}

bool RecordDiskChecker::IsBeingWritten(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mOpenLock);
    if (std::find(mOpenRecordings.begin(), mOpenRecordings.end(), path) != mOpenRecordings.end()) return true;
  }
  return LockedByWriter(path);
}

bool RecordDiskChecker::HoldsFileBeingWritten(const std::string& folder) {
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

int RecordDiskChecker::RemoveOldestRecordDir() {
  const AppConfig config = SettingsForThisThread();
  if (!config.IsPoorDiskSpace()) return 1;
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
    if (mStopRequested) return 1;
    if (HoldsFileBeingWritten(path)) continue;
    CDT_TRACE(5)("delete csPath=%s", path.c_str());
    DeleteDirectoryTree(path);
    return 1;
  }
  return 1;
}

void RecordDiskChecker::ReportDiskUsedOut(bool report) {
  // Recycling off or not: recording stopped for want of room either way.
  if (report) platform::PostMessage(mNotify, record_disk::kMsgDiskUsedOut, 0, 0);
}

void RecordDiskChecker::RequestRecordCheck() { platform::PostMessage(mNotify, record_disk::kMsgRecordCheck, 0, 0); }

void RecordDiskChecker::RequestStopAllRecording() { platform::PostMessage(mNotify, record_disk::kMsgRecordCheck, 1, 0); }

int64_t RecordDiskChecker::OnRecordCheck(uint64_t mode, int64_t) {
  std::lock_guard<std::recursive_mutex> lock(mRecordingLock);
  std::vector<TreeItemData_IPCam*> cameras;
  CollectCameras(cameras);
  if (mode == 0) {
    const uint64_t tick = SafeGetTickCount64();
    const time_t now = std::time(nullptr);
    for (TreeItemData_IPCam* camera : cameras) {
      if (const int kind = camera->DecideRecordKind(tick, now)) camera->StartRecord(kind, tick, now);
    }
  } else if (mode == 1) {
    for (TreeItemData_IPCam* camera : cameras) camera->StopRecord(false);
  }
  return 0;
}

void RecordDiskChecker::CollectCameras(std::vector<TreeItemData_IPCam*>& out) {
  if (mTree) mTree->CollectItemsByKind(kTreeItemCamera, out);
}

std::vector<std::string> RecordDiskChecker::CollectOpenRecordings() {
  std::vector<std::string> paths;
  if (mTree) paths = mTree->OpenRecordPaths();
  std::vector<TreeItemData_IPCam*> cameras;
  CollectCameras(cameras);
  for (TreeItemData_IPCam* camera : cameras) {
    if (!camera->GetRecordFile().empty() && camera->IsRecording()) paths.push_back(camera->GetRecordFile());
  }
  return paths;
}
