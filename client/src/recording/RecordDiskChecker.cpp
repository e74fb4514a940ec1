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
#include "CameraRecording.h"
#include "RecordRowKeeper.h"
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
constexpr int kStrQuotaUsedUp = 4910;
constexpr int kStrIoErrors = 4911;
constexpr int kStrDatabaseFails = 4912;
constexpr int kStrDatabaseBack = 4913;
constexpr uint64_t kProbeBytes = 4096;
constexpr int kLowTotalFreeMB = 1000;
constexpr auto kWorkerWake = std::chrono::milliseconds(100);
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

// Whether a path lies in a folder (or is it).
bool Below(const std::string& path, const std::string& folder) {
  return !folder.empty() && path.compare(0, folder.size(), folder) == 0 &&
         (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

RecordDiskChecker::RecordDiskChecker() {
  mState.SetOnHold([this](Cause cause) { OnHold(cause); });
  mState.SetOnRelease([this](Cause cause) { OnRelease(cause); });
}


RecordDiskChecker::~RecordDiskChecker() { Stop(); }

bool RecordDiskChecker::Start() {
  mStopRequested = false;
  m_bRunning = 1;
  if (!mThread.joinable()) mThread = std::thread([this] { ThreadProc(); });
  return true;
}

void RecordDiskChecker::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(mWakeLock);
    mStopRequested = true;
    m_bRunning = 0;
    m_bRemoveRequest = 0;
  }
  mWake.notify_all();
}

void RecordDiskChecker::Stop() {
  RequestStop();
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
  std::vector<CameraRecording*> cameras;
  CollectCameras(cameras);
  const uint64_t tick = SafeGetTickCount64();
  const time_t now = std::time(nullptr);
  int recording = 0, wanting = 0;
  for (CameraRecording* c : cameras) {
    const bool records = c->IsRecording();
    recording += records;
    wanting += records || (c->IsShownInPane() && c->DecideRecordKind(tick, now) != 0);
  }
  mRecordingAheadMB = kReserveAheadMB * recording;
  mWantingAheadMB = kReserveAheadMB * wanting;
  // The cameras a hold keeps from recording allocate as much once they go on.
  if (mState.HoldsRecording() && wanting > 0) mHeldCamerasMB = mWantingAheadMB;

  if (mDbFailedSince.exchange(false)) mState.Found(Cause::kDatabase);
  else if (!mDbFailing) mState.Gone(Cause::kDatabase);

  // Another record folder (the operator picked it, or recording moved to
  // another drive): the holds on the old one end, the new one is judged.
  const std::string place = settings.GetRecordDir();
  NotePlace(place);
  // A drive away is looked at again with a growing back-off.
  if (mState.IsHeld(Cause::kDriveGone) && !mState.DueForLook(Cause::kDriveGone)) return;
  const AppConfig::DiskState state =
      RecordFolderThere(place) ? settings.RecordDiskState(mRecordingAheadMB.load()) : AppConfig::DiskState::kUnknown;
  // A drive that cannot be read is unknown, never poor: nothing is recycled
  // and no row goes while its files may come back.
  if (state == AppConfig::DiskState::kUnknown) {
    if (!settings.disk.empty()) mState.Found(Cause::kDriveGone);
    return;
  }
  mState.Gone(Cause::kDriveGone);
  LookAtWriteFaults();
  if (mState.IsHeld(Cause::kDiskFull)) {
    if (FolderHasRoomAgain(place, settings.DiskReservedSpace)) {
      mState.Gone(Cause::kDiskFull);  // the room must stay a while
      return;
    } else {
      mState.Found(Cause::kDiskFull);  // not yet: the room must stay for a while
      // Above the reserve, not yet above what the held cameras need: the
      // recycling goes on until they have it.
      if (!settings.RecycleStorage) return;
    }
  } else if (state == AppConfig::DiskState::kRoom) {
    return;
  }
  char oldest = 0;
  const int rc = GetOldestVideoFileDisk(&oldest);
  if (oldest) oldest = Upper(oldest);
  // Once recording is held for want of room the failure is known: not a
  // row a second.
  if (oldest == 0 && rc != kOldestDatabaseError && !mState.IsHeld(Cause::kDiskFull)) {
    char text[96];
    std::snprintf(text, sizeof text, "FATAL ERROR: GetOldestVideoFileDisk failed. error code = %d", rc);
    LogSystem(text);
  }
  const bool onCurrentDrive = !settings.disk.empty() && oldest != 0 && Upper(settings.disk[0]) == oldest;
  const bool cannotRecycle = !settings.RecycleStorage || !onCurrentDrive;
  const bool held = mState.IsHeld(Cause::kDiskFull);
  if (cannotRecycle && !held) OnRecordCheck(1, 0);

  // Only another drive: the current one, short of room, is none.
  const int ahead = std::max(mRecordingAheadMB.load(), 2 * mHeldCamerasMB.load());
  const bool moved = settings.FindAnotherDrive(settings.DiskReservedSpace + kSpareDriveMB + ahead) != 0;
  // Another drive with room takes the recordings; else they wait for room.
  if (moved) {
    // The new drive is judged at the next check (NewPlace).
    CDT_TRACE(3)("recording moves to drive %s", settings.disk.c_str());
  } else if (cannotRecycle) {
    mState.Found(Cause::kDiskFull);
  }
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

void RecordDiskChecker::NotePlace(const std::string& place) {
  const bool changed = mPlaceKnown && place != mPlace;
  mPlaceKnown = true;
  if (!changed) {
    mPlace = place;
    return;
  }
  mPlace = place;
  mFaultFolder.clear();
  mFolderWasMount = false;
  mState.NewPlace();
}

void RecordDiskChecker::LookAtWriteFaults() {
  for (Cause cause : {Cause::kIoError, Cause::kQuota, Cause::kNotWritable}) {
    if (!mState.IsHeld(cause) || !mState.DueForLook(cause)) continue;
    const int room = cause == Cause::kQuota ? kSpareDriveMB + 2 * mHeldCamerasMB.load() : 0;
    if (ProbeWrite(room) == 0) mState.Gone(cause);
    else mState.Found(cause);
  }
}

bool RecordDiskChecker::RecordFolderThere(const std::string& folder) {
  if (folder.empty() || !platform::IsDrivePresent(settings.disk)) return false;
  struct stat st {};
  struct stat up {};
  if (::stat(folder.c_str(), &st) != 0) return !mFolderWasMount;  // not made yet: its drive holds it
  const bool mountRoot = ::stat((folder + "/..").c_str(), &up) == 0 && up.st_dev != st.st_dev;
  // A mount of its own that went leaves its bare mount point on the drive:
  // recording there would fill the drive's file system instead.
  if (mountRoot) mFolderWasMount = true;
  return mountRoot || !mFolderWasMount;
}

int RecordDiskChecker::ProbeWrite(int roomMB) {
  const std::string place = settings.GetRecordDir();
  if (place.empty()) return ENOENT;
  std::string target = Below(mFaultFolder, place) ? mFaultFolder : place;
  const std::string existing = platform::ExistingPartOf(target);
  // A folder to come, with a file in its way: it cannot be made.
  struct stat st {};
  if (existing.empty() || ::stat(existing.c_str(), &st) != 0) return ENOENT;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  const std::string probe = existing + "/.vyr-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  int error = 0;
  const std::string bytes(kProbeBytes, '\0');
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) error = errno ? errno : EIO;
  if (error == 0 && roomMB > 0) {
    const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(roomMB) << 20);
    if (rc != 0 && rc != EOPNOTSUPP && rc != EINVAL) error = rc;
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

void RecordDiskChecker::OnRecordFault(int writeError, const std::string& path) {
  CDT_TRACE(3)("recording cannot write %s, errno %d", path.c_str(), writeError);
  NotePlace(settings.GetRecordDir());
  if (settings.RecordDiskState() == AppConfig::DiskState::kUnknown) {
    mState.Found(Cause::kDriveGone);
    return;
  }
  // A file at its size limit: the next one has room.
  if (writeError == EFBIG) return;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (writeError == ENOENT || writeError == ENOTDIR) {
    // The folder is there, or could be made: the file (or its folder) was
    // deleted while written, and the camera starts a new one by itself.
    // Missing and not makeable, it is the folder's fault.
    struct stat st {};
    if (writeError == ENOENT && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    const std::string was = mFaultFolder;
    mFaultFolder = folder;
    if (ProbeWrite(0) == 0) {
      mFaultFolder = was;
      return;
    }
    mState.Found(Cause::kNotWritable);
    return;
  }
  Cause cause = Cause::kNotWritable;
  if (writeError == ENOSPC) cause = Cause::kDiskFull;
  else if (writeError == EDQUOT) cause = Cause::kQuota;
  else if (writeError == EIO) cause = Cause::kIoError;
  if (cause == Cause::kNotWritable && !mState.IsHeld(cause)) mFaultFolder = folder;
  mState.Found(cause);
}

void RecordDiskChecker::OnDatabaseWritable(bool writable, bool told) {
  if (!writable) mDbToldByCaller = told;
  mDbFailing = !writable;
  if (!writable) mDbFailedSince = true;
}

void RecordDiskChecker::OnHold(Cause cause) {
  settings.mRecordHeld = mState.HoldsRecording();
  const std::string text = CauseText(cause);
  CDT_TRACE(3)("recording held: %s", text.c_str());
  if (RecordStorageState::HoldsRecording(cause)) {
    std::vector<CameraRecording*> cameras;
    CollectCameras(cameras);
    // What the stopped files give back (their blocks allocated ahead) is no
    // room to start again on: else every check would start and stop them.
    const int recording = kReserveAheadMB * static_cast<int>(std::count_if(
        cameras.begin(), cameras.end(), [](CameraRecording* c) { return c->IsRecording(); }));
    mHeldCamerasMB = std::max({mHeldCamerasMB.load(), recording, mWantingAheadMB});
    // Known before any check: every camera may.
    if (mHeldCamerasMB.load() == 0) mHeldCamerasMB = kReserveAheadMB * static_cast<int>(cameras.size());
    OnRecordCheck(1, 0);
  }
  if (cause == Cause::kDatabase && mDbToldByCaller) {
    TellChanged();
    return;
  }
  LogSystem(text);
  if (cause == Cause::kDiskFull) ReportDiskUsedOut(true);
  else Tell(text);
  TellChanged();
}

void RecordDiskChecker::OnRelease(Cause cause) {
  settings.mRecordHeld = mState.HoldsRecording();
  if (cause == Cause::kNotWritable) mFaultFolder.clear();
  // The files open when it went could not be finished: they are repaired now.
  if (cause == Cause::kDriveGone || cause == Cause::kIoError)
    platform::PostMessage(mNotify, record_disk::kMsgDriveBack, 0, 0);
  if (!RecordStorageState::HoldsRecording(cause)) {
    const std::string text = LiveString(kStrDatabaseBack);
    CDT_TRACE(3)("%s", text.c_str());
    LogSystem(text);
    Tell(text);
    TellChanged();
    return;
  }
  if (mState.HoldsRecording()) {
    // Another cause still holds: it says so when it goes.
    CDT_TRACE(3)("recording still held after %s went", CauseText(cause).c_str());
    TellChanged();
    return;
  }
  mHeldCamerasMB = 0;
  const std::string text = DriveText(kStrRecordingGoesOn);
  CDT_TRACE(3)("recording goes on: %s", text.c_str());
  LogSystem(text);
  Tell(text);
  TellChanged();
  // Scheduled and manual recordings start at their cameras' next tick.
  RequestRecordCheck();
}

void RecordDiskChecker::TellChanged() {
  if (mOnHoldChanged) mOnHoldChanged();
}

RecordDiskChecker::Hold RecordDiskChecker::GetHold() const {
  switch (mState.Shown()) {
    case Cause::kDiskFull: return Hold::kDiskFull;
    case Cause::kQuota: return Hold::kQuota;
    case Cause::kDriveGone: return Hold::kDriveGone;
    case Cause::kNotWritable: return Hold::kNotWritable;
    case Cause::kIoError: return Hold::kIoError;
    default: return Hold::kNone;
  }
}

std::string RecordDiskChecker::HeldText() const {
  const Cause shown = mState.Shown();
  return shown == Cause::kCount ? std::string() : CauseText(shown);
}

std::string RecordDiskChecker::CauseText(Cause cause) const {
  switch (cause) {
    case Cause::kDiskFull: return LiveString(kStrDiskUsedOut);
    case Cause::kQuota: return DriveText(kStrQuotaUsedUp);
    case Cause::kDriveGone: return DriveText(kStrDriveGone);
    case Cause::kNotWritable: return DriveText(kStrFolderNotWritable);
    case Cause::kIoError: return DriveText(kStrIoErrors);
    case Cause::kDatabase: return LiveString(kStrDatabaseFails);
    case Cause::kCount: break;
  }
  return "";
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

bool RecordDiskChecker::DriveHasRoomAgain(const std::string& drive) {
  const char letter = drive.size() == 1 ? Upper(drive[0]) : platform::DriveLetterOfPath(drive);
  if (letter == 0) return false;
  const AppConfig config = SettingsForThisThread();
  // The record folder on that drive: its own file system when it has one.
  const std::string folder =
      platform::MapDrivePath(std::string(1, letter) + ":/" + platform::SanitizePathComponent(config.RecordFolderName));
  return FolderHasRoomAgain(folder, config.DiskReservedSpace);
}

bool RecordDiskChecker::FolderHasRoomAgain(const std::string& folder, int reserveMB) {
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (folder.empty() || !platform::GetFolderSpace(folder, &freeToCaller, &total, &totalFree)) return false;
  const int64_t totalMB = static_cast<int64_t>(total >> 20);
  const int64_t held = 2 * mHeldCamerasMB.load();
  const int64_t ahead = std::max<int64_t>(held, mRecordingAheadMB.load());
  // Held cameras need twice their room ahead already: on a small drive a
  // twentieth of it is headroom enough beside that.
  const int64_t floor = held > 0 ? 1 : kSpareDriveMB;
  const int64_t headroom = std::clamp<int64_t>(totalMB / 20, floor, kMaxHeadroomMB);
  return static_cast<int64_t>(freeToCaller >> 20) > reserveMB + headroom + ahead;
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
  Statement s(db, "SELECT filePath FROM RecordTable ORDER BY autoId");
  if (!s.ok()) {
    CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
    return 0;
  }
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const std::string oldest = ColumnText(s.get(), 0);
    // A row already going (its removal not yet written) is none.
    if (mRows && mRows->Removing(oldest)) continue;
    return oldest == path ? 1 : 0;
  }
  if (rc != SQLITE_DONE) CDT_TRACE(3)("GetOldestVideoFileDisk Description = [%s]", s.Error().c_str());
  return 0;
}

int RecordDiskChecker::RemoveOldestRecord(char drive) {
  const int rc = RemoveOldestRows(drive);
  // The table shows the pass before the next look at it; a write that fails
  // is the keeper's to try again.
  if (mRows) mRows->Flush(kRowsWrittenMs);
  return rc;
}

int RecordDiskChecker::RemoveOldestRows(char drive) {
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
        mRows->RemoveFileRow(row.path, row.id);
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
      mRows->RemoveFileRow(row.path, row.id);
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
  std::vector<CameraRecording*> cameras;
  CollectCameras(cameras);
  if (mode == 0) {
    const uint64_t tick = SafeGetTickCount64();
    const time_t now = std::time(nullptr);
    for (CameraRecording* camera : cameras) {
      if (const int kind = camera->DecideRecordKind(tick, now)) camera->StartRecord(kind, tick, now);
    }
  } else if (mode == 1) {
    for (CameraRecording* camera : cameras) camera->StopRecord(false);
  }
  return 0;
}

void RecordDiskChecker::CollectCameras(std::vector<CameraRecording*>& out) {
  if (mDevices) mDevices->Recordings(out);
}

std::vector<std::string> RecordDiskChecker::CollectOpenRecordings() {
  std::vector<std::string> paths;
  if (mDevices) paths = mDevices->OpenRecordPaths();
  std::vector<CameraRecording*> cameras;
  CollectCameras(cameras);
  for (CameraRecording* camera : cameras) {
    if (!camera->GetRecordFile().empty() && camera->IsRecording()) paths.push_back(camera->GetRecordFile());
  }
  return paths;
}
