#pragma once
// A short NVR session of the device dialogs: login, then configuration
// queries; the session ends with the object.
#include <cstdint>
#include <string>

#include "kx_net/kx_net.h"

class NvrCheck {
 public:
  static constexpr int kConnectFailed = -1002;
  static constexpr int kBadLogin = -1003;

  ~NvrCheck();
  // The login's result: 0, kConnectFailed, kBadLogin or another error.
  // Texts longer than 31 characters are cut.
  int Login(const std::string& address, int port, const std::string& user, const std::string& password);
  // Video inputs from the device information; -1 when the query fails.
  int VideoInputs();
  // The RTSP port, or 554 when the query fails.
  int RtspPort();
  // Whether channel index (0-based) answers its query.
  bool ChannelAnswers(int index);

 private:
  KX_HANDLE mHandle = 0;
  bool mTried = false;
};
