#pragma once
// The library set up for the device information store's tests, undone on
// destruction: LAN search on loopback ports picked now, the store's file in
// the given folder, the test account, local mode (the store's threads idle
// unless a test says otherwise), running, and store loops of 10 ms.
#include <cstdint>
#include <map>
#include <string>

#include "support/held_port.h"
#include "support/lan_frames.h"
#include "support/test_user.h"
#include "vumo_infopool.h"
#include "vumo_localsearch.h"
#include "vumo_settings.h"
#include "vumooqtvideo.h"
#include "support/wait.h"

namespace vumofake {

class StoreEnv {
 public:
  StoreEnv(const std::string& workdir, const uint8_t bssid[6])
      : profile_({{"LanBroadcastAddr", "127.0.0.1"},
                  {"LanSearchGroup", "127.0.0.1"},
                  {"LanDevicePort", std::to_string(device_.port())},
                  {"LanAppPort", std::to_string(app_.port())}}) {
    vumo_lib_set_workdir(workdir.c_str());
    SetTestUser();
    lib_vumo_set_mode(1);
    vumo_lib_set_running(true);
    vumovideo_setwifibssid(bssid);
    vumo_infopool_tuning* t = vumo_infopool_tuning_get();
    t->idle_ms = 10;
    t->loop_ms = 10;
    // A re-test runs once a start: its attempt must not fail for a busy
    // machine's slowness (a fake that answers ends it early).
    t->retest_us = static_cast<uint32_t>(10000000 * vyrtest::Slowdown());
  }
  ~StoreEnv() {
    static const uint8_t kNoBssid[6] = {0};
    vumovideo_infopool_stop();
    vumo_lib_set_running(false);
    vumo_lib_clear_userinfo();
    lib_vumo_set_mode(0);
    vumovideo_setwifibssid(kNoBssid);
    vumo_infopool_tuning_reset();
    vumo_lan_tuning_reset();
  }
  StoreEnv(const StoreEnv&) = delete;
  StoreEnv& operator=(const StoreEnv&) = delete;

 private:
  // The library binds these itself; held meanwhile, no other test takes them.
  vyrtest::HeldUdpPort device_, app_;
  LanProfile profile_;
};

}  // namespace vumofake
