// Queued-bytes accounting and the connect re-send around an ENet host.
#include "enet_layer.h"

#include <string.h>

// The struct is zeroed before ENet is asked, so after a failure host is null and
// vumo_enet_host_destroy can still be called on it.
int vumo_enet_host_create(vumo_enet_host* eh, const ENetAddress* address) {
  memset(eh, 0, sizeof *eh);
  eh->host = enet_host_create(address, 1, 1, 0, 0);
  return eh->host != nullptr ? 0 : -1;
}

void vumo_enet_host_destroy(vumo_enet_host* eh) {
  if (eh->host != nullptr) enet_host_destroy(eh->host);
  memset(eh, 0, sizeof *eh);
}

int vumo_enet_host_service(vumo_enet_host* eh, ENetEvent* event, uint32_t timeout_ms) {
  int rc = enet_host_service(eh->host, event, timeout_ms);
  // The 32-bit counter may wrap; unsigned subtraction still gives the growth, so a step from
  // 0xFFFFFF00 to 0x100 counts as 512. This also runs when the service call failed, which keeps
  // sent_mark current.
  uint32_t grown = eh->host->totalSentData - eh->sent_mark;
  eh->sent_mark = eh->host->totalSentData;
  // Headers count too, so the figure falls a little faster than payload leaves;
  // never below 0, or the next burst would pass the limit unnoticed.
  eh->queued = eh->queued > static_cast<int64_t>(grown) ? eh->queued - grown : 0;
  return rc;
}

int vumo_enet_peer_send(vumo_enet_host* eh, ENetPeer* peer, ENetPacket* packet) {
  // Reaching the limit exactly is allowed: with 1048000 bytes queued, a packet of 576 passes and
  // one of 577 gets -2.
  if (eh->queued + static_cast<int64_t>(packet->dataLength) > VUMO_ENET_QUEUE_LIMIT) return -2;
  if (enet_peer_send(peer, 0, packet) != 0) return -1;
  eh->queued += static_cast<int64_t>(packet->dataLength);
  return 0;
}

// Rebuilds the command from the peer's stored fields, so the copy carries the same connectID and
// session ids as the first connect. It is only queued here and leaves with the next
// vumo_enet_host_service.
int vumo_enet_peer_resend_connect(vumo_enet_host* eh, ENetPeer* peer) {
  if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTING) return -1;
  ENetProtocol command;
  memset(&command, 0, sizeof command);
  // The fields of the first connect, as enet_host_connect wrote them.
  command.header.command = ENET_PROTOCOL_COMMAND_CONNECT;
  command.header.channelID = 0xFF;
  command.connect.outgoingPeerID = ENET_HOST_TO_NET_16(peer->incomingPeerID);
  // The session ids are single bytes and need no byte-order conversion.
  command.connect.incomingSessionID = peer->incomingSessionID;
  command.connect.outgoingSessionID = peer->outgoingSessionID;
  command.connect.mtu = ENET_HOST_TO_NET_32(peer->mtu);
  command.connect.windowSize = ENET_HOST_TO_NET_32(peer->windowSize);
  // Must match the channel count the client passes to enet_host_connect.
  command.connect.channelCount = ENET_HOST_TO_NET_32(1);
  command.connect.incomingBandwidth = ENET_HOST_TO_NET_32(eh->host->incomingBandwidth);
  command.connect.outgoingBandwidth = ENET_HOST_TO_NET_32(eh->host->outgoingBandwidth);
  command.connect.packetThrottleInterval = ENET_HOST_TO_NET_32(peer->packetThrottleInterval);
  command.connect.packetThrottleAcceleration = ENET_HOST_TO_NET_32(peer->packetThrottleAcceleration);
  command.connect.packetThrottleDeceleration = ENET_HOST_TO_NET_32(peer->packetThrottleDeceleration);
  command.connect.connectID = peer->connectID;
  command.connect.data = ENET_HOST_TO_NET_32(0);
  return enet_peer_queue_outgoing_command(peer, &command, nullptr, 0, 0) != nullptr ? 0 : -1;
}
