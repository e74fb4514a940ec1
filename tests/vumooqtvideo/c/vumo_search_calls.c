/* A C11 caller of the LAN search through the public header only: starts the
 * responder with a device's facts, finds it with the one-shot search and the
 * one-device search on 127.0.0.1, then stops both. Exits 0 when every check
 * passed. */
#define _POSIX_C_SOURCE 200809L
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "c_calls.h"
#include "support/held_port.h"
#include "vumooqtvideo.h"
#include "support/temp_dir_c.h"

/* The library's settings in a private profile: every destination 127.0.0.1. */
static int WriteProfile(char* dir, size_t size) {
  if (vyr_temp_dir(dir, size, "vumo-search-calls") == NULL) return 0;
  /* The 64 spare bytes hold the longest suffix added to dir, "/Ovra/profile.ini". */
  char path[VYR_TEMP_PATH_MAX + 64];
  snprintf(path, sizeof path, "%s/Ovra", dir);
  if (mkdir(path, 0700) != 0) return 0;
  snprintf(path, sizeof path, "%s/Ovra/profile.ini", dir);
  FILE* f = fopen(path, "w");
  if (f == NULL) return 0;
  fprintf(f, "[vumooqtvideo]\nLanBroadcastAddr=127.0.0.1\nLanSearchGroup=127.0.0.1\nLanDevicePort=%d\n", vyrtest_held_udp_port());
  fclose(f);
  /* main calls this before its first library call, so the variable is in place whenever the
     library looks for its profile. */
  return setenv("XDG_CONFIG_HOME", dir, 1) == 0;
}

/* rmdir removes only empty directories, so the order is file, then Ovra, then dir. */
static void RemoveProfile(const char* dir) {
  char path[VYR_TEMP_PATH_MAX + 64];
  snprintf(path, sizeof path, "%s/Ovra/profile.ini", dir);
  unlink(path);
  snprintf(path, sizeof path, "%s/Ovra", dir);
  rmdir(path);
  rmdir(dir);
}

int main(void) {
  char dir[VYR_TEMP_PATH_MAX];
  if (!WriteProfile(dir, sizeof dir)) {
    fprintf(stderr, "cannot write the settings\n");
    return 1;
  }
  uint32_t value = 77;
  CHECK(vumoipclocalsearchstart("CDEV0001", 100, "SN-C", "4.0", &value, "0.0.0.0", "255.255.255.0", 9100, 1) == 1);
  /* Starting again with the same facts also reports 1, and the search below must still find a
     single entry. */
  CHECK(vumoipclocalsearchstart("CDEV0001", 100, "SN-C", "4.0", &value, "0.0.0.0", "255.255.255.0", 9100, 1) == 1);

  /* The responder's socket may come up after the first request: search again. */
  vumooqtlocalsearch_result* list = NULL;
  for (int i = 0; i < 50 && list == NULL; ++i) list = vumooqtlocalsearch(1, 200000);
  CHECK(list != NULL);
  if (list != NULL) {
    CHECK(list->next == NULL);
    CHECK(strcmp(list->info.device_id, "CDEV0001") == 0);
    CHECK(strcmp(list->info.ip, "127.0.0.1") == 0);
    CHECK(strcmp(list->info.sn, "SN-C") == 0);
    /* The sn field holds a second string at offset 119, past the terminator that ends "SN-C" for
       the check above. */
    CHECK(strcmp(list->info.sn + 119, "0.1.2") == 0);
    CHECK(list->info.device_type == 100);
    CHECK(list->info.has_value && list->info.value == 77);
    CHECK(list->info.p2pport == 9100);
  }
  while (list != NULL) {
    /* The caller owns each node and must read next before freeing it. */
    vumooqtlocalsearch_result* next = list->next;
    free(list);
    list = next;
  }

  searchdevice_info info;
  /* Cleared so that the checks below see what the search wrote and not stack leftovers. */
  memset(&info, 0, sizeof info);
  CHECK(vumooqtlocalsearchspecialdevice(100, "CDEV0001", 0, 2000000, &info) == 0);
  CHECK(strcmp(info.device_id, "CDEV0001") == 0);
  CHECK(vumooqtlocalsearchspecialdevice(0, "CDEV0002", 0, 200000, &info) == -1);
  CHECK(vumooqtlocalsearchspecialdevice(0, "CDEV0001", 0, 200000, NULL) == -1);

  /* Replaces the facts of the running responder. The NULL value takes the place of 77, so the next
     search must show has_value unset along with the new "SN-D". */
  CHECK(vumoipclocalsearchsetdevinfo("CDEV0001", 100, "SN-D", "4.1", NULL, "0.0.0.0", "255.255.255.0", 9100, 1));
  memset(&info, 0, sizeof info);
  CHECK(vumooqtlocalsearchspecialdevice(0, "CDEV0001", 1, 2000000, &info) == 0);
  CHECK(strcmp(info.sn, "SN-D") == 0);
  CHECK(!info.has_value);

  vumoipclocalsearchstop();
  /* A second stop with nothing running must be harmless. */
  vumoipclocalsearchstop();
  CHECK(vumooqtlocalsearchstart(NULL, "check", NULL) == 0);
  vumooqtlocalsearchstop();
  /* The profile goes last, after both the responder and the search have been stopped. */
  RemoveProfile(dir);
  return ChecksResult();
}
