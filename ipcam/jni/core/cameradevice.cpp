/*
 * Turns device status, stream status and disconnect reason values into their enumerator names,
 * each description method searching its own table through one shared Lookup. The answers are
 * string literals, so a caller never frees them and may keep the pointer. The out-of-line
 * destructors of the camera and its callback interfaces, and the camera's copy operations, are
 * defined here too.
 */
#include "cameradevice.h"

#include "debugtrace.h"

namespace {

struct ValueText {
  int value;
  const char* text;
};

// Lookup compares values and ignores positions, so the rows may stand in any order, but a new
// enumerator needs a row here or its text becomes "Unknown value".
constexpr ValueText kDeviceStatus[] = {
    {deviceStatus_Unknown, "deviceStatus_Unknown"},
    {deviceStatus_Connecting, "deviceStatus_Connecting"},
    {deviceStatus_ChannelConnected, "deviceStatus_ChannelConnected"},
    {deviceStatus_Connected, "deviceStatus_Connected"},
    {deviceStatus_Disconnected, "deviceStatus_Disconnected"},
    {deviceStatus_Max, "deviceStatus_Max"},
};

constexpr ValueText kStreamStatus[] = {
    {streamStatus_Unknown, "streamStatus_Unknown"},
    {streamStatus_Playing, "streamStatus_Playing"},
    {streamStatus_Paused, "streamStatus_Paused"},
    {streamStatus_Closed, "streamStatus_Closed"},
};

constexpr ValueText kDisconnectReason[] = {
    {disconnectReason_None, "disconnectReason_None"},
    {disconnectReason_ConnectFail, "disconnectReason_ConnectFail"},
    {disconnectReason_ConnectTimeout, "disconnectReason_ConnectTimeout"},
    {disconnectReason_AuthFail, "disconnectReason_AuthFail"},
    {disconnectReason_DeviceUnsupported, "disconnectReason_DeviceUnsupported"},
    {disconnectReason_UserDisconnect, "disconnectReason_UserDisconnect"},
    {disconnectReason_NotFound, "disconnectReason_NotFound"},
};

// The first pair with the value wins.
template <size_t N>
const char* Lookup(const ValueText (&table)[N], int value) {
  for (const ValueText& entry : table) {
    if (entry.value == value) return entry.text;
  }
  CDT_TRACE(3)("unknown value(%d)", value);
  return "Unknown value";
}

}  // namespace

// With the destructors defined here, each interface's vtable has one home instead of being emitted
// in every unit that includes the header.
CameraDeviceCB::~CameraDeviceCB() = default;
CameraDeviceVideoCB::~CameraDeviceVideoCB() = default;
CameraDeviceAudioCB::~CameraDeviceAudioCB() = default;
CameraDeviceFileCB::~CameraDeviceFileCB() = default;

CameraDevice::CameraDevice() = default;
CameraDevice::CameraDevice(const CameraDevice&) = default;
CameraDevice& CameraDevice::operator=(const CameraDevice&) = default;
CameraDevice::~CameraDevice() = default;

const char* CameraDevice::GetDeviceStatusDesc(CameraDeviceStatus status) { return Lookup(kDeviceStatus, status); }

const char* CameraDevice::GetStreamStatusDesc(CameraStreamStatus status) { return Lookup(kStreamStatus, status); }

const char* CameraDevice::GetDisconnectReasonDesc(CameraDeviceDisconnectReason reason) {
  return Lookup(kDisconnectReason, reason);
}
