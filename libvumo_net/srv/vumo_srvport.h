#ifndef VUMO_SRVPORT_H
#define VUMO_SRVPORT_H
/*
 * Rotating port tables of the seven server kinds: a caller whose request
 * failed asks for the next port. Each kind has init (true when the table
 * exists afterwards; false for base 0 or no memory), deinit, get (the next
 * port of the rotation, or the kind's default while not built) and
 * get_base_previous_port (the port after the given one, else the first).
 * Any thread; each kind's table is guarded by its own lock.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_SRVPORT_KIND(kind)                                     \
  bool vumosrvport_init##kind##ports(uint16_t base);                 \
  bool vumosrvport_deinit##kind##ports(void);                        \
  uint16_t vumosrvport_get##kind##port(void);                         \
  uint16_t vumosrvport_get##kind##port_base_previous_port(uint16_t port);
VUMO_SRVPORT_KIND(connpolicy)
VUMO_SRVPORT_KIND(nat)
VUMO_SRVPORT_KIND(p2p)
VUMO_SRVPORT_KIND(relay)
VUMO_SRVPORT_KIND(smrt)
VUMO_SRVPORT_KIND(videocms)
VUMO_SRVPORT_KIND(videopolicy)
#undef VUMO_SRVPORT_KIND

/* Tests: a copy of a built table (up to max ports); its count, 0 when the
 * kind is not built. kind is the name used above ("nat", "p2p" ...). */
size_t vumosrvport_table(const char* kind, uint16_t* out, size_t max);

#ifdef __cplusplus
}
#endif
#endif
