// Library-wide facts and the four exports that set them.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "platform/profile.h"
#include "vumo_os.h"
#include "vumo_settings.h"

// Pins the binary layout that callers of the exports rely on: a changed field stops the build
// instead of shifting the name, the password or the type at offset 180.
static_assert(sizeof(vumovideo_userinfo) == 184);
static_assert(offsetof(vumovideo_userinfo, user_name) == 60 && offsetof(vumovideo_userinfo, user_pass) == 120 &&
              offsetof(vumovideo_userinfo, auth_type) == 180);

namespace {

std::atomic<bool> g_initialised{false};
std::atomic<bool> g_running{false};
std::atomic<bool> g_has_userinfo{false};
std::atomic<int32_t> g_mode{0};
std::atomic<uint32_t> g_srv_ip{0};
std::atomic<uint16_t> g_srv_port{0};
std::mutex g_lock;
vumovideo_userinfo g_userinfo{};          // guarded by g_lock
// The extra byte holds the terminating zero of a folder with the full 513 characters.
char g_workdir[VUMO_WORKDIR_MAX + 1] = {0};  // guarded by g_lock

}  // namespace

extern "C" {

bool vumo_lib_initialised(void) { return g_initialised.load(); }
void vumo_lib_set_initialised(bool on) { g_initialised.store(on); }
bool vumo_lib_running(void) { return g_running.load(); }
void vumo_lib_set_running(bool on) { g_running.store(on); }
bool vumo_lib_has_userinfo(void) { return g_has_userinfo.load(); }
void vumo_lib_clear_userinfo(void) { g_has_userinfo.store(false); }
int32_t vumo_lib_mode(void) { return g_mode.load(); }
bool vumo_lib_local_mode(void) { return g_mode.load() == VUMO_MODE_LOCAL; }
uint32_t vumo_lib_srv_ip(void) { return g_srv_ip.load(); }
uint16_t vumo_lib_srv_port(void) { return g_srv_port.load(); }
void vumo_lib_set_srv_port(uint16_t port) { g_srv_port.store(port); }

void vumo_lib_set_workdir(const char* folder) {
  std::lock_guard<std::mutex> lock(g_lock);
  // strncpy writes no terminator when the source fills the limit, so the zero comes from this
  // clearing. A null folder leaves the text empty.
  memset(g_workdir, 0, sizeof g_workdir);
  if (folder != nullptr) strncpy(g_workdir, folder, VUMO_WORKDIR_MAX);
}

void vumo_lib_workdir(char* buf, size_t size) {
  if (buf == nullptr || size == 0) return;
  std::lock_guard<std::mutex> lock(g_lock);
  // A folder longer than the buffer is cut, and the result still ends in a zero.
  snprintf(buf, size, "%s", g_workdir);
}

vumovideo_userinfo vumo_lib_userinfo(void) {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_userinfo;
}

int32_t vumo_lib_encrypt_flag(void) {
  // A setting other than 1 counts as 0.
  return platform::AppProfile().GetInt("vumooqtvideo", "RequestEncryptFlag", 0) == 1 ? 1 : 0;
}

int lib_vumo_set_mode(int32_t mode) {
  g_mode.store(mode);
  return 0;
}

const char* lib_vumovideo_version_str(void) {
  // Static, so the returned pointer stays valid after the call; the text is "1.0.171110".
  static char version[64];
  snprintf(version, sizeof version, "%u.%u.%u", VUMO_VERSION_MAJOR, VUMO_VERSION_MINOR, VUMO_VERSION_BUILD);
  return version;
}

int vumovideo_setsrvip(const char* ip) {
  if (ip == nullptr) {
    dbg("vumovideo_setsrvip ip invalid\n");
    return -1;
  }
  // The address is kept in host order. Setting it also puts the port back to 20, replacing one
  // stored by vumo_lib_set_srv_port.
  g_srv_ip.store(vumo_ntohl(vumo_inet_addr(ip)));
  g_srv_port.store(20);
  return 0;
}

int vumovideo_setuserinfo(const vumovideo_userinfo* info) {
  if (info == nullptr) {
    dbg("vumovideo_setuserinfo userinfo invalid\n");
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_userinfo = *info;
  }
  // Raised after the copy is complete, so a thread that sees the flag finds the whole account.
  // Clearing the flag later leaves the stored account in place.
  g_has_userinfo.store(true);
  return 0;
}

}  // extern "C"
