// Protocol 0 of the reliable-UDP facade: one ENet host, one peer, one
// reliable channel.
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "enet_layer.h"
#include "vumorudp.h"
#include "vumorudp_open.h"

namespace {

// Decides only whether Prepare logs the ports; the host is set up the same way for both sides.
enum class Side { kClient, kServer };

// Failing a connect or an accept: the host and the mutex go.
int FailConnect(vumorudp0_state* s) {
  // Null when the wrapper could not be allocated; then just the mutex is left to release.
  if (s->host != nullptr) {
    vumo_enet_host_destroy(s->host);
    // vumo_enet_host_destroy releases the ENet host inside but not the wrapper, which Prepare
    // allocated.
    free(s->host);
    s->host = nullptr;
  }
  // The peer lives in the host's own memory, so the pointer is dead once the host is destroyed.
  s->peer = nullptr;
  vumo_mutex_destroy(s->mutex);
  // A null mutex marks the state as unconnected, so a later vumorudp0_disconnect returns 0 without
  // touching anything.
  s->mutex = nullptr;
  return -1;
}

// Steps shared by connect and accept: checks, mutex, addresses, host. -1 on a
// failure, 0 when the state is already in use (nothing done), 1 when the host
// is ready.
int Prepare(vumorudp0_state* s, const char* name, uint32_t local_ip, uint16_t local_port,
            uint32_t peer_ip, uint16_t peer_port, Side side) {
  const int openable = CheckOpenable(s, name);
  // This must not go through FailConnect: a result of 0 means a live connection, and the cleanup
  // would destroy it.
  if (openable <= 0) return openable;
  s->mutex = vumo_mutex_create();
  if (s->mutex == nullptr) {
    dbg("%s failed init lock", name);
    return -1;
  }
  if (side == Side::kClient) dbg("CLIENT: local_port: %u\tpeer_port: %u", local_port, peer_port);
  s->local_ip = htonl(local_ip);
  s->local_port = local_port;
  s->peer_ip = htonl(peer_ip);
  s->peer_port = peer_port;
  ENetAddress local;
  local.host = s->local_ip;
  local.port = local_port;
  s->host = static_cast<vumo_enet_host*>(calloc(1, sizeof(vumo_enet_host)));
  // If ENet refuses, the wrapper exists with a null host inside, and FailConnect can release it in
  // the usual way.
  if (s->host == nullptr || vumo_enet_host_create(s->host, &local) != 0) {
    dbg("%s failed vumorudp0_error_1", name);
    return FailConnect(s);
  }
  return 1;
}

// The default text also serves a failed service call, for which the callers pass
// ENET_EVENT_TYPE_NONE.
const char* EventFailText(ENetEventType type) {
  switch (type) {
    case ENET_EVENT_TYPE_DISCONNECT: return "failed vumorudp0_TYPE_DISCONNECT return";
    case ENET_EVENT_TYPE_RECEIVE: return "failed vumorudp0_TYPE_RECEIVE return";
    default: return "failed vumorudp0_TYPE_UnKnown return";
  }
}

}  // namespace

extern "C" {

// Tries in slices of VUMORUDP0_ATTEMPT_MS. Only a slice without an event leads to another try; an
// unexpected event or a service error ends the call at once, and every failure after Prepare
// leaves the state ready for a new connect.
int vumorudp0_client_create_and_connect(vumorudp0_state* s, uint32_t local_ip, uint16_t local_port,
                                        uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms) {
  static const char kName[] = "vumorudp0_client_create_and_connect";
  const int ready = Prepare(s, kName, local_ip, local_port, peer_ip, peer_port, Side::kClient);
  if (ready <= 0) return ready;

  // Rounds up to whole slices: 1200 ms gives 1699 / 500 = 3 tries, so up to 1500 ms of waiting,
  // and 1 ms gives one full try. With 0 the loop is skipped and the call fails as a timeout.
  uint32_t attempts = (timeout_ms + VUMORUDP0_ATTEMPT_MS - 1) / VUMORUDP0_ATTEMPT_MS;
  dbg("%s tryconnecttopeer_all_times: %u", kName, attempts);
  ENetAddress peer_addr;
  peer_addr.host = s->peer_ip;
  peer_addr.port = peer_port;
  for (uint32_t i = 0; i < attempts; ++i) {
    dbg("%s try %u times", kName, i + 1);
    if (i == 0) {
      // This only queues the connect command; the service call below sends it.
      s->peer = enet_host_connect(s->host->host, &peer_addr, 1, 0);
    } else {
      dbg("%s  should reset peer", kName);
      // The same peer is kept across tries. The result can be ignored, since the service call
      // below still waits for an answer to the earlier commands.
      vumo_enet_peer_resend_connect(s->host, s->peer);
    }
    if (s->peer == nullptr) {
      dbg("%s failed vumorudp0_error_2", kName);
      return FailConnect(s);
    }
    ENetEvent event;
    vumo_mutex_lock(s->mutex);
    int rc = vumo_enet_host_service(s->host, &event, VUMORUDP0_ATTEMPT_MS);
    if (rc == 0) {
      vumo_mutex_unlock(s->mutex);
      dbg("%s failed in %u ms, vumorudp0_TYPE_NONE return", kName, VUMORUDP0_ATTEMPT_MS);
      continue;
    }
    if (rc > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
      // Set under the mutex because send and receive read it there; from here on they accept the
      // state.
      s->in_use = true;
      vumo_mutex_unlock(s->mutex);
      dbg("%s succeeded", kName);
      return 0;
    }
    if (rc > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    // Unlock before FailConnect, which destroys this mutex.
    vumo_mutex_unlock(s->mutex);
    dbg("%s %s", kName, EventFailText(rc > 0 ? event.type : ENET_EVENT_TYPE_NONE));
    return FailConnect(s);
  }
  dbg("%s failed, timeout", kName);
  return FailConnect(s);
}

// Waits once, for at most timeout_ms, and the first event decides: a connect is accepted, whatever
// else arrives ends the attempt and releases the host.
int vumorudp0_server_create_and_accept(vumorudp0_state* s, uint32_t local_ip, uint16_t local_port,
                                       uint32_t peer_ip, uint16_t peer_port, uint32_t timeout_ms) {
  static const char kName[] = "vumorudp0_server_create_and_accept";
  const int ready = Prepare(s, kName, local_ip, local_port, peer_ip, peer_port, Side::kServer);
  if (ready <= 0) return ready;
  ENetEvent event;
  vumo_mutex_lock(s->mutex);
  int rc = vumo_enet_host_service(s->host, &event, timeout_ms);
  if (rc > 0 && event.type == ENET_EVENT_TYPE_CONNECT) {
    // The accepting side has no peer until ENet hands one over with the connect event.
    s->peer = event.peer;
    s->in_use = true;
    vumo_mutex_unlock(s->mutex);
    dbg("%s succeeded", kName);
    return 0;
  }
  if (rc > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
  vumo_mutex_unlock(s->mutex);
  if (rc == 0) {
    dbg("%s failed in %u ms, no client accept(vumorudp0_TYPE_NONE return)", kName, timeout_ms);
  } else {
    dbg("%s %s", kName, EventFailText(rc > 0 ? event.type : ENET_EVENT_TYPE_NONE));
  }
  return FailConnect(s);
}

int vumorudp0_send(vumorudp0_state* s, const void* buf, int len) {
  if (s == nullptr) {
    dbg("vumorudp0_send rudp is invalid");
    return -1;
  }
  if (buf == nullptr || len <= 0) {
    dbg("vumorudp0_send failed sendbuf or sendbuf_len is invalid");
    return -1;
  }
  vumo_mutex_lock(s->mutex);
  bool in_use = s->in_use;
  vumo_mutex_unlock(s->mutex);
  if (!in_use) {
    dbg("vumorudp0_send failed rudp is not in_use");
    return -1;
  }
  // ENet copies buf into the packet, so the caller may reuse the buffer as soon as this call
  // returns. The copy is made without the mutex, which keeps a large message from holding up the
  // reader.
  ENetPacket* packet = enet_packet_create(buf, static_cast<size_t>(len), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) {
    dbg("vumorudp0_send failed vumorudp0_error_3");
    return -1;
  }
  vumo_mutex_lock(s->mutex);
  // Checked again because the lock was released while the packet was built.
  if (!s->in_use) {
    vumo_mutex_unlock(s->mutex);
    enet_packet_destroy(packet);
    dbg("vumorudp0_send failed rudp is not in_use");
    return -1;
  }
  // This queues without sending. Data leaves when the host is next serviced, which after
  // connecting happens in vumorudp0_recv and vumorudp0_disconnect, so a caller that only sends
  // will fill the queue and get -2.
  int rc = vumo_enet_peer_send(s->host, s->peer, packet);
  vumo_mutex_unlock(s->mutex);
  if (rc == 0) return 0;
  // ENet owns a packet only once it has accepted it; after a refusal it is still ours to destroy.
  enet_packet_destroy(packet);
  if (rc == -2) {
    dbg("\033[31mvumorudp0_send WARING BUFFER_EXHAUSTED(1M)\033[0m");
    return -2;
  }
  dbg("vumorudp0_send failed vumorudp0_error_4");
  return -1;
}

int vumorudp0_recv(vumorudp0_state* s, void* buf, int size) {
  if (s == nullptr) {
    dbg("vumorudp0_recv rudp is invalid");
    return -2;
  }
  if (buf == nullptr || size <= 0) {
    dbg("vumorudp0_recv failed recvbuf or recvbuf_len is invalid");
    return -2;
  }
  vumo_mutex_lock(s->mutex);
  if (!s->in_use) {
    vumo_mutex_unlock(s->mutex);
    dbg("vumorudp0_recv failed rudp is not in_use");
    return -1;
  }
  ENetEvent event;
  // Also drives sending, acknowledgements and the queued-bytes count, so it has to be called
  // regularly even when no data is expected. The mutex is held for the wait of up to 5 ms, and a
  // sender may block that long.
  int rc = vumo_enet_host_service(s->host, &event, VUMORUDP0_RECV_SERVICE_MS);
  int result;
  if (rc == 0) {
    result = -3;
  } else if (rc < 0) {
    dbg("vumorudp0_recv vumorudp0_TYPE_UnKnown");
    result = -3;
  } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
    size_t length = event.packet->dataLength;
    if (length > static_cast<size_t>(size)) {
      dbg("vumorudp0_recv faild packet->Length[%zd] is too big[%u]", static_cast<ssize_t>(length),
          static_cast<unsigned>(size));
      result = -2;
    } else {
      memcpy(buf, event.packet->data, length);
      result = static_cast<int>(length);
    }
    // Runs for both outcomes above, since ENet passes ownership of a received packet to the
    // receiver.
    enet_packet_destroy(event.packet);
  } else if (event.type == ENET_EVENT_TYPE_CONNECT) {
    result = -4;
  } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
    dbg("vumorudp0_recv vumorudp0_TYPE_DISCONNECT");
    // in_use and the host stay as they are; vumorudp0_disconnect is still needed to release them.
    result = -1;
  } else {
    dbg("vumorudp0_recv vumorudp0_TYPE_UnKnown");
    result = -3;
  }
  vumo_mutex_unlock(s->mutex);
  return result;
}

int vumorudp0_disconnect(vumorudp0_state* s) {
  if (s == nullptr) {
    dbg("vumorudp0_disconnect rudp is invalid");
    return 0;
  }
  if (s->mutex == nullptr) {
    dbg("vumorudp0_disconnect rudo is already not in_use");
    return 0;
  }
  vumo_mutex_lock(s->mutex);
  if (!s->in_use) {
    vumo_mutex_unlock(s->mutex);
    dbg("vumorudp0_disconnect rudo is already not in_use");
    return 0;
  }
  s->in_use = false;
  // Lets packets already queued go out before the disconnect, which is why the loop below must
  // keep servicing the host.
  enet_peer_disconnect_later(s->peer, 0);
  int result = -1;
  for (;;) {
    ENetEvent event;
    // Each event starts a new wait, so the whole call can last longer than
    // VUMORUDP0_DISCONNECT_WAIT_MS while data keeps arriving.
    int rc = vumo_enet_host_service(s->host, &event, VUMORUDP0_DISCONNECT_WAIT_MS);
    // Silence or an error leaves the result at -1, yet the host and mutex are released below all
    // the same.
    if (rc <= 0) {
      dbg("vumorudp0_disconnect return");
      break;
    }
    if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
      dbg("vumorudp0_disconnect vumorudp0_TYPE_DISCONNECT");
      result = 0;
      break;
    }
    if (event.type == ENET_EVENT_TYPE_CONNECT) {
      dbg("vumorudp0_disconnect vumorudp0__TYPE_CONNECT");
    } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
      dbg("vumorudp0_disconnect vumorudp0_TYPE_RECEIVE");
      enet_packet_destroy(event.packet);
    } else {
      dbg("vumorudp0_disconnect vumorudp0_TYPE_UnKnown");
    }
  }
  vumo_enet_host_destroy(s->host);
  free(s->host);
  s->host = nullptr;
  s->peer = nullptr;
  vumo_mutex_unlock(s->mutex);
  // No other thread may still use or wait for this mutex, so reader and writer must have stopped
  // before the call.
  vumo_mutex_destroy(s->mutex);
  s->mutex = nullptr;
  return result;
}

int vumorudp0_get_sock_fd(vumorudp0_state* s) {
  // Gives -1 before a connect, after a failed one and after a disconnect, as the host pointer is
  // null in each case.
  if (s == nullptr || s->host == nullptr || s->host->host == nullptr) return -1;
  return static_cast<int>(s->host->host->socket);
}

}  // extern "C"
