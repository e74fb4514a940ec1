#ifndef VUMO_RPC_AUTH_H
#define VUMO_RPC_AUTH_H
// The authentication selector shared by the connection requests: the
// selector is stored first, its branch checks its texts in argument order and
// marks its own fields present.
#include <stdint.h>

#include "rpc_log.h"

namespace vumo_rpc {

constexpr size_t kDeviceIdMax = 48;
constexpr size_t kUserNameMax = 59;

struct AuthArgs {
  uint32_t type;
  const char* device_id;
  const char* device_hid;
  const char* user_name;
  const char* user_pass;
};

struct AuthRule {
  bool accept3;            // 3 names a device as 1 does
  bool accept5;            // 5 names a user as 2 does
  bool user_device_id;     // the user branch carries device_id too
  const char* unknown;     // the message's unknown-selector line
};

template <class Rec>
bool FillAuth(Rec& r, const AuthArgs& a, const AuthRule& rule, Sink sink) {
  r.auth_type = a.type;
  constexpr size_t kPassMax = sizeof r.user_pass - 1;
  if (a.type == 1 || (rule.accept3 && a.type == 3)) {
    if (TextLen(a.device_id) > kDeviceIdMax) {
      Log(sink, "deiveId  overflow!\n");
      return false;
    }
    if (TextLen(a.device_hid) > kDeviceIdMax) {
      Log(sink, "deiveHid  overflow!\n");
      return false;
    }
    r.has_device_id = r.has_device_hid = true;
    CopyText(r.device_id, a.device_id);
    CopyText(r.device_hid, a.device_hid);
    return true;
  }
  if (a.type == 2 || (rule.accept5 && a.type == 5)) {
    if (TextLen(a.user_name) > kUserNameMax) {
      Log(sink, "userName  overflow!\n");
      return false;
    }
    if (TextLen(a.user_pass) > kPassMax) {
      Log(sink, "userPass  overflow!\n");
      return false;
    }
    if (rule.user_device_id) {
      if (TextLen(a.device_id) > kDeviceIdMax) {
        Log(sink, "deviceId overflow\n");
        return false;
      }
      r.has_device_id = true;
      CopyText(r.device_id, a.device_id);
    }
    r.has_user_name = r.has_user_pass = true;
    CopyText(r.user_name, a.user_name);
    CopyText(r.user_pass, a.user_pass);
    return true;
  }
  Log(sink, "%s", rule.unknown);
  return false;
}

// Copies an entry of a fixed-size text array (it may lack its zero byte).
template <size_t N>
void CopyEntry(char (&dst)[N], const char* src, size_t entry_size) {
  size_t n = 0;
  while (n < N - 1 && n < entry_size && src[n] != '\0') ++n;
  for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  dst[n] = '\0';
}

}  // namespace vumo_rpc

#endif
