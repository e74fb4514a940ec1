// Library start and stop: port tables, information store, pool, data core.
#include <stdio.h>
#include <sys/stat.h>

#include "vumo_avdata.h"
#include "vumo_conn.h"
#include "vumo_infopool.h"
#include "vumo_os.h"
#include "vumo_pool.h"
#include "vumo_settings.h"
#include "vumo_srvport.h"

namespace {

// Brings the library up stage by stage and takes it down again, with an initialised flag that
// turns a repeated call into a no-op returning 0. Start records the folder, fills the port tables
// and raises the running flag before the store, the pool and the data core start in that order.
// Stop lowers the flag and ends them in reverse.
void release_ports() {
  vumosrvport_deinitp2pports();
  vumosrvport_deinitnatports();
  vumosrvport_deinitrelayports();
  vumosrvport_deinitconnpolicyports();
}

}  // namespace

extern "C" {

int lib_vumo_init(const char* folder) {
  if (vumo_lib_initialised()) return 0;
  if (folder == nullptr) {
    fprintf(stderr, "path is NULL\n");
    return -1;
  }
  struct stat st;
  if (folder[0] == '\0' || stat(folder, &st) != 0) return -1;
  vumo_lib_set_workdir(folder);
  vumosrvport_initconnpolicyports(20);
  vumosrvport_initrelayports(21);
  vumosrvport_initnatports(21);
  vumosrvport_initp2pports(21);
  vumo_lib_set_running(true);
  // The store's re-test thread takes the P2P attempt as it starts, before the
  // pool below would install it.
  vumovideo_set_p2p_attempt(vumooqtconn_p2p_retest);
  // Each failure branch undoes only the stages that had already succeeded, newest first, then
  // falls through to the port release and -1.
  if (vumovideo_infopool_start() != 0) {
    vumo_lib_set_running(false);
    vumovideo_set_p2p_attempt(nullptr);
  } else if (vumovideoconn_pool_init() != 0) {
    vumo_lib_set_running(false);
    vumovideo_infopool_stop();
  } else if (vumovideodata_init() != 0) {
    vumo_lib_set_running(false);
    vumooqtconnpool_deinit();
    vumovideo_infopool_stop();
  } else {
    // Set last, so a failed start can be tried again.
    vumo_lib_set_initialised(true);
    return 0;
  }
  release_ports();
  return -1;
}

int lib_vumo_deint(void) {
  if (!vumo_lib_initialised()) return 0;
  vumo_lib_set_running(false);
  vumovideodata_deinit();
  vumooqtconnpool_deinit();
  vumovideo_infopool_stop();
  release_ports();
  vumo_lib_set_initialised(false);
  vumo_lib_clear_userinfo();
  return 0;
}

}  // extern "C"
