#ifndef VUMO_VUMORUDP_H
#define VUMO_VUMORUDP_H
/*
 * vumorudp_handle: one reliable UDP connection to a device or application,
 * carried by protocol 0 (an ENet host with one peer and one reliable channel)
 * or protocol 1 (the three-channel rudp_session). Addresses and ports are
 * host-order numbers. Every refusal logs one dbg line that begins with the
 * operation's name. One reader and one writer thread may use a handle at once
 * (each back end locks its own state); disconnect only after both stopped.
 */
#include <stdbool.h>
#include <stdint.h>

#include "vumo_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMORUDP_PROTOCOL_ENET 0
#define VUMORUDP_PROTOCOL_KCP 1
/* Protocol 0: length of one connect attempt and of one receive service. */
#define VUMORUDP0_ATTEMPT_MS 500
#define VUMORUDP0_RECV_SERVICE_MS 5
#define VUMORUDP0_DISCONNECT_WAIT_MS 1000

struct vumo_enet_host;
struct _ENetPeer;

typedef struct vumorudp0_state {
  uint32_t local_ip;  /* network byte order */
  uint16_t local_port;
  uint32_t peer_ip;   /* network byte order */
  uint16_t peer_port;
  struct vumo_enet_host* host; /* none until connect or accept */
  struct _ENetPeer* peer;
  vumo_mutex_t* mutex;
  bool in_use; /* guarded by mutex */
} vumorudp0_state;

struct rudp_session;
typedef struct vumorudp1_state {
  struct rudp_session* kcpsock; /* guarded by mutex */
  vumo_mutex_t* mutex;
  bool in_use;                  /* guarded by mutex */
} vumorudp1_state;

typedef struct vumorudp_handle {
  int protocol;
  vumorudp0_state* rudp0;
  vumorudp1_state* rudp1;
} vumorudp_handle;

/* 0; -1 when ENet cannot start (protocol 0) or another protocol. Protocol 0
 * counts its users: ENet starts with the first and stops with the last. */
int vumorudp_init(int protocol);
void vumorudp_deinit(int protocol);
/* An empty handle, or none (protocol outside 0 and 1, memory short). */
vumorudp_handle* vumorudp_create(int protocol);
/* 0 connected (also when already in use); -1 otherwise. */
int vumorudp_client_create_and_connect(vumorudp_handle* rudp, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
int vumorudp_server_create_and_accept(vumorudp_handle* rudp, uint32_t local_ip, uint16_t local_port,
                                      uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
/* 0 queued; -1 refused or failed; -2 send buffer full, try again later.
 * type: 1 signal, 2 audio, 3 video (protocol 0 ignores it). */
int vumorudp_send(vumorudp_handle* rudp, const void* buf, int len, int type);
/* Message length; -1 connection ended or not in use; -2 no handle, no buffer,
 * size <= 0 or the message does not fit (protocol 0: it is lost; protocol 1:
 * it stays queued); -3 nothing yet; -4 a connect event (protocol 0). */
int vumorudp_recv(vumorudp_handle* rudp, void* buf, int size);
/* Ends the connection and frees the handle: 0, or -1 from the back end or for
 * an unsupported protocol; 0 for none. */
int vumorudp_disconnect(vumorudp_handle* rudp);
int vumorudp_get_protocol_type(const vumorudp_handle* rudp);
int vumorudp_get_sock_fd(vumorudp_handle* rudp);

int vumorudp0_client_create_and_connect(vumorudp0_state* s, uint32_t local_ip, uint16_t local_port,
                                        uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
int vumorudp0_server_create_and_accept(vumorudp0_state* s, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
int vumorudp0_send(vumorudp0_state* s, const void* buf, int len);
int vumorudp0_recv(vumorudp0_state* s, void* buf, int size);
int vumorudp0_disconnect(vumorudp0_state* s);
int vumorudp0_get_sock_fd(vumorudp0_state* s);

int vumorudp1_client_create_and_connect(vumorudp1_state* s, uint32_t local_ip, uint16_t local_port,
                                        uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
int vumorudp1_server_create_and_accept(vumorudp1_state* s, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms);
int vumorudp1_send(vumorudp1_state* s, const void* buf, int len, int type);
int vumorudp1_recv(vumorudp1_state* s, void* buf, int size);
int vumorudp1_disconnect(vumorudp1_state* s);
int vumorudp1_get_sock_fd(vumorudp1_state* s);

#ifdef __cplusplus
}
#endif
#endif
