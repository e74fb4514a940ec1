/* A C11 caller of the library's settings through the public header only:
 * the version text, the directory server, the account record, the BSSID and
 * the LAN search exports' refusal while the library is not started. Exits 0
 * when every check passed. */
#include <stdio.h>
#include <string.h>

#include "c_calls.h"
#include "vumooqtvideo.h"

static void OnDevice(int code, const searchdevice_info* info) {
  (void)code;
  (void)info;
}

int main(void) {
  _Static_assert(sizeof(vumovideo_userinfo) == 184, "the account record keeps its layout");
  const char* version = lib_vumovideo_version_str();
  CHECK(version != NULL && strcmp(version, "1.0.171110") == 0);
  CHECK(lib_vumo_set_mode(1) == 0);
  CHECK(lib_vumo_set_mode(0) == 0);
  CHECK(vumovideo_setsrvip("10.20.30.40") == 0);
  CHECK(vumovideo_setsrvip(NULL) == -1);
  vumovideo_userinfo user;
  memset(&user, 0, sizeof user);
  strcpy(user.user_id, "uid-1");
  strcpy(user.user_name, "user-1");
  strcpy(user.user_pass, "canary-pass-5521");
  user.auth_type = 2;
  CHECK(vumovideo_setuserinfo(&user) == 0);
  CHECK(vumovideo_setuserinfo(NULL) == -1);
  const uint8_t bssid[6] = {0xaa, 0xbb, 0xcc, 0x01, 0x02, 0x03};
  CHECK(vumovideo_setwifibssid(bssid) == 0);
  CHECK(vumovideo_setwifibssid(bssid) == 0);
  CHECK(vumovideo_setwifibssid(NULL) == -1);
  vumovideolocalsearchadvsetcallback(OnDevice);
  CHECK(vumovideolocalsearchadvstart() == -1); /* the library is not started */
  CHECK(vumovideolocalsearchadvstop() == 0);
  vumovideolocalsearchadvsetcallback(NULL);
  return ChecksResult();
}
