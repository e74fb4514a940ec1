#pragma once
// One NVR_Config request carried out through the device network library's
// NVR session: log in with the PTZ device's values, read or write the image
// settings, log out. Runs on a worker thread of its own.
#include <cstdint>
#include <string>

#include "DeviceConfig.h"

namespace device_config {

struct NvrTarget {
  std::string address;
  uint16_t port = 0;
  std::string user;
  std::string password;  // memory only, never traced
};

struct NvrConfigJob {
  int32_t command = 0;
  std::string data;  // the request as the caller gave it
  NvrConfigCallback callback = nullptr;
  void* user = nullptr;
  NvrTarget target;
};

// Longest texts the session's login record holds.
inline constexpr size_t kNvrAddressMax = 31;
inline constexpr size_t kNvrNameMax = 31;
inline constexpr int kNvrLoginTimeoutSec = 5;

// Answers once on success; on failure traces and answers nothing.
void RunNvrConfigJob(const NvrConfigJob& job);

}  // namespace device_config
