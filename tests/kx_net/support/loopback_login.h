#pragma once
// The login record that tests and benchmarks hand the library for a camera
// fake on 127.0.0.1.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kx_net/kx_net.h"

namespace kxtest {

inline void IgnoreStatus(KX_HANDLE, int, void*) {}

// The account given ("admin"/"secret" unless told); status reports go to
// `onStatus` (null: none).
inline KX_LOGIN_INFO LoopbackLogin(uint16_t port, KX_STATUS_CALLBACK onStatus, const char* user = "admin",
                                   const char* password = "secret") {
  KX_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  snprintf(info.userName, sizeof info.userName, "%s", user);
  snprintf(info.password, sizeof info.password, "%s", password);
  snprintf(info.address, sizeof info.address, "127.0.0.1");
  info.port = port;
  info.statusCallback = onStatus;
  return info;
}

}  // namespace kxtest
