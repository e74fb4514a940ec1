#pragma once
// A listener that hands every result on to its requester, naming itself. A
// requester gives a kind of request a listener of its own so that those
// requests run on a worker of their own, beside its others, and are
// cancelled on their own; a request the requester hands back or sends again
// (a refusal the session looks into) goes through the listener it came from.
// UI thread only.
#include <functional>
#include <string>
#include <utility>

#include "OnvifListener.h"

class OnvifRelayListener : public OnvifListener {
 public:
  using Handler = std::function<void(OnvifListener& via, std::string command, KeyValueEx* bag, int result,
                                     void* response)>;
  explicit OnvifRelayListener(Handler to) : mTo(std::move(to)) {}
  void OnOnvifResult(std::string command, KeyValueEx* bag, int result, void* response) override {
    mTo(*this, std::move(command), bag, result, response);
  }

 private:
  const Handler mTo;
};
