/*
 * Turns each tick into a start, a switch or a stop of the camera's recording. RecordStep finds the
 * running device, asks ShouldSwitchRecordFile whether its file must end and DecideRecordKind what
 * comes next. StartRecord and NextRecordFile both end in BeginFile, which gives the device a
 * naming function and keeps the kind, tick and time that the next switch decision reads. Whether a
 * recording runs is asked of the devices, not kept in a flag here.
 */
#include "CameraRecording.h"

#include <cstring>
#include <vector>

#include "AppConfig.h"
#include "AppTools.h"
#include "RecordRowKeeper.h"
#include "cameradevice.h"
#include "debugtrace.h"

namespace {

std::string MaskSection(int deviceId) { return "ipcam_" + std::to_string(deviceId); }
std::string MaskKey(int kind) { return std::string("RecordTimeMask_") + RecordKindName(kind); }

// Whole seconds from an alarm tick to tick; an alarm that never came (0) is
// never recent.
uint64_t AlarmAgeSeconds(uint64_t tick, uint64_t alarmTick) {
  if (alarmTick == 0) return UINT64_MAX;
  // An alarm stamped after tick counts as age 0, because the unsigned subtraction would wrap to a
  // huge age. Fractions are dropped: 19999 ms is 19 seconds, still inside a limit of 20.
  return tick >= alarmTick ? (tick - alarmTick) / 1000 : 0;
}

// Local time, so the day changes at local midnight. A time that cannot be converted gives 0, which
// no real day has.
int DayOfMonth(time_t t) {
  struct tm tm {};
  return localtime_r(&t, &tm) ? tm.tm_mday : 0;
}

}  // namespace

// ---------------------------------------------------------------- masks

uint8_t* CameraRecording::MaskOf(int kind) {
  // The cast drops a const that this non-const method added itself; the choice of mask by kind
  // stays in one switch.
  return const_cast<uint8_t*>(static_cast<const CameraRecording*>(this)->GetRecordTimeMask(kind));
}

const uint8_t* CameraRecording::GetRecordTimeMask(int kind) const {
  switch (kind) {
    case kRecordSchedule: return mScheduleMask;
    case kRecordMotionAlarm: return mMotionMask;
    case kRecordIoAlarm: return mIoMask;
    default: return nullptr;
  }
}

int CameraRecording::SetRecordTimeMask(int kind, const void* mask) {
  uint8_t* mine = MaskOf(kind);
  if (!mine || !mask) return -1;
  std::memcpy(mine, mask, kRecordTimeMaskSize);
  const int id = mCamera.DeviceId();
  // The mask in memory is already in force, so a failed write is traced and the call still returns
  // 0; the change then lasts until the masks are loaded again.
  if (!platform::Profile(GetIniPath()).WriteBinary(MaskSection(id), MaskKey(kind), mine, kRecordTimeMaskSize))
    CDT_TRACE(3)("fail to store %s of ipcam_%d", MaskKey(kind).c_str(), id);
  return 0;
}

void CameraRecording::LoadRecordTimeMasks(const platform::ProfileSnapshot& ini) {
  for (int kind : {kRecordSchedule, kRecordMotionAlarm, kRecordIoAlarm}) {
    uint8_t* mine = MaskOf(kind);
    // Cleared first, or a second load would keep the old mask of a kind whose key is gone.
    std::memset(mine, 0, kRecordTimeMaskSize);
    std::vector<uint8_t> bytes;
    // A value of another length is someone else's: it reads as never.
    if (ini.GetBinary(MaskSection(mCamera.DeviceId()), MaskKey(kind), &bytes) && bytes.size() == kRecordTimeMaskSize)
      std::memcpy(mine, bytes.data(), kRecordTimeMaskSize);
  }
}

bool CameraRecording::IsInRecordTime(int kind, std::optional<time_t> t) const {
  const uint8_t* mask = GetRecordTimeMask(kind);
  return mask && MaskHoldsTime(mask, t ? *t : std::time(nullptr));
}

// ---------------------------------------------------------------- files

int CameraRecording::StartRecord(int kind, uint64_t tick, time_t t) {
  // Set before the checks, so a manual start that fails now is tried again by a later RecordStep,
  // where DecideRecordKind still finds the flag.
  if (kind == kRecordManual) mCamera.SetManualRecording(true);
  const AppConfig* config = mCamera.Settings();
  if (!config) return -1;
  if (!config->CanStartRecord()) return -1;
  if (!mCamera.IsShownInPane()) {
    CDT_TRACE(3)("fail start record,must preview to record");
    return -1;
  }
  // One file per camera: a recording on either stream refuses the start.
  if (RecordingDevice()) return -1;
  CameraDevice* main = mCamera.MainDevice();
  // The main stream is used when the settings ask for it and the device exists, else the sub
  // stream.
  CameraDevice* device = (config->RecordMainStream && main) ? main : mCamera.SubDevice();
  if (!device) return -1;
  return BeginFile(device, kind, tick, t, false);
}

int CameraRecording::BeginFile(CameraDevice* device, int kind, uint64_t tick, time_t t, bool switching) {
  // The file is named after its first picture: a start takes the key
  // picture before it (a switch the next one, which is about now). The
  // device names it when that picture comes; this guess names it on a
  // device that cannot tell.
  int64_t guessMs = static_cast<int64_t>(t) * 1000;
  if (!switching) {
    const int64_t keyMs = device->PreRecordStartTime();
    // A key picture later than t is not believed. With t = 100, 98500 ms is taken and names second
    // 98, while 101000 ms leaves the guess at 100000.
    if (keyMs > 0 && keyMs / 1000 <= static_cast<int64_t>(t)) guessMs = keyMs;
  }
  // Without a record folder the name would land at the top of the file system.
  const std::string folder = mCamera.Settings()->GetRecordDir();
  // Names count panes from 1, while the row's channel below keeps the index from 0.
  const int pane = mCamera.PaneIndex() + 1;
  const time_t first = static_cast<time_t>(RecordRowKeeper::SecondsOf(guessMs));
  // Formed before the device is touched, so a missing folder or name fails with nothing started.
  // It also serves as the record file until OnStartEvent brings the device's own name.
  const std::string path = folder.empty() ? "" : MakeRecordFilePath(folder, pane, kind, ".mp4", first);
  if (path.empty()) {
    CDT_TRACE(3)("fail start record,no free file name in [%s]", folder.c_str());
    return -1;
  }
  if (device->GetStreamStatus() != streamStatus_Playing) device->Play();
  mRecordKind = kind;
  // Runs on the device thread: it holds copies, never the camera. The row
  // starts at the second the name says.
  RecordNamer namer = [folder, pane, channel = mCamera.PaneIndex(), kind,
                       announce = mCamera.RowAnnouncer()](int64_t firstMs) {
    const time_t at = static_cast<time_t>(RecordRowKeeper::SecondsOf(firstMs));
    std::string named = MakeRecordFilePath(folder, pane, kind, ".mp4", at);
    if (!named.empty() && announce) {
      RecordRow row;
      row.channel = channel;
      row.filePath = named;
      row.recordType = RecordKindName(kind);
      // Start and stop are equal because the length is not known yet. When no name could be
      // formed, no row is announced.
      row.start = row.stop = static_cast<int64_t>(at);
      announce(row);
    }
    return named;
  };
  device->StartRecordNamed(namer, guessMs, switching);
  mRecordStartTick = tick;
  mRecordStartTime = t;
  mRecordFile = path;
  return 0;
}

// An event from a device that is not the one recording now, such as a late one after a stop, must
// not replace the current name.
void CameraRecording::OnStartEvent(CameraDevice* device, const std::string& path, int error) {
  // The device named the file after its first picture.
  if (error == 0 && !path.empty() && device && device == RecordingDevice()) mRecordFile = path;
}

CameraDevice* CameraRecording::RecordingDevice() const {
  CameraDevice* main = mCamera.MainDevice();
  CameraDevice* sub = mCamera.SubDevice();
  if (main && main->IsRecording()) return main;
  if (sub && sub->IsRecording()) return sub;
  return nullptr;
}

// Switches in place when the recording device is still the one the settings want. A changed stream
// choice, a hidden pane or a failed BeginFile leads to the stop and fresh start below, and that
// start may fail as well, leaving the camera stopped.
void CameraRecording::NextRecordFile(int kind, uint64_t tick, time_t t) {
  const AppConfig* config = mCamera.Settings();
  CameraDevice* recording = RecordingDevice();
  CameraDevice* main = mCamera.MainDevice();
  CameraDevice* wanted = (config && config->RecordMainStream && main) ? main : mCamera.SubDevice();
  // A drive that cannot be read gets no next file either: its folders would
  // be made again on the disk below its mount point.
  if (recording && recording == wanted && kind != kRecordNone && mCamera.IsShownInPane() && config &&
      config->CanStartRecord() && BeginFile(recording, kind, tick, t, true) == 0) {
    return;
  }
  StopDevicesRecording();
  if (kind != kRecordNone) StartRecord(kind, tick, t);
}

void CameraRecording::StopDevicesRecording() {
  for (CameraDevice* d : {mCamera.MainDevice(), mCamera.SubDevice()}) {
    if (d && d->IsRecording()) d->StopRecord();
  }
}

// Without clearManual a manual recording is only interrupted: the flag stays and the next
// RecordStep can start it again.
int CameraRecording::StopRecord(bool clearManual) {
  if (clearManual) mCamera.SetManualRecording(false);
  StopDevicesRecording();
  return 0;
}

// ---------------------------------------------------------------- decisions

int CameraRecording::DecideRecordKind(uint64_t tick, time_t t) const {
  // The order of the tests is the priority. An alarm counts while its kind's mask holds t and its
  // age is below the limit: with 20 seconds, 19 still records and 20 does not.
  const AppConfig* config = mCamera.Settings();
  const uint64_t alarm = config ? static_cast<uint64_t>(config->mAlarmRecordSeconds) : kDefaultAlarmSeconds;
  if (IsInRecordTime(kRecordIoAlarm, t) && AlarmAgeSeconds(tick, mCamera.LastIoAlarmTick()) < alarm)
    return kRecordIoAlarm;
  if (IsInRecordTime(kRecordMotionAlarm, t) && AlarmAgeSeconds(tick, mCamera.LastMotionTick()) < alarm)
    return kRecordMotionAlarm;
  // Ranks below the alarms, so a fresh alarm gives its kind to the next file even while the manual
  // flag is set.
  if (mCamera.ManualRecording()) return kRecordManual;
  if (IsInRecordTime(kRecordSchedule, t)) return kRecordSchedule;
  return kRecordNone;
}

bool CameraRecording::ShouldSwitchRecordFile(uint64_t tick, time_t t) const {
  const AppConfig* config = mCamera.Settings();
  const int length = (config ? config->RecordSwitchMinute : kDefaultSwitchMinute) * 60;
  const uint64_t elapsed = tick >= mRecordStartTick ? (tick - mRecordStartTick) / 1000 : 0;
  // A file ends at its length, 10 minutes being 600 seconds, or when the day changes, so one begun
  // at 23:55 ends at midnight after about 300 seconds.
  if (DayOfMonth(t) != DayOfMonth(mRecordStartTime) || elapsed >= static_cast<uint64_t>(length)) {
    CDT_TRACE(3)("record up to %d second,switch file now,file=%s", length, mRecordFile.c_str());
    return true;
  }
  const int alarm = config ? config->mAlarmRecordSeconds : kDefaultAlarmSeconds;
  switch (mRecordKind) {
    case kRecordSchedule:
      return !IsInRecordTime(kRecordSchedule, t);
    case kRecordMotionAlarm:
      if (!IsInRecordTime(kRecordMotionAlarm, t)) return true;
      // Measured from the last alarm, not from the file's start, so repeated alarms keep the file
      // going up to its full length.
      if (AlarmAgeSeconds(tick, mCamera.LastMotionTick()) >= static_cast<uint64_t>(alarm)) {
        CDT_TRACE(3)("motion alarm has record for %d seconds,stop record now", alarm);
        return true;
      }
      return false;
    case kRecordIoAlarm:
      if (!IsInRecordTime(kRecordIoAlarm, t)) return true;
      if (AlarmAgeSeconds(tick, mCamera.LastIoAlarmTick()) >= static_cast<uint64_t>(alarm)) {
        CDT_TRACE(3)("io alarm has record for %d seconds,stop record now", alarm);
        return true;
      }
      return false;
    default:
      // A manual file ends by length or day alone; alarms arriving meanwhile do not cut it short.
      return false;
  }
}

void CameraRecording::RecordStep(uint64_t tick, time_t t) {
  if (!mCamera.Settings()) return;  // a tree without record settings leaves recording alone
  if (RecordingDevice()) {
    if (!ShouldSwitchRecordFile(tick, t)) return;
    // A hidden camera gets no next kind, so its file is stopped below. This is reached only once
    // the file is due to end.
    const int kind = mCamera.IsShownInPane() ? DecideRecordKind(tick, t) : kRecordNone;
    if (kind != kRecordNone) {
      NextRecordFile(kind, tick, t);
      return;
    }
    StopDevicesRecording();
  }
  if (!mCamera.IsShownInPane()) return;
  // kRecordNone is 0, so the condition fails when nothing calls for a recording.
  if (const int kind = DecideRecordKind(tick, t)) StartRecord(kind, tick, t);
}
