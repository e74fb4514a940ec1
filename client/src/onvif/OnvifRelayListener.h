#pragma once
// A listener that hands every result on to another one. A requester gives a
// kind of request a listener of its own so that those requests run on a
// worker of their own, beside its others, and are cancelled on their own.
// UI thread only.
#include <string>
#include <utility>

#include "OnvifListener.h"

class OnvifRelayListener : public OnvifListener {
 public:
  // to outlives this listener.
  explicit OnvifRelayListener(OnvifListener* to) : mTo(to) {}
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override {
    mTo->OnOnvifResult(std::move(command), bag, result, response);
  }

 private:
  OnvifListener* const mTo;
};
