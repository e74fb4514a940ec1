#ifndef VUMO_LOGTAIL_H
#define VUMO_LOGTAIL_H
/*
 * Remote log tail: finds a device's log port by a LogCollect datagram (to the
 * broadcast address and the group 234.5.6.8, port 45102) and streams the
 * device's log over TCP after answering its challenge. Internal: nothing is
 * exported. Addresses are host order; time-outs are microseconds, read and
 * updated.
 */
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Settings (section "vumooqtvideo"): LanBroadcastAddr, LogCollectGroup,
 * LogCollectPort and LogTailSecret (the 13-character text both sides share). */
typedef struct vumo_logtail_endpoints {
  uint32_t broadcast_ip;
  uint32_t group_ip;
  uint16_t port;
} vumo_logtail_endpoints;
vumo_logtail_endpoints vumo_logtail_endpoints_read(void);

/* Pauses of the tail thread (on the library clock) and its wait; tests
 * shorten them. */
typedef struct vumo_logtail_tuning {
  uint32_t connect_retry_ms; /* after a failed connect: 3000 */
  uint32_t retry_ms;         /* after other failures: 1000 */
  uint32_t wait_us;          /* one wait for a message: 500,000 */
} vumo_logtail_tuning;
vumo_logtail_tuning* vumo_logtail_tuning_get(void);
void vumo_logtail_tuning_reset(void);

/* The 36-byte answer (length word 36, then the 32 lower-case hex digits of
 * MD5(challenge text, secret)) into out; false for a null challenge. A
 * LogTailSecret setting that is not 13 characters keeps the default. */
bool vumo_logtail_answer(const char* challenge, uint8_t out[36]);

/* True and *port when the device at ip (dotted) with that identity answered
 * within *timeout_us. */
bool vumologtail_searchport(const char* ip, const char* identity, uint32_t* timeout_us, uint16_t* port);

/* Called once per distinct answer: context, device address (dotted), its
 * identity or null, its log port. */
typedef void (*vumologtail_report_cb)(void* context, const char* ip, const char* identity, uint16_t port);
/* True when the time-out ended the search, false on an error. */
bool vumologtail_searchports(void* context, uint32_t* timeout_us, vumologtail_report_cb report);

/* Reads one LogCollect answer frame: true and its fields when it is a
 * response of that method with code 0 whose body decodes. */
typedef struct vumo_logcollect_answer {
  uint16_t port;
  bool has_identity;
  char identity[128];
  bool has_listen_ip;
  char listen_ip[16];
} vumo_logcollect_answer;
bool vumo_logcollect_parse(const uint8_t* data, int len, vumo_logcollect_answer* answer);

/* The answers already reported: a doubly linked list with a head node. */
typedef struct vumologtail_userinfo_node {
  struct vumologtail_userinfo_node* prev;
  struct vumologtail_userinfo_node* next;
  char identity[128];
  uint32_t ip;
  uint16_t port;
} vumologtail_userinfo_node;
typedef struct vumologtail_userinfo_list {
  vumologtail_userinfo_node head;
} vumologtail_userinfo_list;
void vumologtail_userinfo_list_init(vumologtail_userinfo_list* list);
void vumologtail_userinfo_list_clear(vumologtail_userinfo_list* list);
/* True when (ip, port, identity) is listed; else it is appended (false). */
bool vumologtail_query_userinfo_in_list(vumologtail_userinfo_list* list, uint32_t ip, uint16_t port,
                                        const char* identity);

/* The callback runs on the tail thread: code 0, the user data copy, the
 * message text (zero-terminated) and its length. */
typedef void (*vumologtail_cb)(int code, const char* user_data, const char* text, int len);
typedef struct vumologtail_handle vumologtail_handle;
/* None without an address, with an address that is not dotted IPv4, or
 * without a callback. */
vumologtail_handle* vumologtail_create(const char* ip, uint16_t port, const char* user_data, vumologtail_cb cb);
/* The handle must be stopped. */
void vumologtail_destroy(vumologtail_handle* handle);
/* True when the tail runs (also when it already ran). */
bool vumologtail_start(vumologtail_handle* handle);
/* Ends and joins the thread; the handle may be started again. */
void vumologtail_stop(vumologtail_handle* handle);

#ifdef __cplusplus
}
#endif
#endif
