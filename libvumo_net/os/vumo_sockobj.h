#ifndef VUMO_SOCKOBJ_H
#define VUMO_SOCKOBJ_H
/* A small socket-object layer and a Windows-shaped descriptor set (at most 64
 * entries) whose select runs on poll. The library's own sockets are the plain
 * descriptors of vumo_sock.h; this layer is for applications of the OS layer.
 * Operations answer 0 / -1 unless stated. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_SOCK_STREAM 1
#define VUMO_SOCK_DGRAM 2
#define VUMO_FDSET_SIZE 64

typedef struct vumo_sock {
  int fd;
  int kind;              /* VUMO_SOCK_STREAM or VUMO_SOCK_DGRAM */
  char peer_ip[16];      /* dotted text, 15 characters at most */
  uint16_t peer_port;    /* host order */
} vumo_sock;

typedef struct vumo_fdset {
  uint32_t count;
  int fds[VUMO_FDSET_SIZE];
} vumo_fdset;

vumo_sock* vumo_sock_tcp_create(void);
vumo_sock* vumo_sock_udp_create(void);
int vumo_sock_close(vumo_sock* sock);
int vumo_sock_bind(vumo_sock* sock, uint16_t port);
int vumo_sock_listen(vumo_sock* sock, int backlog);
vumo_sock* vumo_sock_accept(vumo_sock* sock);
int vumo_sock_peer(const vumo_sock* sock, char* ip, size_t ip_size, uint16_t* port);
int vumo_sock_connect(vumo_sock* sock, const char* ip, uint16_t port, uint32_t timeout_us);
int vumo_sock_recv(vumo_sock* sock, void* buf, int size, uint32_t timeout_us);
int vumo_sock_send(vumo_sock* sock, const void* data, int len, uint32_t timeout_us);
int vumo_sock_recvfrom(vumo_sock* sock, char* ip, size_t ip_size, uint16_t* port, void* buf,
                       int size, uint32_t timeout_us);
int vumo_sock_sendto(vumo_sock* sock, const char* ip, uint16_t port, const void* data, int len,
                     uint32_t timeout_us);
int vumo_sock_join_group(vumo_sock* sock, const char* group);
int vumo_setnonblock(int fd, int mode);
/* Waits until a descriptor of the sets is ready; the sets keep only the ready
 * ones (like Windows select). Writes the time left back. Returns the number of
 * ready entries, 0 on time-out, -1 on failure. */
int vumo_sock_select(vumo_sock** socks, int count, vumo_fdset* rd, vumo_fdset* wr,
                     vumo_fdset* ex, uint32_t* timeout_us);

vumo_fdset* vumo_fdset_create(void);
void vumo_fdset_free(vumo_fdset* set);
void vumo_fdset_zero(vumo_fdset* set);
void vumo_fdset_set(const vumo_sock* sock, vumo_fdset* set);  /* no duplicates, 64 at most */
void vumo_fdset_clr(const vumo_sock* sock, vumo_fdset* set);  /* later entries move down */
int vumo_fdset_isset(const vumo_sock* sock, const vumo_fdset* set);

#ifdef __cplusplus
}
#endif
#endif
