// Records of a surveillance point by type, and the periodic check that ends
// alarm records and rolls manual records over by time and size.
#include "ValidFunction.h"
#include "platform/clock.h"
#include "vyrbase/RecordFile.h"
#include "vyrbase/SurveillPoint.h"

int CSurveillPoint::StartManualRecord(const std::string& root, Record_Type type) {
  if (mPlayer == nullptr) return 0;
  mRecordPath = root;
  if (type == RECORD_ALARM && mRecordType == RECORD_MANUAL) {
    mRecordType = RECORD_ALARM_IN_MANUAL;
    StopRecord();
  } else {
    mRecordType = type;
  }
  mRecordFile = NewRecordFile(root, mRecordType);
  return StartRecord(mRecordFile);
}

std::string CSurveillPoint::NewRecordFile(const std::string& root, int type) {
  const surveillpoint_info_t info = DeviceInfoCopy();
  const std::string name = std::string(info.address, strnlen(info.address, sizeof info.address)) + "-" +
                           std::string(info.name, strnlen(info.name, sizeof info.name));
  return FormatNewFile(root, name, mPlayer != nullptr ? mPlayer->GetCurChannel() : std::string(), type);
}

void CSurveillPoint::CheckRecord(int manualSeconds, int alarmSeconds, int maxBytes) {
  const uint32_t elapsed = platform::Tick32() - mRecordStartTick;
  const bool tooBig = GetRecordFileSize() > static_cast<unsigned long>(static_cast<unsigned>(maxBytes));
  const bool alarmDone = elapsed >= static_cast<uint32_t>(alarmSeconds) * 1000u || tooBig;
  switch (mRecordType) {
    case RECORD_ALARM:
      if (alarmDone) {
        StopRecord();
        mRecordType = -1;
      }
      break;
    case RECORD_ALARM_IN_MANUAL:
      if (alarmDone) StopRecord();
      break;
    case RECORD_MANUAL:
      if ((IsRecording() && elapsed >= static_cast<uint32_t>(manualSeconds) * 1000u) || tooBig) {
        // A roll-over in the second its record began would get the finished
        // file's name and start it afresh: keep recording into it until the
        // name differs.
        if (IsRecording() && mPlayer != nullptr && NewRecordFile(mRecordPath, RECORD_MANUAL) == mRecordFile) break;
        StopRecord();
        StartManualRecord(mRecordPath, RECORD_MANUAL);
      }
      break;
    default:
      break;
  }
}

void CSurveillPoint::SetRecordPath(const std::string& path) { mRecordPath = path; }

std::string CSurveillPoint::GetFilePath(std::string path) {
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  return vyrbase::ToSlashes(path.substr(0, cut));
}
