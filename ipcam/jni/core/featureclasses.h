#pragma once
// Exported feature classes: a host controls one feature of a connected LAN
// camera (frame rate, PTZ, IR LED, light mode, video mirror) without knowing
// the camera's texts. CreateInstance makes the object; SetCameraDevice
// attaches a device made by CameraDeviceFactory (a device the host made
// itself is refused: every call then answers the "no device" result). Each
// call looks the device's function up and runs it on the device thread as
// one message; set calls return once the command went out (0) or could not
// (-1), not when the camera answered.
//
// The object keeps a plain pointer: detach (or delete) it before deleting
// the device. One object is meant for one thread at a time.
#include "StrivoExport.h"
#include "stringex.h"

class CameraDevice;

class STRIVO_API IFeature {
 public:
  IFeature() = default;
  IFeature(const IFeature&) = default;
  IFeature& operator=(const IFeature&) = default;
  virtual ~IFeature();
  // Attaches the device (null detaches); always 0.
  virtual int SetCameraDevice(CameraDevice* device) = 0;
};

class STRIVO_API FpsControl : public IFeature {
 public:
  static FpsControl* CreateInstance();
  ~FpsControl() override;
  // 30, with or without a device.
  virtual int GetMaxFps() = 0;
  // The device's frame rate; -1 without a device.
  virtual int GetFps() = 0;
  virtual int SetFps(int fps) = 0;
};

class STRIVO_API PtzControl : public IFeature {
 public:
  static PtzControl* CreateInstance();
  ~PtzControl() override;
  // The camera's direction word ("up", "down", "left", "right", "leftright",
  // "updown", "stop").
  virtual int Move(CStringEx dir) = 0;
  // Move("stop").
  virtual int Stop() = 0;
  virtual int SetSpeed(int speed) = 0;
  // -1 without a device or function.
  virtual int GetSpeed() = 0;
};

class STRIVO_API IRLed : public IFeature {
 public:
  static IRLed* CreateInstance();
  ~IRLed() override;
  // false without a device or function.
  virtual bool GetAutoMode() = 0;
  virtual bool IsOpen() = 0;
  virtual int SetIRLed(bool automode, bool open) = 0;
};

class STRIVO_API LightMode : public IFeature {
 public:
  static LightMode* CreateInstance();
  ~LightMode() override;
  // -1 without a device or function.
  virtual int GetMode() = 0;
  virtual int SetMode(int mode) = 0;
};

class STRIVO_API VideoMirror : public IFeature {
 public:
  static VideoMirror* CreateInstance();
  ~VideoMirror() override;
  // Both outputs false first; 0 with the camera's state, -1 without a device
  // or function.
  virtual int GetMirror(bool* hmirror, bool* vmirror) = 0;
  virtual int SetMirror(bool hmirror, bool vmirror) = 0;
};
