#ifndef VUMO_SRVDIR_H
#define VUMO_SRVDIR_H
/*
 * The exchanges with the cloud's directory and NAT servers: connection help
 * (GetConnHelp over TCP), server addresses by kind (c2sGetServ, UDP then
 * TCP), the NAT probe and the NAT report. Each call owns its sockets (the
 * probe uses the caller's) and closes them on every path; any thread.
 * Credentials never reach a log line.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumo_rpc_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* NAT types; -1 is not determined. */
enum {
  NETWORK_NOT_AVAILABLE = 0,
  OPEN_IP = 1,
  FULL_CONE = 2,
  RESTRICTED_CONE = 3,
  RESTRICTED_PORT_CONE = 4,
  SYMMETRIC_NAT = 5,
  DYNAMIC_IP = 6,
  UDP_BLOCKED = 7
};

/* One NAT check; addresses host order. */
typedef struct vumovideo_natinfo {
  int32_t nat_type;
  uint32_t local_ip;
  uint32_t local_port;
  uint32_t outside_ip;
  uint32_t outside_port;
} vumovideo_natinfo;

/* True with *answer filled; false otherwise, *code set to the server's code
 * when it answered with one. Always encrypted. */
bool vumogetconnhelp_once(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, int unused,
                          const char* user_name, const char* user_pass, uint32_t auth_type, size_t id_count,
                          const char (*ids)[49], GetConnHelp_RpcResponse* answer, uint32_t* code);

/* Credentials: type 1 device id and hardware id; types 2 and 5 device id,
 * user name and password; at most 6 kinds. UDP first (an answer counts only
 * from the server's address and port), then TCP with the same id. */
bool vumogetsrv_once(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                     c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id,
                     const char* device_hid, const char* user_name, const char* user_pass, size_t kind_count,
                     const uint32_t* kinds);
bool vumogetsrv_once_with_sdkver(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                                 c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id,
                                 const char* device_hid, const char* user_name, const char* user_pass,
                                 size_t kind_count, const uint32_t* kinds, const char* sdk_version);
/* TCP, retrying (3 s after a failed connect, 1 s after other failures) for
 * types other than 2, until it succeeds or the library stops running. */
bool vumogetsrv(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                c2sGetServ_RpcResponse* answer, uint32_t auth_type, const char* device_id, const char* device_hid,
                const char* user_name, const char* user_pass, size_t kind_count, const uint32_t* kinds);

/* The NAT probe on the caller's UDP socket: true with a type in info (-1 when
 * it could not be told), false when the probe itself failed. */
bool vumonatcheck(int fd, uint32_t trans_id, uint32_t timeout_us, uint32_t encrypt_flag, vumovideo_natinfo* info,
                  uint32_t nat_ip, uint16_t nat_port, uint32_t auth_type, const char* device_id,
                  const char* device_hid, const char* user_name, const char* user_pass);
/* Stage 2's wait per attempt (500,000 µs); tests shorten it. */
void vumonatcheck_set_stage2_wait(uint32_t us);

/* The NAT report: true, *use_upnp 1 when the server allows UPnP. Types 1 and
 * 2 only. */
bool vumoputnatinfo(uint32_t srv_ip, uint16_t srv_port, uint32_t timeout_us, uint32_t encrypt_flag,
                    uint32_t auth_type, const char* device_id, const char* device_hid, const char* user_name,
                    const char* user_pass, uint32_t upnp_status, uint32_t upnp_ip, uint32_t upnp_value,
                    uint16_t upnp_port, int32_t nat_type, uint32_t local_ip, uint16_t local_port,
                    uint32_t outside_ip, uint16_t outside_port, uint8_t* use_upnp);

#ifdef __cplusplus
}
#endif
#endif
