#pragma once
// The ONVIF request manager, one per program. What start-up and shutdown use
// is here yet: its message-only window "OnvifMan" and Preclose; the requests
// come later. UI thread.
#include "platform/winmsg.h"

class OnvifMan : public platform::IWindowHandler {
 public:
  OnvifMan() = default;
  ~OnvifMan() override;

  // Makes the message-only window "OnvifMan"; false when it cannot.
  bool Create();
  // Cancels running requests, waits until none runs, destroys the window.
  void Preclose();
  HWND GetSafeHwnd() const { return mWnd; }

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 private:
  HWND mWnd = 0;
};
