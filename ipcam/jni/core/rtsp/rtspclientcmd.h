#pragma once
// Senders and reply listeners of the texts that travel inside a camera's RTSP
// session: camera parameter texts (GET_PARAMETER / SET_PARAMETER with
// "text/parameters"), device text commands (CMD) and ajax requests. The RTSP
// client implements the senders; listeners are not owned and are called on
// the device thread while the reply is handled.
#include "StrivoExport.h"
#include "stringex.h"
#include "textprotocol.h"

class STRIVO_API IDeviceCommandAckListener {
 public:
  virtual ~IDeviceCommandAckListener() = default;
  // self is the listener itself; request and reply are the raw texts.
  virtual int OnGetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx reply) = 0;
  virtual int OnSetRequestAck(IDeviceCommandAckListener* self, CStringEx request, CStringEx reply) = 0;
};

class STRIVO_API IDeviceCommand {
 public:
  virtual ~IDeviceCommand() = default;
  // Sends text as GET_PARAMETER (SET_PARAMETER) and, when that succeeded (0),
  // keeps the listener until the reply with the CSeq used arrives. Returns
  // the send result.
  virtual int SendGetRequest(IDeviceCommandAckListener* listener, CStringEx text) = 0;
  virtual int SendSetRequest(IDeviceCommandAckListener* listener, CStringEx text) = 0;
};

class STRIVO_API IAjaxListener {
 public:
  virtual ~IAjaxListener() = default;
  // Both texts parsed as key=value lines; valid during the call only.
  virtual void OnAjaxAck(CTextProtocol* request, CTextProtocol* reply) = 0;
};

class STRIVO_API IQivCmdListener {
 public:
  virtual ~IQivCmdListener() = default;
  // The raw request and reply (status line and headers included).
  virtual void OnQivCmdAck(const char* request, const char* reply) = 0;
};

class STRIVO_API IAjax {
 public:
  virtual ~IAjax() = default;
  virtual int AddAjaxListener(IAjaxListener* listener) = 0;
  virtual int RemoveAjaxListener(IAjaxListener* listener) = 0;
  virtual int AddRtspAjax(const char* url) = 0;
};
