#pragma once
// The account the library's online paths sign in with in tests. Its password
// is the canary that must appear in no trace.
#include <string.h>

#include "vumooqtvideo.h"

namespace vumofake {

constexpr char kTestUserPass[] = "canary-pass-5521";

inline void SetTestUser() {
  vumovideo_userinfo u{};
  strcpy(u.user_id, "uid");
  strcpy(u.user_name, "user");
  strcpy(u.user_pass, kTestUserPass);
  u.auth_type = 2;
  vumovideo_setuserinfo(&u);
}

}  // namespace vumofake
