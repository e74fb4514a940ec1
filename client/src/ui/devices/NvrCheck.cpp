/*
 * Opens one NVR session through the network library and asks it three things. Login fills the
 * shared handle that the queries pass on, so it has to come first, and the destructor logs out.
 * The queries test the library's result for 0 and then pick bytes out of fixed-size reply buffers.
 */
#include "NvrCheck.h"

#include <cstring>

namespace {
constexpr int kDeviceInfoCode = 0x50000001;
constexpr int kPortCode = 0x50000009;
constexpr int kChannelCode = 0x50000014;
constexpr int kLoginTimeoutSec = 5;

void CopyField(char* dst, size_t size, const std::string& text) {
  // One byte stays for the terminator: a 40-byte text in a 32-byte field keeps 31 bytes.
  const size_t n = std::min(text.size(), size - 1);
  memcpy(dst, text.data(), n);
  dst[n] = '\0';
}
}  // namespace

NvrCheck::~NvrCheck() {
  // Logout in every case, as a failed login may still hold a handle.
  if (mTried) NVR_NET_Logout(mHandle);
}

int NvrCheck::Login(const std::string& address, int port, const std::string& user, const std::string& password) {
  NVR_NET_Init();
  NVR_LOGIN_INFO info;
  memset(&info, 0, sizeof info);
  CopyField(info.address, sizeof info.address, address);
  info.port = static_cast<uint16_t>(port);
  info.timeoutSec = kLoginTimeoutSec;
  CopyField(info.userName, sizeof info.userName, user);
  CopyField(info.password, sizeof info.password, password);
  mTried = true;
  return NVR_NET_Login(&mHandle, &info);
}

int NvrCheck::VideoInputs() {
  uint8_t info[132] = {};
  static_assert(sizeof info == sizeof(NVR_DEVICE_INFO));
  int length = 0;
  if (NVR_NET_GetNvrConfig(mHandle, kDeviceInfoCode, nullptr, 0, info, sizeof info, &length) != 0) return -1;
  // One byte, so 0 to 255, which cannot be mistaken for the -1 of a failed query.
  return info[2];
}

int NvrCheck::RtspPort() {
  uint8_t reply[60] = {};
  int length = 0;
  if (NVR_NET_GetNvrConfig(mHandle, kPortCode, nullptr, 0, reply, sizeof reply, &length) != 0) return 554;
  int32_t port = 0;
  // Copied bytewise, as the byte buffer need not be aligned for an int32_t.
  memcpy(&port, reply + 28, sizeof port);
  return port;
}

bool NvrCheck::ChannelAnswers(int index) {
  uint8_t reply[160] = {};
  int32_t request = index;
  int length = 0;
  return NVR_NET_GetNvrConfig(mHandle, kChannelCode, &request, sizeof request, reply, sizeof reply, &length) == 0;
}
