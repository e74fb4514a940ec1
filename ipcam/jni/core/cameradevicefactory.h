#pragma once
// Where the host gets its LAN camera devices from.
#include "StrivoExport.h"
#include "cameradevice.h"

class STRIVO_API CameraDeviceFactory {
 public:
  // A new device of the platform binding, owned by the caller (delete it
  // through CameraDevice); null when out of memory.
  static CameraDevice* CreateCameraDevice();
};
