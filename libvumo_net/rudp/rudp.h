#ifndef VUMO_RUDP_H
#define VUMO_RUDP_H
/*
 * rudp_block: the ARQ core that turns datagrams into an ordered, reliable
 * message stream for one conversation (selective acknowledgement, per-segment
 * retransmission timers, fast retransmit, congestion window, window probes),
 * with a close handshake (command 85), a dead-link rule and a queued-send
 * limit. The core owns no socket, thread or timer and has no lock: the owner
 * serialises every call on a block, feeds datagrams in (rudp_input), sets the
 * time (`current`, a 32-bit millisecond tick) and flushes (rudp_flush), which
 * hands finished datagrams to the output callback. Times and sequence numbers
 * are compared on their signed 32-bit difference, so wrap-around is harmless.
 * The "tick count now" of first transmissions and of the dead-link rule is
 * platform::Tick32().
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RUDP_OVERHEAD 24
#define RUDP_MTU_DEF 576
#define RUDP_WND_SND 32
#define RUDP_WND_RCV 32
#define RUDP_RTO_DEF 200
#define RUDP_RTO_MIN 100
#define RUDP_RTO_NDL 30
#define RUDP_RTO_MAX 60000
#define RUDP_INTERVAL 100
#define RUDP_INTERVAL_MIN 10
#define RUDP_INTERVAL_MAX 5000
#define RUDP_THRESH_INIT 2
#define RUDP_THRESH_MIN 2
#define RUDP_PROBE_INIT 7000
#define RUDP_PROBE_LIMIT 120000
#define RUDP_DEADLINK_MS 6000
#define RUDP_MAX_FRAGMENTS 255
#define RUDP_SEND_LIMIT_BYTES 1024000
#define RUDP_ACKLIST_INIT 8

enum {
  RUDP_CMD_PUSH = 81,
  RUDP_CMD_ACK = 82,
  RUDP_CMD_WASK = 83,
  RUDP_CMD_WINS = 84,
  RUDP_CMD_CLOSE = 85,
};

enum {
  RUDP_ASK_SEND = 1, /* send a window ask */
  RUDP_ASK_TELL = 2, /* send a window tell */
};

/* Close states (see rudp_close, rudp_input and rudp_flush). */
enum {
  RUDP_OPEN = 0,
  RUDP_CLOSE_REQUESTED = 1,
  RUDP_CLOSE_SENT = 2,
  RUDP_PEER_CLOSED = 3,
  RUDP_CLOSE_ANSWERED = 4,
  RUDP_CLOSED = 5,
};

typedef struct rudp_segment rudp_segment;
struct rudp_segment {
  rudp_segment* prev;
  rudp_segment* next;
  uint32_t conv, cmd, frg, wnd, ts, sn, una, len;
  uint32_t resend_at;
  uint32_t rto;
  uint32_t fast_ack;
  uint32_t first_sent; /* tick of the first transmission, 0 while never sent */
  uint8_t data[];
};

typedef struct rudp_queue {
  rudp_segment* head;
  rudp_segment* tail;
  uint32_t count;
} rudp_queue;

typedef struct rudp_block rudp_block;
typedef int (*rudp_output_fn)(const char* buf, int len, rudp_block* block, void* user);

struct rudp_block {
  uint32_t conv, mtu, mss;
  uint32_t close_state;
  uint32_t snd_una, snd_nxt, rcv_nxt;
  uint32_t ssthresh;
  int32_t srtt, rttvar;
  int32_t rto, min_rto;
  uint32_t snd_wnd, rcv_wnd, peer_wnd, cwnd, incr;
  uint32_t probe_flags, probe_time, probe_wait;
  uint32_t current, interval, next_flush, updated;
  uint32_t nodelay, fast_resend, no_cwnd;
  uint32_t dead_link_ms;
  rudp_queue snd_queue, snd_buf, rcv_buf, rcv_queue;
  uint32_t* acklist; /* (sn, ts) pairs */
  uint32_t ack_count, ack_capacity;
  void* user;
  char* buffer;
  rudp_output_fn output;
};

/* New block with the defaults, or none (logged). Owned by the caller and
 * freed by rudp_release. */
rudp_block* rudp_create(uint32_t conv, void* user);
void rudp_release(rudp_block* block);
/* Open (0) becomes close requested (1); other states stay. */
void rudp_close(rudp_block* block);
/* True when closed (5) or when nothing is queued or in flight. */
int rudp_can_close(const rudp_block* block);
/* 0 queued; -1 closed, no MSS or negative length; -2 too many fragments,
 * over the queued-send limit or out of memory. */
int rudp_send(rudp_block* block, const char* buf, int len);
/* One message: its length; 0 none ready; -1 closed or failure; -3 the buffer
 * is too small. A negative len peeks (|len| is the buffer size). */
int rudp_recv(rudp_block* block, char* buf, int len);
int rudp_peeksize(const rudp_block* block);
/* 0; -1 no data, short or another conversation; -2 a length past the end;
 * -3 an unknown command. Segments before a bad one have taken effect. */
int rudp_input(rudp_block* block, const char* data, long size);
void rudp_flush(rudp_block* block);
int rudp_output(rudp_block* block, const char* data, int size);
int rudp_nodelay(rudp_block* block, int nodelay, int interval, int resend, int nc);
int rudp_wndsize(rudp_block* block, int sndwnd, int rcvwnd);
void rudp_update(rudp_block* block, uint32_t current);
uint32_t rudp_check(const rudp_block* block, uint32_t current);
int rudp_setmtu(rudp_block* block, int mtu);
int rudp_interval(rudp_block* block, int interval);
int rudp_waitsnd(const rudp_block* block);
uint32_t rudp_getconv(const void* data);

/* The queued-send limit in segments: 1024000 / MSS. */
uint32_t rudp_send_limit(const rudp_block* block);

#ifdef __cplusplus
}
#endif
#endif
