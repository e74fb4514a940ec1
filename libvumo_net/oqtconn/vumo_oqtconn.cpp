// Dispatch of a device connection's traffic over TCP or reliable UDP.
#include "vumo_oqtconn.h"

#include <stdlib.h>

#include "vumo_sock.h"

extern "C" {

int lib_vumooqtconn_recv(vumo_oqtconn_adv_t* conn, void* buf, int size) {
  if (conn == nullptr || buf == nullptr || size <= 0) return -2;
  if (conn->kind == VUMO_OQTCONN_KIND_TCP) return vumorecvtcpmsg_raw(conn->socket, buf, size);
  if (conn->kind == VUMO_OQTCONN_KIND_RUDP) return vumorudp_recv(conn->rudp, buf, size);
  return -2;
}

int lib_vumooqtconn_select(vumo_oqtconn_adv_t* conn, uint32_t* timeout_us) {
  if (conn == nullptr || timeout_us == nullptr) return -1;
  if (conn->kind == VUMO_OQTCONN_KIND_TCP) return vumoselect(conn->socket, timeout_us);
  return -1;
}

int lib_vumooqtconn_send(vumo_oqtconn_adv_t* conn, const void* buf, int len, int type) {
  if (conn == nullptr || buf == nullptr || len <= 0) return -1;
  if (conn->kind == VUMO_OQTCONN_KIND_TCP) return vumosendtcpmsg(conn->socket, buf, len);
  if (conn->kind == VUMO_OQTCONN_KIND_RUDP) return vumorudp_send(conn->rudp, buf, len, type);
  return -1;
}

void lib_vumooqtconn_destroy(vumo_oqtconn_adv_t* conn) {
  if (conn == nullptr) return;
  if (conn->kind == VUMO_OQTCONN_KIND_TCP) {
    vumoclosesock(conn->socket);
  } else if (conn->kind == VUMO_OQTCONN_KIND_RUDP) {
    vumorudp_disconnect(conn->rudp);
    conn->rudp = nullptr;
  }
  // The transport is gone first, so the owner may free what it tied to it.
  if (conn->owner_cb != nullptr && conn->owner_data != 0) conn->owner_cb(conn->owner_data);
  free(conn);
}

}  // extern "C"
