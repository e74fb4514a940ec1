/*
 * Holds the fixed texts of the camera device's state: the name of each talk status and a table
 * pairing event names with their printf formats. Both functions hand out pointers to static data,
 * so a caller may keep them and must not free them.
 */
#include "cameradevicedefs.h"

#include <iterator>

namespace {

// A name is not a unique key: EVT_StartDownloadFile has two rows, the accepted form with path and
// length first and the refused form with error=-1 after it, so a search by name alone stops at the
// accepted one.
constexpr tagCameraEventFormat kCatalogue[] = {
    {"EVT_DeviceStatusChanged", EVT_FMT_DeviceStatusChanged},
    {"EVT_StreamStatusChanged", EVT_FMT_StreamStatusChanged},
    {"EVT_StreamUrlChanged", EVT_FMT_StreamUrlChanged},
    {"EVT_FpsChanged", EVT_FMT_FpsChanged},
    {"EVT_MotionDetect", EVT_FMT_MotionDetect},
    {"EVT_LightModeChanged", EVT_FMT_LightModeChanged},
    {"EVT_IRLedChanged", EVT_FMT_IRLedChanged},
    {"EVT_VideoMirrorChanged", EVT_FMT_VideoMirrorChanged},
    {"EVT_PtzChanged", EVT_FMT_PtzChanged},
    {"EVT_TalkStatusChanged", EVT_FMT_TalkStatusChanged},
    {"EVT_VodEndOfFile", EVT_FMT_VodEndOfFile},
    {"EVT_IoAlarmStatusChanged", EVT_FMT_IoAlarmStatusChanged},
    {"EVT_StartDownloadFile", EVT_FMT_StartDownloadFile},
    {"EVT_StartDownloadFile", EVT_FMT_StartDownloadFileRefused},
    {"EVT_CancelDownloadFile", EVT_FMT_CancelDownloadFile},
    {"EVT_StopDownloadFile", EVT_FMT_StopDownloadFile},
    {"EVT_RefreshRecordTime", EVT_FMT_RefreshRecordTime},
    {"EVT_StartRecord", EVT_FMT_StartRecord},
    {"EVT_StopRecord", EVT_FMT_StopRecord},
    {"EVT_SnapAck", EVT_FMT_SnapAck},
    {"EVT_QivCmd", EVT_FMT_QivCmd},
    {"EVT_Ajax", EVT_FMT_Ajax},
    {"EVT_QivAlarm", EVT_FMT_QivAlarm},
    {"EVT_LiveStreamInfoReady", EVT_FMT_LiveStreamInfoReady},
    {"EVT_PlayDone", EVT_FMT_PlayDone},
};

}  // namespace

const char* GetTalkStatusText(eSpeakStatus status) {
  switch (status) {
    case eTalkStatus_None:
      return "eTalkStatus_None";
    case eTalkStatus_Requesting:
      return "eTalkStatus_Requesting";
    case eTalkStatus_Talking:
      return "eTalkStatus_Talking";
  }
  // A value outside the enumeration, such as 3, ends here and gives an empty string rather than
  // null, so the result can go straight to a %s.
  return "";
}

const tagCameraEventFormat* GetCameraEventCatalogue(int* count) {
  if (count != nullptr) *count = static_cast<int>(std::size(kCatalogue));
  return kCatalogue;
}
