#ifndef VUMO_LOCALSEARCH_H
#define VUMO_LOCALSEARCH_H
/*
 * LAN search inside the library: the advanced search that the device
 * information store runs (two threads feeding a consumer), the reply handlers
 * of every search, the endpoints read from the settings and the waits tests
 * shorten. The public operations are in vumooqtvideo.h.
 */
#include <stdbool.h>
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Destinations and ports, host order; read from the section "vumooqtvideo"
 * of the application profile when an operation or a thread starts. */
typedef struct vumo_lan_endpoints {
  uint32_t broadcast_ip; /* LanBroadcastAddr: 255.255.255.255 */
  uint32_t group_ip;     /* LanSearchGroup: 234.5.6.7 */
  uint16_t device_port;  /* LanDevicePort: 54102 (the responders) */
  uint16_t app_port;     /* LanAppPort: 64102 (announcements, SearchApp) */
  uint16_t wifi_port;    /* LanWifiPort: 44102 */
} vumo_lan_endpoints;
/* A malformed or missing setting keeps its default. */
vumo_lan_endpoints vumo_lan_endpoints_read(void);

/* Waits the threads make between looks at their flags; tests shorten them. */
typedef struct vumo_lan_tuning {
  uint32_t adv_wait_us;      /* advanced search, one receive wait: 200,000 */
  uint32_t adv_margin_us;    /* a cycle ends with this much left: 200,000 */
  uint32_t listen_wait_us;   /* responder and SearchApp listener: 3,000,000 */
  uint32_t retry_ms;         /* pauses after failures: 3000 */
  uint32_t burst_gap_ms;     /* between the datagrams of a burst: 50 */
  uint32_t online_pause_ms;  /* between two bursts: 5 */
  /* Called by the search thread when a cycle begins (index counts every
   * cycle from 0, length in ms); tests watch the schedule through it. */
  void (*on_cycle)(uint32_t index, uint32_t length_ms);
  /* Called by the search thread before each receive wait, after it looked
   * at the clock. */
  void (*on_wait)(void);
} vumo_lan_tuning;
vumo_lan_tuning* vumo_lan_tuning_get(void);
void vumo_lan_tuning_reset(void);

/* ---- advanced search (the information store's) */
/* The consumer gets code 0 and a record that stays the caller's. It runs on
 * either search thread, so it locks what it changes. */
typedef void (*vumooqtlocalsearchadv_cb)(int code, const searchdevice_info* info);
void vumooqtlocalsearchadv_setcallback(vumooqtlocalsearchadv_cb consumer);
/* 0 when both threads run (also when they already ran), -1 otherwise. */
int vumooqtlocalsearchadvstart(void);
/* Stops and joins both threads; 0 (also when not started). */
int vumooqtlocalsearchadvstop(void);
/* Fast: every cycle 3 s, the current one ends at once. */
void vumooqtlocalsearchadv_setfast(void);
void vumooqtlocalsearchadv_clearfast(void);

/* Reply handlers: true when the datagram was a reply of that frame version
 * that reached the consumer (advanced) or the list (one-shot). */
bool vumooqtlocalsearchadv_handle_v1(const uint8_t* data, int len, uint32_t from_ip, uint16_t from_port);
bool vumooqtlocalsearchadv_handle_v2(const uint8_t* data, int len, uint32_t from_ip, uint16_t from_port);
bool vumooqtlocalsearch_handle_v1(uint32_t device_type, vumooqtlocalsearch_result** list,
                                  const uint8_t* data, int len, uint32_t from_ip, uint16_t from_port);
bool vumooqtlocalsearch_handle_v2(uint32_t device_type, vumooqtlocalsearch_result** list,
                                  const uint8_t* data, int len, uint32_t from_ip, uint16_t from_port);
void vumooqtlocalsearch_result_free(vumooqtlocalsearch_result* list);

/* ---- device side */
/* One announcement burst of the stored facts: true, or false when the answer
 * cannot be encoded or the socket cannot be made. */
bool vumoipclocalsearchapp(void);

#ifdef __cplusplus
}
#endif
#endif
