#include "devicefunction_livestream.h"

CDeviceFunction_LiveStream::CDeviceFunction_LiveStream() {
  SetObjectName(kLookupName);
  SetFeatureName(kFeatureName);
}

int CDeviceFunction_LiveStream::OnGetRequestAck(IDeviceCommandAckListener* /*self*/, CStringEx /*request*/,
                                                CStringEx ack) {
  // Appended rather than formatted: a long reply must arrive whole.
  CStringEx text("event=EVT_LiveStreamInfoReady\r\n");
  text += ack;
  FireEvent(text);
  return 0;
}

void CDeviceFunction_LiveStream::Query() { SendGetRequest("cmd=livestreaminfo\r\n"); }
