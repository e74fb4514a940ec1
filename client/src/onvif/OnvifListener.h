#pragma once
// A requester of ONVIF operations: gets each result on the UI thread.
#include <string>

class KeyValueEx;

class OnvifListener {
 public:
  virtual ~OnvifListener() = default;
  // One delivered request: the operation's name, the request's bag (with
  // "__OnvifUrl", "__OnvifCommand", "__OnvifWorker" and "__OnvifCommandRet"
  // added), its result code (0 success, else the SOAP layer's error) and the
  // operation's response record (read as that operation's response type;
  // empty on failure; a failure adds "__OnvifFaultCode", "__OnvifFaultString"
  // and "__OnvifFaultDetail"). Bag and response are valid only during the call.
  virtual void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) = 0;
};
