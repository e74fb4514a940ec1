#pragma once
// Horizontal and vertical mirroring of the camera picture. Changes need the
// user's "videocfg" right.
#include <atomic>

#include "devicefunction.h"

class STRIVO_API ObjectMessageData_SetMirror : public ObjectMessageData_DeviceFunction {
 public:
  using ObjectMessageData_DeviceFunction::ObjectMessageData_DeviceFunction;
  bool hmirror = false;
  bool vmirror = false;
};

class STRIVO_API CDeviceFunction_VideoMirror : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_VideoMirror";
  static constexpr const char* kFeatureName = "VideoMirror";
  static constexpr uint32_t kMsgSetMirror = kMsgSetFirst;

  CDeviceFunction_VideoMirror();

  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  // Sends "cmd=videomirror\r\n".
  void Query() override;
  // The last state the camera reported (false, false before any report);
  // null outputs are skipped. Always 0.
  virtual int GetMirror(bool* hmirror, bool* vmirror);
  // Any thread: "cmd=videomirror\r\nhmirror=%d\r\nvmirror=%d\r\n" (0 or 1).
  virtual int SetMirror(bool hmirror, bool vmirror);
  // The device, when the camera reports its mirror state.
  void UpdateMirror(bool hmirror, bool vmirror);
  // Its change message refreshes the cached value.
  void OnRtspMsg(CRtspClientHandler& client, eRtspMsg msg) override;

  // Device thread: the body of SetMirror.
  int SetMirror_Impl(bool hmirror, bool vmirror);

 protected:
  void OnObjectMessage(Message* msg) override;

 private:
  std::atomic<bool> m_hmirror{false};
  std::atomic<bool> m_vmirror{false};
};
