#pragma once
// A requester of ONVIF operations: gets each result on the UI thread.
#include <atomic>
#include <cstdint>
#include <string>

class KeyValueEx;

class OnvifListener {
 public:
  OnvifListener() : mListenerSerial(NextSerial()) {}
  // A copy is another requester.
  OnvifListener(const OnvifListener&) : mListenerSerial(NextSerial()) {}
  OnvifListener& operator=(const OnvifListener&) { return *this; }
  virtual ~OnvifListener() = default;
  // Tells this listener from an earlier one at the same address, whose last
  // job may still be running.
  uint64_t ListenerSerial() const { return mListenerSerial; }
  // One delivered request: the operation's name, the request's bag (with
  // "__OnvifUrl", "__OnvifCommand", "__OnvifWorker" and "__OnvifCommandRet"
  // added), its result code (0 success, else the SOAP layer's error) and the
  // operation's response record (read as that operation's response type;
  // empty on failure; a failure adds "__OnvifFaultCode", "__OnvifFaultString"
  // and "__OnvifFaultDetail"). Bag and response are valid only during the call.
  virtual void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) = 0;
 private:
  static uint64_t NextSerial() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }
  const uint64_t mListenerSerial;
};
