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

/* Transport fields of a device connection record; the record is made with
 * calloc by whoever opens the connection and freed by lib_vumooqtconn_destroy. */
typedef struct vumo_oqtconn_adv_t {
  int socket;                     /* kind 1 */
  int kind;                       /* VUMO_OQTCONN_KIND_* */
  vumorudp_handle* rudp;          /* kind 2, owned by the record */
  int owner_data;                 /* handed to owner_cb at destroy */
  vumo_oqtconn_owner_cb owner_cb; /* called when both it and owner_data are set */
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
#endif
