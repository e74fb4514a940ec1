#pragma once
// Light mode of the camera (day/night modes as the camera numbers them).
// A change needs only the camera's rights report.
#include <atomic>

#include "devicefunction.h"

class STRIVO_API ObjectMessageData_SetMode : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  int mode = 0;
};

class STRIVO_API CDeviceFunction_LightMode : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_LightMode";
  static constexpr const char* kFeatureName = "LightMode";
  static constexpr uint32_t kMsgSetMode = kMsgSetSecond;

  CDeviceFunction_LightMode();

  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  // Sends "cmd=lightmode\r\n".
  void Query() override;

  // The last mode the camera reported (0 before any report).
  int GetMode() const { return m_mode; }
  // Not on the device thread: "cmd=lightmode\r\nmode=%d\r\n" sent there.
  int SetMode(int mode);
  // The device, when the camera reports its light mode.
  void UpdateMode(int mode) { m_mode = mode; }
  // Its change message refreshes the cached value.
  void OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) override;

  // Device thread: the body of SetMode.
  int SetMode_Impl(int mode);

 protected:
  void OnObjectMessage(Message* msg) override;

 private:
  std::atomic<int> m_mode{0};
};
