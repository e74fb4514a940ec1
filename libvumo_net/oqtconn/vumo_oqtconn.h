#ifndef VUMO_OQTCONN_H
#define VUMO_OQTCONN_H
/*
 * The transport of one device connection: a connected TCP socket (kind 1) or
 * a reliable-UDP handle (kind 2), and the four operations that receive, wait,
 * send and tear down whatever carries it. One reader and one writer thread may
 * use a record at once; destroy only after both stopped. No operation logs:
 * callers log with their own texts.
 */
#include <stdint.h>

#include "vumorudp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_OQTCONN_KIND_TCP 1
#define VUMO_OQTCONN_KIND_RUDP 2

typedef void (*vumo_oqtconn_owner_cb)(int owner_data);

/* The published part of a connection record: the first 400 bytes the
 * connection pool copies into its public record. Pointer-free and written
 * field by field; the handle and callback places stay 0 (the native ones
 * live in vumo_oqtconn_adv_t). Addresses and ports host order. */
typedef struct vumo_oqtconn_pub_t {
  char security_key[52];  /* 48 characters and a zero; empty when none came */
  int32_t conn_mode;      /* VUMO_CONN_MODE_* */
  int32_t socket;         /* kind 1 */
  int32_t kind;           /* VUMO_OQTCONN_KIND_* */
  uint32_t local_ip;
  uint16_t local_port;
  uint8_t pad0[2];
  uint32_t peer_ip;
  uint16_t peer_port;
  uint8_t pad1[2];
  uint32_t rudp_place;     /* 0 */
  int32_t owner_data;
  uint32_t owner_cb_place; /* 0 */
  uint8_t frame_key_flag;  /* 1: the device took per-frame keys */
  uint8_t pad2[3];
  int64_t key_seed1;
  int64_t key_seed2;
  uint32_t key_period;     /* 100 with the flag */
  char device_ver[16];
  uint8_t reserved[268];
} vumo_oqtconn_pub_t;

#define VUMO_CONN_MODE_P2P_LOCAL 0
#define VUMO_CONN_MODE_P2P_OUTSIDE 1
#define VUMO_CONN_MODE_RELAY 2
#define VUMO_CONN_MODE_UPNP 3
#define VUMO_CONN_MODE_LOCAL 4

/* One device connection; made with calloc by whoever opens the connection
 * and freed by lib_vumooqtconn_destroy (or vumooqtcloseconn). The transport
 * members are native; `pub` mirrors what the pool publishes. */
typedef struct vumo_oqtconn_adv_t {
  int socket;                     /* kind 1 */
  int kind;                       /* VUMO_OQTCONN_KIND_* */
  vumorudp_handle* rudp;          /* kind 2, owned by the record */
  int owner_data;                 /* handed to owner_cb at destroy */
  vumo_oqtconn_owner_cb owner_cb; /* called when both it and owner_data are set */
  vumo_oqtconn_pub_t pub;
  char device_id[60];             /* at most 59 characters */
} vumo_oqtconn_adv_t;

/* Kind 1: one raw receive (bytes, or -1); kind 2: vumorudp_recv (length, -1,
 * -2, -3 nothing yet, -4 connect event). No buffer, size <= 0 or another kind: -2. */
int lib_vumooqtconn_recv(vumo_oqtconn_adv_t* conn, void* buf, int size);
/* Kind 1: 1 readable (time left written back), 0 time-out, -1 failure. Kind 2
 * users poll with lib_vumooqtconn_recv; here it answers -1. */
int lib_vumooqtconn_select(vumo_oqtconn_adv_t* conn, uint32_t* timeout_us);
/* Kind 1: one whole framed message (first word's low 29 bits = len), 0 or -1;
 * kind 2: vumorudp_send with the channel type, 0, -1 or -2 (try again). No
 * bytes, len <= 0 or another kind: -1. */
int lib_vumooqtconn_send(vumo_oqtconn_adv_t* conn, const void* buf, int len, int type);
/* Releases the transport, then tells the owner, then frees the record. */
void lib_vumooqtconn_destroy(vumo_oqtconn_adv_t* conn);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
#define VUMO_OQTCONN_OFFSET(f, o) static_assert(offsetof(vumo_oqtconn_pub_t, f) == (o), #f)
#else
#include <stddef.h>
#define VUMO_OQTCONN_OFFSET(f, o) _Static_assert(offsetof(vumo_oqtconn_pub_t, f) == (o), #f)
#endif
VUMO_OQTCONN_OFFSET(conn_mode, 52);
VUMO_OQTCONN_OFFSET(socket, 56);
VUMO_OQTCONN_OFFSET(kind, 60);
VUMO_OQTCONN_OFFSET(local_ip, 64);
VUMO_OQTCONN_OFFSET(local_port, 68);
VUMO_OQTCONN_OFFSET(peer_ip, 72);
VUMO_OQTCONN_OFFSET(peer_port, 76);
VUMO_OQTCONN_OFFSET(rudp_place, 80);
VUMO_OQTCONN_OFFSET(owner_data, 84);
VUMO_OQTCONN_OFFSET(owner_cb_place, 88);
VUMO_OQTCONN_OFFSET(frame_key_flag, 92);
VUMO_OQTCONN_OFFSET(key_seed1, 96);
VUMO_OQTCONN_OFFSET(key_seed2, 104);
VUMO_OQTCONN_OFFSET(key_period, 112);
VUMO_OQTCONN_OFFSET(device_ver, 116);
#undef VUMO_OQTCONN_OFFSET
#ifdef __cplusplus
static_assert(sizeof(vumo_oqtconn_pub_t) == 400, "published part");
#else
_Static_assert(sizeof(vumo_oqtconn_pub_t) == 400, "published part");
#endif
#endif
