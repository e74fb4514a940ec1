#include "RecordDiskChecker.h"

#include <fcntl.h>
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
#include "RecordWriteProbe.h"
#include "debugtrace.h"
#include "platform/clock.h"
#include "livehost.h"
#include "platform/drives.h"
#include "platform/path.h"

namespace {

constexpr int kSpareDriveMB = RecordDriveRoom::kSpareDriveMB;
constexpr int kReserveAheadMB = 8;  // what a writer allocates ahead of its samples
constexpr int kStrDiskUsedOut = 119;
constexpr int kStrDriveGone = 4901;
constexpr int kStrFolderNotWritable = 4902;
constexpr int kStrRecordingGoesOn = 4903;
constexpr int kStrQuotaUsedUp = 4910;
constexpr int kStrIoErrors = 4911;
constexpr int kStrDatabaseFails = 4912;
constexpr int kStrDatabaseBack = 4913;
constexpr int kStrTimesHeld = 4915;
constexpr int kStrRecordingMoves = 4916;
constexpr int kStrFullOfOtherData = 4917;
constexpr int kStrStartRefused = 4918;
constexpr int kRefusedChecks = 3;
constexpr uint64_t kNoticeShownMs = 60000;
constexpr int kLowTotalFreeMB = 1000;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

RecordDiskChecker::RecordDiskChecker() {
  mState.SetOnHold([this](Cause cause) { OnHold(cause); });
  mState.SetOnRelease([this](Cause cause) { OnRelease(cause); });
  mState.SetOnNotice([this](Cause cause, bool held, int holds) { OnNotice(cause, held, holds); });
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
      // Every request and the stop are told under the lock: no need to look
      // again on a period while nothing is asked.
      mWake.wait(lock, [this] { return !m_bRunning || m_bRemoveRequest; });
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
  LogRow row = LogRow::System(text);
  mDB->AddLog(row);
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
  NoteRefusedStarts(wanting - recording);
  mRoom.recordingAheadMB = kReserveAheadMB * recording;
  mWantingAheadMB = kReserveAheadMB * wanting;
  // The cameras a hold keeps from recording allocate as much once they go on.
  if (mState.HoldsRecording() && wanting > 0) mRoom.heldCamerasMB = mWantingAheadMB;

  if (mDbFailedSince.exchange(false)) mState.Found(Cause::kDatabase);
  else if (!mDbFailing) mState.Gone(Cause::kDatabase);

  // Another record folder (the operator picked it, or recording moved to
  // another drive): the holds on the old one end, the new one is judged.
  const std::string place = settings.GetRecordDir();
  NotePlace(place);
  mState.Tick();
  // A drive away is looked at again with a growing back-off.
  if (mState.IsHeld(Cause::kDriveGone) && !mState.DueForLook(Cause::kDriveGone)) return;
  const AppConfig::DiskState state =
      RecordFolderThere(place) ? settings.RecordDiskState(mRoom.recordingAheadMB.load()) : AppConfig::DiskState::kUnknown;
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
  const int ahead = std::max(mRoom.recordingAheadMB.load(), 2 * mRoom.heldCamerasMB.load());
  const bool moved = settings.FindAnotherDrive(settings.DiskReservedSpace + kSpareDriveMB + ahead) != 0;
  // Another drive with room takes the recordings; else they wait for room.
  if (moved) {
    // The new drive is judged at the next check (NewPlace). The operator is
    // told once, and the status line names it for a while.
    const std::string text = DriveText(kStrRecordingMoves);
    CDT_TRACE(3)("%s", text.c_str());
    LogSystem(text);
    Tell(text);
    mNotice = text;
    mNoticeUntil = platform::NowMs() + kNoticeShownMs;
    TellChanged();
  } else if (cannotRecycle) {
    mState.Found(Cause::kDiskFull);
  }
  // The worker must know what is being written before it deletes anything.
  if (settings.RecycleStorage) {
    mRecycler.SetOpenRecordings(CollectOpenRecordings());
  }
  const bool useless = !moved && RemovalIsUseless(place);
  if (!moved && settings.RecycleStorage && !useless) RequestRemoval(oldest);

  if (settings.RecycleStorage && !useless && std::count(settings.diskConfig.begin(), settings.diskConfig.end(), '1') > 1) {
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

bool RecordDiskChecker::RemovalIsUseless(const std::string& place) {
  const int at = mOtherDataFreeMB.load();
  if (at < 0) return false;
  if (!mOtherDataTold) {
    mOtherDataTold = true;
    const std::string text = DriveText(kStrFullOfOtherData);
    LogSystem(text);
    Tell(text);
    TellChanged();
  }
  // Asked again once the room changed (other data deleted, or more of it).
  uint64_t freeToCaller = 0, total = 0, totalFree = 0;
  if (!platform::GetFolderSpace(place, &freeToCaller, &total, &totalFree) ||
      static_cast<int>(freeToCaller >> 20) == at)
    return true;
  mOtherDataFreeMB = -1;
  return false;
}

void RecordDiskChecker::NotePlace(const std::string& place) {
  // The place is what the settings name (drive and folder): a drive whose
  // folder cannot be found for a moment (a mount gone from the drive list)
  // is the same place away, not a new one.
  const std::string named = settings.disk + ":/" + platform::SanitizePathComponent(settings.RecordFolderName);
  const bool changed = mPlaceKnown && (named != mPlaceName || (!place.empty() && !mPlace.empty() && place != mPlace));
  mPlaceKnown = true;
  mPlaceName = named;
  if (!place.empty()) mPlace = place;
  if (!changed) return;
  mOtherDataTold = false;
  mOtherDataFreeMB = -1;
  mFaultFolder.clear();
  mRoom.NewPlace();
  mState.NewPlace();
}

void RecordDiskChecker::LookAtWriteFaults() {
  for (Cause cause : {Cause::kIoError, Cause::kQuota, Cause::kNotWritable}) {
    if (!mState.IsHeld(cause) || !mState.DueForLook(cause)) continue;
    const int room = cause == Cause::kQuota ? kSpareDriveMB + 2 * mRoom.heldCamerasMB.load() : 0;
    if (ProbeWrite(room) == 0) mState.Gone(cause);
    else mState.Found(cause);
  }
}


int RecordDiskChecker::ProbeWrite(int roomMB) { return ProbeRecordFolder(settings.GetRecordDir(), mFaultFolder, roomMB); }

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

void RecordDiskChecker::NoteRefusedStarts(int waiting) {
  // Cameras that should record and do not while nothing holds recording:
  // their starts are refused for want of room (a drive too small for all
  // of them). A check or two may pass before a camera's tick starts it.
  if (waiting > 0 && !mState.HoldsRecording() && !settings.CanStartRecord()) {
    if (++mRefusedChecks >= kRefusedChecks) mState.Found(Cause::kStartRefused);
    return;
  }
  mRefusedChecks = 0;
  mState.Gone(Cause::kStartRefused);
}

bool RecordDiskChecker::IsStartRefused() const { return mState.IsHeld(Cause::kStartRefused); }

void RecordDiskChecker::OnDatabaseWritable(bool writable, bool told) {
  if (!writable) mDbToldByCaller = told;
  mDbFailing = !writable;
  if (!writable) mDbFailedSince = true;
}

void RecordDiskChecker::OnHold(Cause cause) {
  settings.mRecordHeld = mState.HoldsRecording();
  CDT_TRACE(3)("recording held: %s", CauseText(cause).c_str());
  if (RecordStorageState::HoldsRecording(cause)) {
    std::vector<CameraRecording*> cameras;
    CollectCameras(cameras);
    // What the stopped files give back (their blocks allocated ahead) is no
    // room to start again on: else every check would start and stop them.
    const int recording = kReserveAheadMB * static_cast<int>(std::count_if(
        cameras.begin(), cameras.end(), [](CameraRecording* c) { return c->IsRecording(); }));
    mRoom.heldCamerasMB = std::max({mRoom.heldCamerasMB.load(), recording, mWantingAheadMB});
    // Known before any check: every camera may.
    if (mRoom.heldCamerasMB.load() == 0) mRoom.heldCamerasMB = kReserveAheadMB * static_cast<int>(cameras.size());
    OnRecordCheck(1, 0);
  }
  TellChanged();
}

void RecordDiskChecker::OnRelease(Cause cause) {
  settings.mRecordHeld = mState.HoldsRecording();
  if (cause == Cause::kNotWritable) mFaultFolder.clear();
  // The files open when it went could not be finished: they are repaired now.
  if (cause == Cause::kDriveGone || cause == Cause::kIoError)
    platform::PostMessage(mNotify, record_disk::kMsgDriveBack, 0, 0);
  if (!RecordStorageState::HoldsRecording(cause) || mState.HoldsRecording()) {
    // Another cause still holds: recording goes on when it goes.
    CDT_TRACE(3)("%s went", CauseText(cause).c_str());
    TellChanged();
    return;
  }
  mRoom.heldCamerasMB = 0;
  mOtherDataTold = false;
  mOtherDataFreeMB = -1;
  CDT_TRACE(3)("recording goes on after %s", CauseText(cause).c_str());
  TellChanged();
  // What the hold stopped or kept from starting (manual, schedule, alarm)
  // starts now, each in a new file.
  RequestRecordCheck();
}

void RecordDiskChecker::OnNotice(Cause cause, bool held, int holds) {
  std::string text;
  if (held) {
    text = CauseText(cause);
    if (cause == Cause::kDatabase && mDbToldByCaller) return;  // the caller told it and kept its row
  } else if (cause == Cause::kStartRefused) {
    return;  // the cameras start again by themselves; the status line and marks go
  } else if (!RecordStorageState::HoldsRecording(cause)) {
    text = LiveString(kStrDatabaseBack);
  } else if (mState.HoldsRecording()) {
    return;  // recording does not go on yet: the cause still holding tells it
  } else {
    text = DriveText(kStrRecordingGoesOn);
  }
  // A cause that came and went meanwhile: one notice, with the count.
  if (holds > 1) {
    std::string times = LiveString(kStrTimesHeld);
    if (const size_t at = times.find("%d"); at != std::string::npos) times.replace(at, 2, std::to_string(holds));
    text += " " + times;
  }
  CDT_TRACE(3)("told: %s", text.c_str());
  LogSystem(text);
  if (held && cause == Cause::kDiskFull) ReportDiskUsedOut(true);
  else Tell(text);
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

std::string RecordDiskChecker::NoticeText() const {
  return platform::NowMs() < mNoticeUntil ? mNotice : std::string();
}

std::string RecordDiskChecker::HeldText() const {
  const Cause shown = mState.Shown();
  // Held for want of room that deleting cannot make: the status line says why.
  if (shown == Cause::kDiskFull && mOtherDataTold) return DriveText(kStrFullOfOtherData);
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
    case Cause::kStartRefused: {
      std::string text = LiveString(kStrStartRefused);
      if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, LiveString(kStrDiskUsedOut));
      return text;
    }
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

bool RecordDiskChecker::RecordFolderThere(const std::string& folder) { return mRoom.RecordFolderThere(folder, settings.disk); }

bool RecordDiskChecker::DriveHasRoomAgain(const std::string& drive) {
  return mRoom.DriveHasRoomAgain(drive, SettingsForThisThread());
}

bool RecordDiskChecker::FolderHasRoomAgain(const std::string& folder, int reserveMB) {
  return mRoom.FolderHasRoomAgain(folder, reserveMB);
}

bool RecordDiskChecker::DeletingCanMakeRoom(const std::string& drive, uint64_t oursBytes) {
  const AppConfig config = SettingsForThisThread();
  const std::string folder = RecordDriveRoom::FolderOnDrive(drive, config);
  RecordDriveRoom::Room room;
  if (!mRoom.ReadRoom(folder, config.DiskReservedSpace, &room)) return true;
  if (static_cast<int64_t>((room.freeBytes + oursBytes) >> 20) > room.levelMB) return true;
  CDT_TRACE(3)("%s: deleting every recording would not make %lld MB free; nothing is deleted", folder.c_str(),
               static_cast<long long>(room.levelMB));
  mOtherDataFreeMB = static_cast<int>(room.freeBytes >> 20);
  return false;
}


int RecordDiskChecker::GetOldestVideoFileDisk(char* drive) { return mRecycler.GetOldestVideoFileDisk(drive); }

int RecordDiskChecker::IsOldestRecord(const std::string& path) { return mRecycler.IsOldestRecord(path); }

int RecordDiskChecker::RemoveOldestRecord(char drive) { return mRecycler.RemoveOldestRecord(drive); }

int RecordDiskChecker::RemoveOldestRecordDir() { return mRecycler.RemoveOldestRecordDir(); }

bool RecordDiskChecker::IsBeingWritten(const std::string& path) { return mRecycler.IsBeingWritten(path); }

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
