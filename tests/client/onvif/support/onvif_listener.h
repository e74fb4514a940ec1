#pragma once
// What the request manager's tests need on the UI side: a listener that keeps
// each delivered result, and a wait that serves the test thread's windows.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "KeyValueEx.h"
#include "OnvifListener.h"
#include "platform/winmsg.h"
#include "support/wait.h"

struct OnvifResult {
  std::string command, url, token, extra;
  std::string fault;  // "__OnvifFaultString"
  int result = 0;
  int ret = 0;     // "__OnvifCommandRet"
  int worker = 0;  // "__OnvifWorker"
};

class RecordingListener : public OnvifListener {
 public:
  // Reads what a test wants from the response while it is valid.
  std::function<std::string(const std::string& command, void* response)> readResponse;

  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override {
    OnvifResult r;
    r.command = command;
    r.url = bag->GetString("__OnvifUrl", "");
    r.token = bag->GetString("ProfileToken", "");
    r.fault = bag->GetString("__OnvifFaultString", "");
    r.result = result;
    r.ret = bag->GetInt("__OnvifCommandRet", -99);
    r.worker = bag->GetInt("__OnvifWorker", 0);
    if (readResponse) r.extra = readResponse(command, response);
    results.push_back(r);
  }
  std::vector<OnvifResult> results;
};

// Serves the calling thread's windows until cond holds (true) or the
// time-out passes (false).
template <class Cond>
bool PumpUntil(Cond&& cond, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + vyrtest::Scaled(std::chrono::milliseconds(timeoutMs));
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return cond();
    platform::PumpWindowMessages(5);
  }
  return true;
}
