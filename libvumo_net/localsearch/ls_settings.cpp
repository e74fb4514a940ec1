// Where the LAN search sends and listens: settings of the application
// profile with the fixed values devices use as defaults.
#include <arpa/inet.h>

#include <string>

#include "platform/profile.h"
#include "vumo_localsearch.h"

namespace {

// Reads the LAN search's addresses and ports from one profile section, each with a built-in
// default, and keeps one process-wide set of waits that callers change through a pointer.
constexpr char kSection[] = "vumooqtvideo";

uint32_t ReadAddr(const platform::Profile& p, const char* key, uint32_t def) {
  std::string text;
  in_addr addr{};
  // A missing setting and text that is not dotted IPv4 both give the default, which is already in
  // host order; only the parsed address needs ntohl.
  if (!p.GetString(kSection, key, &text) || inet_pton(AF_INET, text.c_str(), &addr) != 1) return def;
  return ntohl(addr.s_addr);
}

uint16_t ReadPort(const platform::Profile& p, const char* key, uint16_t def) {
  return static_cast<uint16_t>(p.GetInt(kSection, key, def, 1, 65535));
}

const vumo_lan_tuning kDefaultTuning = {200000, 200000, 3000000, 3000, 50, 5, nullptr, nullptr};
vumo_lan_tuning g_tuning = kDefaultTuning;

}  // namespace

extern "C" vumo_lan_endpoints vumo_lan_endpoints_read(void) {
  platform::Profile p = platform::AppProfile();
  vumo_lan_endpoints ep;
  ep.broadcast_ip = ReadAddr(p, "LanBroadcastAddr", 0xFFFFFFFFu);
  ep.group_ip = ReadAddr(p, "LanSearchGroup", 0xEA050607u);
  ep.device_port = ReadPort(p, "LanDevicePort", 54102);
  ep.app_port = ReadPort(p, "LanAppPort", 64102);
  ep.wifi_port = ReadPort(p, "LanWifiPort", 44102);
  return ep;
}

extern "C" vumo_lan_tuning* vumo_lan_tuning_get(void) { return &g_tuning; }
// Overwrites the same object, so pointers handed out earlier stay valid.
extern "C" void vumo_lan_tuning_reset(void) { g_tuning = kDefaultTuning; }
