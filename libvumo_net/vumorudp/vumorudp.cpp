// The reliable-UDP facade: argument checks and dispatch by protocol.
#include "vumorudp.h"

#include <enet/enet.h>
#include <pthread.h>
#include <stdlib.h>

namespace {

// ENet starts once per process; the pool is its only caller, tests are more.
pthread_mutex_t g_enet_mutex = PTHREAD_MUTEX_INITIALIZER;
// Counts successful ENet starts not yet matched by vumorudp_deinit; enet_deinitialize runs when it
// returns to 0.
int g_enet_users = 0;  // guarded by g_enet_mutex

bool Supported(int protocol) {
  return protocol == VUMORUDP_PROTOCOL_ENET || protocol == VUMORUDP_PROTOCOL_KCP;
}

}  // namespace

extern "C" {

// Protocol 1 needs no global start, so it returns before the mutex and is not counted. The mutex
// is held across enet_initialize, so a second thread cannot see a count of 0 while the first is
// still starting the library.
int vumorudp_init(int protocol) {
  if (protocol == VUMORUDP_PROTOCOL_KCP) return 0;
  if (protocol != VUMORUDP_PROTOCOL_ENET) {
    dbg("vumorudp_init unsupport protocol[%d]", protocol);
    return -1;
  }
  pthread_mutex_lock(&g_enet_mutex);
  int rc = 0;
  if (g_enet_users == 0) rc = enet_initialize() == 0 ? 0 : -1;
  // A failed start leaves the count at 0, so the next call tries enet_initialize again.
  if (rc == 0) ++g_enet_users;
  pthread_mutex_unlock(&g_enet_mutex);
  return rc;
}

void vumorudp_deinit(int protocol) {
  if (protocol == VUMORUDP_PROTOCOL_KCP) return;
  if (protocol != VUMORUDP_PROTOCOL_ENET) {
    dbg("vumorudp_deinit unsupport protocol[%d]", protocol);
    return;
  }
  pthread_mutex_lock(&g_enet_mutex);
  // A surplus call finds the count at 0 and does nothing. With two users, the first call lowers 2
  // to 1 and the second reaches 0 and stops ENet.
  if (g_enet_users > 0 && --g_enet_users == 0) enet_deinitialize();
  pthread_mutex_unlock(&g_enet_mutex);
}

// Allocates memory only: no socket, mutex or ENet host exists until connect or accept. ENet itself
// is not started here, so for protocol 0 vumorudp_init has to come first.
vumorudp_handle* vumorudp_create(int protocol) {
  if (!Supported(protocol)) {
    dbg("vumorudp_create unsupport protocol[%d]", protocol);
    return nullptr;
  }
  // The zero fill leaves both back-end pointers null. Just one is set below, and
  // vumorudp_disconnect relies on the other staying null when it frees both.
  auto* rudp = static_cast<vumorudp_handle*>(calloc(1, sizeof(vumorudp_handle)));
  if (rudp == nullptr) {
    dbg("vumorudp_create rudp calloc failed");
    return nullptr;
  }
  rudp->protocol = protocol;
  if (protocol == VUMORUDP_PROTOCOL_ENET) {
    // Zeroed state means in_use false and mutex null, which is how vumorudp0_disconnect recognises
    // a handle that never connected.
    rudp->rudp0 = static_cast<vumorudp0_state*>(calloc(1, sizeof(vumorudp0_state)));
    if (rudp->rudp0 == nullptr) {
      dbg("vumorudp_create rudp0 calloc fail");
      free(rudp);
      return nullptr;
    }
  } else {
    rudp->rudp1 = static_cast<vumorudp1_state*>(calloc(1, sizeof(vumorudp1_state)));
    if (rudp->rudp1 == nullptr) {
      dbg("vumorudp1_create failed, calloc failed");
      dbg("vumorudp_create malloc rudp1 fail");
      free(rudp);
      return nullptr;
    }
  }
  return rudp;
}

// Checks the handle and passes the back end's answer through unchanged. A failure does not free
// the handle; the caller still has to release it with vumorudp_disconnect.
int vumorudp_client_create_and_connect(vumorudp_handle* rudp, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms) {
  if (rudp == nullptr) {
    dbg("vumorudp_client_create_and_connect rudp is invalid");
    return -1;
  }
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET:
      return vumorudp0_client_create_and_connect(rudp->rudp0, local_ip, local_port, peer_ip, peer_port,
                                                 timeout_ms);
    case VUMORUDP_PROTOCOL_KCP:
      return vumorudp1_client_create_and_connect(rudp->rudp1, local_ip, local_port, peer_ip, peer_port,
                                                 timeout_ms);
    default:
      dbg("vumorudp_client_create_and_connect unsupport protocol[%d]", rudp->protocol);
      return -1;
  }
}

// Follows the same path as the client call, but the back end waits for the peer to connect instead
// of starting the connection itself.
int vumorudp_server_create_and_accept(vumorudp_handle* rudp, uint32_t local_ip, uint16_t local_port,
                                      uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms) {
  if (rudp == nullptr) {
    dbg("vumorudp_server_create_and_accept rudp is invalid");
    return -1;
  }
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET:
      return vumorudp0_server_create_and_accept(rudp->rudp0, local_ip, local_port, peer_ip, peer_port,
                                                timeout_ms);
    case VUMORUDP_PROTOCOL_KCP:
      return vumorudp1_server_create_and_accept(rudp->rudp1, local_ip, local_port, peer_ip, peer_port,
                                                timeout_ms);
    default:
      dbg("vumorudp_server_create_and_accept unsupport protocol[%d]", rudp->protocol);
      return -1;
  }
}

int vumorudp_send(vumorudp_handle* rudp, const void* buf, int len, int type) {
  if (rudp == nullptr) {
    dbg("vumorudp_send rudp is invalid");
    return -1;
  }
  // Rejecting len <= 0 here also keeps the later cast to size_t in vumorudp0_send from turning a
  // negative length into a huge one.
  if (buf == nullptr || len <= 0) {
    dbg("vumorudp_send failed sendbuf or sendbuf_len is invalid");
    return -1;
  }
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET: return vumorudp0_send(rudp->rudp0, buf, len);
    case VUMORUDP_PROTOCOL_KCP: return vumorudp1_send(rudp->rudp1, buf, len, type);
    default:
      dbg("vumorudp_send unsupport protocol[%d]", rudp->protocol);
      return -1;
  }
}

int vumorudp_recv(vumorudp_handle* rudp, void* buf, int size) {
  if (rudp == nullptr) {
    dbg("vumorudp_recv rudp is invalid");
    // Bad arguments give -2 rather than the -1 used by the other calls, because a reader takes -1
    // to mean that the connection has ended.
    return -2;
  }
  if (buf == nullptr || size <= 0) {
    dbg("vumorudp_recv failed recvbuf or recvbuf_len is invalid");
    return -2;
  }
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET: return vumorudp0_recv(rudp->rudp0, buf, size);
    case VUMORUDP_PROTOCOL_KCP: return vumorudp1_recv(rudp->rudp1, buf, size);
    default:
      dbg("vumorudp_recv unsupport protocol[%d]", rudp->protocol);
      return -1;
  }
}

// The handle is gone after this call whatever it returns, so a result of -1 must not be answered
// with a second call on the same pointer.
int vumorudp_disconnect(vumorudp_handle* rudp) {
  if (rudp == nullptr) {
    dbg("vumorudp_disconnect rudp is invalid");
    return 0;
  }
  int rc;
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET: rc = vumorudp0_disconnect(rudp->rudp0); break;
    case VUMORUDP_PROTOCOL_KCP: rc = vumorudp1_disconnect(rudp->rudp1); break;
    // An unsupported protocol skips the back end but still reaches the frees below.
    default:
      dbg("vumorudp_disconnect unsupport protocol[%d]", rudp->protocol);
      rc = -1;
      break;
  }
  // The back end has to finish first, since it works on the state freed here. The pointer of the
  // unused protocol is null, which free ignores.
  free(rudp->rudp0);
  free(rudp->rudp1);
  free(rudp);
  return rc;
}

int vumorudp_get_protocol_type(const vumorudp_handle* rudp) {
  if (rudp == nullptr) {
    dbg("vumorudp_get_protocol_type rudp is invalid");
    return -1;
  }
  // Keeps a damaged protocol field from reaching the caller, who sees either 0, 1 or -1.
  if (!Supported(rudp->protocol)) {
    dbg("vumorudp_get_protocol_type unsupport protocol[%d]", rudp->protocol);
    return -1;
  }
  return rudp->protocol;
}

// The descriptor still belongs to the back end, which closes it when the connection is torn down;
// callers must not close it themselves.
int vumorudp_get_sock_fd(vumorudp_handle* rudp) {
  if (rudp == nullptr) {
    dbg("vumorudp_get_sock_fd rudp is invalid");
    return -1;
  }
  switch (rudp->protocol) {
    case VUMORUDP_PROTOCOL_ENET: return vumorudp0_get_sock_fd(rudp->rudp0);
    case VUMORUDP_PROTOCOL_KCP: return vumorudp1_get_sock_fd(rudp->rudp1);
    default:
      dbg("vumorudp_get_sock_fd unsupport protocol[%d]", rudp->protocol);
      return -1;
  }
}

}  // extern "C"
