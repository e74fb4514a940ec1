#pragma once
// Frame rate of the camera's live stream: set only (the device reads the
// rate from the stream description).
#include "devicefunction.h"

class STRIVO_API ObjectMessageData_SetFps : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  int fps = 0;
};

class STRIVO_API CDeviceFunction_FpsControl : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_FpsControl";
  static constexpr const char* kFeatureName = "FpsControl";
  static constexpr uint32_t kMsgSetFps = kMsgSetFirst;

  CDeviceFunction_FpsControl();

  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  int OnSetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  // Any thread: sends "cmd=fps\r\nfps=%d\r\n" on the device thread. The send
  // result; -1 when the device thread does not run or nothing could be sent.
  virtual int SetFps(int fps);

  // Device thread: the body of SetFps.
  int SetFps_Impl(int fps);

 protected:
  void OnObjectMessage(Message* msg) override;
};
