#ifndef VUMO_TAP_H
#define VUMO_TAP_H
/*
 * A TAP virtual Ethernet adapter (/dev/net/tun, one frame per read or write,
 * no packet information). Internal: nothing in the library calls it. Reports
 * go to standard output. Needs CAP_NET_ADMIN; one thread per record.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vumotap_dev {
  int fd;                /* the open adapter, -1 for none */
  char* adapter_id;      /* the interface name (allocated) */
  char* connection_name; /* the same name, as the address tools know it (allocated) */
  uint8_t mac[6];
  uint32_t ip;      /* network order: the address text, then what was applied */
  uint32_t netmask; /* network order, set when the address was applied */
  int mtu;
} vumotap_dev;

/* Nothing to start on this platform: 0. */
int vumotap_winsock_init(void);
/* Opens a TAP adapter (dev_name, when given, is the interface name asked
 * for; else the kernel names it) and gives it the address: mode "dhcp" sets
 * none, any other mode the static address and netmask, both checked to be
 * dotted IPv4 texts before the address tool runs. mac is not used. 0 when the
 * adapter is open (an address that could not be set is a warning), -1 when
 * it cannot be opened or its MAC address cannot be read. */
int vumotap_open(vumotap_dev* dev, const char* dev_name, const char* address_mode, const char* ip,
                 const char* netmask, const char* mac, int mtu);
/* One frame: its length, or -1. Blocks until a frame comes. */
int vumotap_read(vumotap_dev* dev, uint8_t* buf, int size);
/* Bytes written, or -1. */
int vumotap_write(vumotap_dev* dev, const uint8_t* buf, int len);
/* Closes the adapter and frees the names: 0, or -1 when it was not open. */
int vumotap_close(vumotap_dev* dev);

#ifdef __cplusplus
}
#endif
#endif
