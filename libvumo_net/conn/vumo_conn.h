#ifndef VUMO_CONN_H
#define VUMO_CONN_H
/*
 * Opening a device connection: locally (TCP with LocalAuth), through the
 * device's UPnP mapping, by P2P hole punching over reliable UDP, or through a
 * relay server. Every success ends with the EchoTest handshake and hands out
 * a heap record; every failure gives one code through *code and closes what
 * the attempt opened. Attempts run on the caller's thread and end with 8035
 * when the library stops running. Not exported.
 */
#include <stdbool.h>
#include <stdint.h>

#include "vumo_infopool.h"
#include "vumo_oqtconn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_CONN_SLICE_US 200000u
#define VUMO_CONN_HANDSHAKE_US 3000000u
#define VUMO_CONN_KEY_PERIOD 100u

vumo_oqtconn_adv_t* vumooqtconnbylocal_auto(const char* device_id, const vumovideo_localinfo* info,
                                            uint32_t timeout_us, int32_t* code);
/* Sends the caller's user name and password and answers no challenge. */
vumo_oqtconn_adv_t* vumooqtconnbylocal(const char* device_id, const char* user_name, const char* user_pass,
                                       int unused, const vumovideo_localinfo* info, uint32_t timeout_us,
                                       int32_t* code);
vumo_oqtconn_adv_t* vumooqtconnbyp2pupnp(const char* device_id, const char* user_name, const char* user_pass,
                                         uint32_t auth_type, const vumovideo_upnpinfo* unused,
                                         uint32_t timeout_us, int32_t* code);
vumo_oqtconn_adv_t* vumooqtconninitbyp2p_v2(const char* device_id, const char* user_name, const char* user_pass,
                                            uint32_t auth_type, const vumovideo_p2pinfo* info,
                                            uint32_t timeout_us, int32_t* code);
vumo_oqtconn_adv_t* vumooqtconnbyrelay(const char* device_id, const char* user_name, const char* user_pass,
                                       uint32_t auth_type, const vumovideo_relayinfo* info, uint32_t timeout_us,
                                       int32_t* code);
/* The EchoTest handshake on a new record: 0 or a handshake code. */
int vumoconnhandshake(vumo_oqtconn_adv_t* conn, const char* device_ver);
/* Closes the transport and frees the record: 0. */
int vumooqtcloseconn(vumo_oqtconn_adv_t* conn);
/* A heap copy of the published 400 bytes (vumofree it), or none. */
vumo_oqtconn_pub_t* vumooqtconn_adv_copy(const vumo_oqtconn_adv_t* conn);

/* The challenge answer into out (33 bytes): false for a missing or too long
 * argument (challenge and device id below 33 and 49 characters). */
bool vumolocalauth_new_construct_ans_msg(const char* check_msg, const char* method, uint32_t rpc_type,
                                         uint32_t trans_id, const char* device_id, char* out);
/* The device's side: a fresh challenge into out (33 bytes). */
bool vumolocalauth_new_construct_check_msg(const char* device_id, const char* device_hid, char* out);
/* Keys A and B of a device id (33 bytes each). */
void vumolocalauth_keys(const char* device_id, char* key_a, char* key_b);
/* The three salts: settings LocalAuthSaltA (10 characters), LocalAuthSaltB
 * (8) and LocalAuthSaltC (9) of the section "vumooqtvideo"; a value of
 * another width keeps the default. which: 0 A, 1 B, 2 C. */
const char* vumolocalauth_salt(int which, char* buf, int size);

/* The P2P re-test of the information store: an attempt that closes again. */
int vumooqtconn_p2p_retest(const char* device_id, const vumovideo_userinfo* user, const vumovideo_p2pinfo* p2p,
                           uint32_t timeout_us);

/* ---- P2P peer handshake --------------------------------------------------- */
typedef struct vumop2ptrypeer_arg {
  int socket;             /* the punch socket */
  vumo_mutex_t* lock;     /* made and destroyed by vumop2ptrypeer; every send holds it */
  uint32_t trans_id;      /* of this side's request */
  uint32_t encrypt_flag;
  uint32_t peer_ip;       /* under lock: the receive thread moves it to the verified sender */
  uint32_t peer_port;
  char security_key[49];
  uint32_t request_count; /* 20 */
  uint32_t wait_us;       /* the receive thread's budget: 1,000,000 */
  uint32_t answer_count;  /* 20 */
  uint8_t done;           /* atomic */
  uint8_t success;        /* atomic */
  int32_t protocol;       /* -1, then the agreed protocol */
} vumop2ptrypeer_arg;

/* 1 when both requests were answered (protocol set), 0 otherwise. */
int vumop2ptrypeer(vumop2ptrypeer_arg* arg);
/* The protocols this side offers (1); tests may offer none (0). */
uint32_t vumop2p_local_mask(void);
void vumop2p_set_local_mask(uint32_t mask);

#ifdef __cplusplus
}
#endif
#endif
