#ifndef VUMO_RUDP_SESSION_H
#define VUMO_RUDP_SESSION_H
/*
 * rudp_session: three reliable message channels (signal, audio, video), each
 * an ARQ block of its own conversation, over one connected, non-blocking UDP
 * socket. Every datagram starts with a flag byte naming its channel. The
 * session has no thread and no lock: the owner serialises every call (the
 * reliable-UDP facade holds its per-handle mutex) and moves data by calling
 * Update, which is also what sends. Addresses and ports are host-order.
 */
#include <stdint.h>

#include "rudp.h"

#define RUDP_SESSION_RECV_AREA 2048
#define RUDP_FLAG_SIGNAL 0x10
#define RUDP_FLAG_AUDIO 0x20
#define RUDP_FLAG_VIDEO 0x30

/* Channel types of Write (the facade's channel types). */
enum { RUDP_CHAN_SIGNAL = 1, RUDP_CHAN_AUDIO = 2, RUDP_CHAN_VIDEO = 3 };

/* Destroy's close handshake: rounds of Update, pause between them. */
#define RUDP_SESSION_CLOSE_ROUNDS 50
#define RUDP_SESSION_CLOSE_PAUSE_US 20000

typedef struct rudp_session {
  int fd;
  char recv_area[RUDP_SESSION_RECV_AREA];
  char* send_area; /* flag byte + one ARQ datagram */
  rudp_block* signal_chan;
  rudp_block* audio_chan;
  rudp_block* video_chan;
  int media; /* media channel Read tries next: RUDP_CHAN_AUDIO or RUDP_CHAN_VIDEO */
} rudp_session;

/* Binds local, connects to the peer; none on failure (everything released). */
rudp_session* Dial(uint32_t peer_ip, uint16_t peer_port, uint32_t local_ip, uint16_t local_port);
/* Dial; the two trailing arguments are not looked at. */
rudp_session* DialWithOptions(uint32_t peer_ip, uint16_t peer_port, uint32_t local_ip,
                              uint16_t local_port, int unused1, int unused2);
/* Takes an open UDP socket (made non-blocking); none on failure, the socket
 * then stays the caller's. */
rudp_session* createSession(int fd);
/* Receives every pending datagram, sets the time of the channels to now and
 * flushes signal, audio, video. Never waits. 0. */
int Update(rudp_session* sess, uint32_t now);
/* One message: its length; 0 none; -1 a channel is closed or failed; -3 the
 * next message does not fit (it stays queued). */
int Read(rudp_session* sess, char* buf, int size);
/* Queues a message on channel type 1-3: its length, or rudp_send's negative
 * result; another type gives 0. Data leaves at the next Update. */
int Write(rudp_session* sess, const char* buf, int len, int type);
int write_flag(rudp_session* sess, rudp_block* chan, const char* buf, int len);
int out_wrapper(const char* buf, int len, rudp_block* block, void* user);
/* Runs the signal channel's close handshake for about one second at most,
 * closes the socket and frees the session. */
void Destroy(rudp_session* sess);
int set_dscp(rudp_session* sess, int dscp);

#endif
