#ifndef VUMO_INFOPOOL_H
#define VUMO_INFOPOOL_H
/*
 * The device information store: an SQLite file in the library's folder,
 * reached only through the asynchronous SQL worker, with connection help per
 * device, P2P outcomes per access point (BSSID) and the NAT type per BSSID;
 * around it four threads keep it current, and the LAN search's found devices
 * are listed for the application. Any thread unless stated.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumo_rpc_records.h"
#include "vumo_srvdir.h"
#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vumovideo_localinfo {
  uint32_t ip;
  uint16_t port;
  char text[16];
} vumovideo_localinfo;

typedef struct vumovideo_p2pinfo {
  uint32_t p2p_ip;
  uint16_t p2p_port;
  char device_ver[16];
  int32_t nat_type;
} vumovideo_p2pinfo;

typedef struct vumovideo_relayinfo {
  uint32_t relay1_ip;
  uint32_t relay2_ip;
  uint16_t relay1_port;
  uint16_t relay2_port;
  char device_ver[16];
} vumovideo_relayinfo;

typedef struct vumovideo_upnpinfo {
  uint32_t upnp_ip;
  uint16_t upnp_port;
  char device_ver[16];
} vumovideo_upnpinfo;

/* A device record of the connection pool: 108 bytes, the device id first. */
typedef struct vumovideo_devicerecord {
  char device_id[49];
  uint8_t rest[59];
} vumovideo_devicerecord;

/* "<folder>/vumovideo_db_base_20171028.db". */
#define VUMO_DB_NAME "vumovideo_db_base_20171028.db"

int vumovideo_infopool_start(void);
int vumovideo_infopool_stop(void);
bool vumovideo_infopool_started(void);
bool vumovideo_db_init(void);

bool vumovideo_checknatinvalid(void);
bool vumocheckp2pconnstatus(const char* device_id, const char* user_name, const uint8_t bssid[6]);
int vumovideo_query_localinfo(const char* device_id, vumovideo_localinfo* info);
int vumovideo_query_p2pinfo(const char* device_id, vumovideo_p2pinfo* info);
int vumovideo_query_p2pinfo_nocheck(const char* device_id, vumovideo_p2pinfo* info);
int vumovideo_query_relayinfo(const char* device_id, vumovideo_relayinfo* info);
int vumovideo_query_upnpinfo(const char* device_id, vumovideo_upnpinfo* info);
int vumovideo_setdevicelist(int count, const vumovideo_devicerecord* records);
void vumovideo_setp2pconnstatus(const char* device_id, int status);
/* False when the status was not stored, also when the row of another device
 * holds this BSSID (the table keeps one row per BSSID). */
bool vumovideoupdatep2pconnstatus(const char* device_id, const char* user_name, int status, int64_t expire);
bool vumovideobssidischecked(void);
bool vumovideocheckdeviceidindatabase(const char* device_id);
bool vumovideoinsertnewdeviceids(const GetConnHelp_RpcResponse* answer);
bool vumovideoupdatedeviceids(const GetConnHelp_RpcResponse* answer);
bool vumovideoupdatenatinfo(const vumovideo_natinfo* info);
int vumovideo_getnatsrv(uint32_t srv_ip, uint16_t srv_port, uint32_t* nat_ip, uint16_t* nat_port, uint32_t timeout_us);
int vumovideo_natcheck(uint32_t nat_ip, uint16_t nat_port, vumovideo_natinfo* info, uint32_t timeout_us);
void vumooqtlocalsearch_adv_callback(int code, const searchdevice_info* info);

/* The BSSID text ("%x:%x:%x:%x:%x:%x") of the current BSSID into buf (18). */
void vumovideo_bssid_text(char* buf, size_t size);

/* The P2P attempt of the re-test pass (the connection set-up): 0 when a
 * connection was made (and closed again). Unset: the pass is skipped. */
typedef int (*vumovideo_p2p_attempt_fn)(const char* device_id, const vumovideo_userinfo* user,
                                        const vumovideo_p2pinfo* p2p, uint32_t timeout_us);
void vumovideo_set_p2p_attempt(vumovideo_p2p_attempt_fn fn);

/* Tests: the pool's pauses (ms): idle 500, loop 200, NAT checks 30,000,
 * connection-help refresh 3,600,000 (on the library clock); the time-out of
 * each re-test's P2P attempt (us): 3,000,000. */
typedef struct vumo_infopool_tuning {
  uint32_t idle_ms, loop_ms, natcheck_ms, refresh_ms;
  uint32_t retest_us;
} vumo_infopool_tuning;
vumo_infopool_tuning* vumo_infopool_tuning_get(void);
/* Tests: how many th_localsearchcallback runs have ended. */
uint32_t vumo_infopool_deliveries(void);
void vumo_infopool_tuning_reset(void);

#ifdef __cplusplus
}
#endif
#endif
