#ifndef VUMO_ENET_LAYER_H
#define VUMO_ENET_LAYER_H
/*
 * The two facilities that protocol 0 needs beyond the published ENet library,
 * as a layer around one host: a count of queued payload bytes with a limit,
 * and the re-send of a connecting peer's connect command. The caller
 * serialises all calls on one host (the facade's per-handle mutex).
 */
#include <enet/enet.h>
#include <stdint.h>

#define VUMO_ENET_QUEUE_LIMIT 1048576

typedef struct vumo_enet_host {
  ENetHost* host;
  int64_t queued;          /* payload bytes queued and not yet seen leaving */
  uint32_t sent_mark;      /* host->totalSentData after the last service */
} vumo_enet_host;

/* Binds to address (host field network order), one peer, one channel, no
 * bandwidth limits. 0, or -1 when ENet cannot make the host. */
int vumo_enet_host_create(vumo_enet_host* eh, const ENetAddress* address);
void vumo_enet_host_destroy(vumo_enet_host* eh);

/* enet_host_service, then lowers the queued count by what the host sent
 * (ENet reports whole services, not single datagrams), not below 0. */
int vumo_enet_host_service(vumo_enet_host* eh, ENetEvent* event, uint32_t timeout_ms);

/* Queues a packet on channel 0: 0; -2 when the queued count plus the packet
 * would pass VUMO_ENET_QUEUE_LIMIT (nothing queued); -1 ENet refused. The
 * caller keeps the packet when the answer is not 0. */
int vumo_enet_peer_send(vumo_enet_host* eh, ENetPeer* peer, ENetPacket* packet);

/* Queues one more copy of a connecting peer's connect command, without the
 * acknowledge flag. -1 when the peer is not connecting or memory is short. */
int vumo_enet_peer_resend_connect(vumo_enet_host* eh, ENetPeer* peer);

#endif
