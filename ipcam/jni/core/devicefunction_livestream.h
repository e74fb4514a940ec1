#pragma once
// The live-stream list of the camera: queried once, and the reply handed to
// the host as "event=EVT_LiveStreamInfoReady" (parsed there with
// LiveStreamInfo).
#include "devicefunction.h"

class STRIVO_API CDeviceFunction_LiveStream : public CDeviceFunction {
 public:
  static constexpr const char* kLookupName = "CDeviceFunction_LiveStream";
  static constexpr const char* kFeatureName = "LiveStream";

  CDeviceFunction_LiveStream();

  // Fires "event=EVT_LiveStreamInfoReady\r\n" followed by the whole reply; 0.
  int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx ack) override;
  void Query() override;
};
