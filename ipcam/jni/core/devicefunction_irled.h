#pragma once
// IR LED of the camera: automatic mode and on/off. Changes need the user's
// "videocfg" right.
#include <atomic>

#include "devicefunction.h"

class STRIVO_API ObjectMessageData_SetIRLed : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  bool automode = false;
  bool open = false;
};

class STRIVO_API CDeviceFunction_IRLed : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_IRLed";
  static constexpr const char* kFeatureName = "IRLed";
  static constexpr uint32_t kMsgSetIRLed = kMsgSetFirst;

  CDeviceFunction_IRLed();

  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  // Sends "cmd=irled\r\n".
  void Query() override;
  // The last state the camera reported (false, false before any report).
  virtual bool GetAutoMode();
  virtual bool IsOpen();
  // Any thread: "cmd=irled\r\nautomode=%d\r\nopen=%d\r\n" (0 or 1). The
  // cached state changes only with the camera's next report.
  virtual int SetIRLed(bool automode, bool open);
  // The device, when the camera reports its IR LED state.
  virtual void UpdateState(bool automode, bool open);
  // Its change message refreshes the cached value.
  void OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) override;

  // Device thread: the body of SetIRLed.
  int SetIRLed_Impl(bool automode, bool open);

 protected:
  void OnObjectMessage(Message* msg) override;

 private:
  std::atomic<bool> m_automode{false};
  std::atomic<bool> m_open{false};
};
