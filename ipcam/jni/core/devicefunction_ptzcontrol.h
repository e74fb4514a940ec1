#pragma once
// PTZ of the camera: moves by direction word and the PTZ speed. Both need
// the user's "ptz" right.
#include <atomic>

#include "devicefunction.h"

class STRIVO_API ObjectMessageData_Move : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  CStringEx dir;
};

class STRIVO_API ObjectMessageData_SetSpeed : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  int speed = 1;
  double playSpeed = 1.0;  // the local file player's
};

class STRIVO_API CDeviceFunction_PtzControl : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_PtzControl";
  static constexpr const char* kFeatureName = "PtzControl";
  static constexpr uint32_t kMsgMove = kMsgSetFirst;
  static constexpr uint32_t kMsgSetSpeed = kMsgSetSecond;

  CDeviceFunction_PtzControl();

  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  // Sends "cmd=ptzspeed\r\n".
  void Query() override;
  // Any thread: "cmd=ptz\r\ndir=%s\r\n" with the word as given (the camera's
  // word: "up", "down", "left", "right", "leftright", "updown", "stop").
  virtual int Move(CStringEx dir);
  // Any thread: "cmd=ptzspeed\r\nptzspeed=%d\r\n".
  virtual int SetSpeed(int speed);
  // The last speed the camera reported (1 before any report).
  virtual int GetSpeed();
  // The device, when the camera reports its PTZ state.
  void UpdateSpeed(int speed) { m_speed = speed; }
  // Its change message refreshes the cached value.
  void OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) override;

  // Device thread: the bodies of Move and SetSpeed.
  int Move_Impl(CStringEx dir);
  int SetSpeed_Impl(int speed);

 protected:
  void OnObjectMessage(Message* msg) override;

 private:
  std::atomic<int> m_speed{1};
};
