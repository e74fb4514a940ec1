#ifndef VUMO_SOCK_H
#define VUMO_SOCK_H
/*
 * Every TCP and UDP socket of the library: creation (non-blocking), readiness
 * waits with microsecond in/out time-outs, and the framing that TCP and UDP
 * peers share: a message starts with a 4-byte big-endian word that counts the
 * whole message, itself included. Addresses and ports are host-order numbers;
 * descriptors are ints, -1 for none. Every refusal logs one dbg line that
 * begins with the function's name. Any thread; one socket is used by one
 * thread at a time (a reader and a writer may share a TCP socket).
 */
#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Waits and retries; tests shorten them, nothing else changes them. */
typedef struct vumo_sock_tuning {
  uint32_t connect_wait_us;      /* per connect attempt: 5,000,000 */
  int connect_attempts;          /* 4 */
  uint32_t send_wait_us;         /* per TCP send wait: 2,000,000 */
  int send_timeouts;             /* the 7th time-out fails the message */
  uint32_t pause_us;             /* after a transient failure: 100,000 */
  int recv_pauses;               /* per receive phase: 12 */
  uint32_t udp_send_budget_us;   /* whole UDP send: 6,000,000 */
} vumo_sock_tuning;
vumo_sock_tuning* vumo_sock_tuning_get(void);
void vumo_sock_tuning_reset(void);

#define VUMO_DEFAULT_MULTICAST_GROUP 0xEA050607u /* 234.5.6.7 */
#define VUMO_MULTICAST_TTL 15
#define VUMO_TCP_SRV_BACKLOG 20
#define VUMO_MSG_LEN_MASK 0x1FFFFFFFu            /* low 29 bits: total length */

/* Group rule: outside 224.0.2.0-238.255.255.255 becomes 234.5.6.7. */
uint32_t vumo_multicast_group_fix(uint32_t group);

int vumocreatetcpsock(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip, uint16_t* local_port);
/* *timeout_us bounds the whole connect; on success it holds the time left. */
int vumocreatetcpsock_timeout(uint32_t peer_ip, uint32_t peer_port, uint32_t* local_ip,
                              uint16_t* local_port, uint32_t* timeout_us);
int vumocreatetcpsrvsock(uint16_t* port);
int vumocreatetcpsrvsock_fixed(uint16_t port);
int vumocreateudpsock(uint32_t local_ip, uint16_t port);
int vumocreateudpsock_nobind(void);
int vumocreateudpsock_multicast_request(uint32_t local_ip, uint16_t local_port, uint32_t group,
                                        uint16_t port);
int vumocreateudpsock_multicast_request_with_ttl(uint32_t local_ip, uint16_t local_port,
                                                 uint32_t group, uint16_t port, uint8_t ttl);
int vumocreateudpsock_multicast_response(uint32_t local_ip, uint32_t group, uint16_t port);
int vumocreateudpsock_try_join_multicast(uint32_t local_ip, uint16_t port, uint32_t group);
bool vumoudpsock_join_multicast(int fd, uint32_t local_ip, uint32_t group);

int vumosetnoblocking(int fd, int mode);
bool vumoclosesock(int fd);
/* 1 readable (time left written back), 0 time-out (unchanged), -1 failure. */
int vumoselect(int fd, uint32_t* timeout_us);
/* 1 writable (time left written back), 0 time-out or not writable, -1 failure. */
int vumowaitforsend(int fd, uint32_t* timeout_us);

/* Sends a whole framed message: the low 29 bits of its first big-endian word
 * must equal len. 0 when sent, -1 otherwise (nothing sent when refused). */
int vumosendtcpmsg(int fd, const void* buf, int len);
/* Receives one framed message into buf (size bytes): its total length, or -1.
 * A length word below 4 or above size is refused after reading only the word. */
int vumorecvtcpmsg(int fd, void* buf, int size);
/* One receive: bytes received (at least 1) or -1. */
int vumorecvtcpmsg_raw(int fd, void* buf, int size);
int vumosendudpmsg(int fd, const void* buf, int len, uint32_t peer_ip, uint16_t peer_port);
/* One datagram, kept only when longer than 4 bytes and its first word equals
 * its length: that length and the sender, else -1 (the datagram is consumed). */
int vumorecvudpmsg(int fd, void* buf, int size, uint32_t* peer_ip, uint16_t* peer_port);
int vumorecvudpmsg_raw(int fd, void* buf, int size, uint32_t* peer_ip, uint16_t* peer_port);

/* Dotted text of the host's last IPv4 address into ip (ip_size >= 16). */
bool vumogethostbyname(const char* host, char* ip, ssize_t ip_size);
bool vumogetlocaladdr(uint32_t* local_ip, uint16_t* local_port, uint32_t test_ip, uint16_t test_port);
/* 1 dotted IPv4 text, 0 not, -1 the platform refuses the family. */
int string_is_a_valid_ipv4_address(const char* text);

#ifdef __cplusplus
}
#endif
#endif
