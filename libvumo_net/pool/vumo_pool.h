#ifndef VUMO_POOL_H
#define VUMO_POOL_H
/*
 * The connection pool: at most one live connection per device, chosen from
 * what the information store knows, with a heartbeat, a reader and a writer
 * thread per connection and six queues per device; a management thread
 * offers better connections. Abort and replace callbacks tell the data core.
 * Lock order: the pool lock before a node lock. Not exported.
 */
#include <stddef.h>
#include <stdint.h>

#include "vumo_oqtconn.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_POOL_RECORD_SIZE 108  /* the device record the pool copies */
#define VUMO_POOL_KEY_SIZE 100
#define VUMO_POOL_READ_BUFFER 2097208
#define VUMO_POOL_CONNINFO_OFFSET 408 /* vumovideo_getconninfo's view */

#define VUMO_POOL_KIND_LOCAL 16
#define VUMO_POOL_KIND_UPNP 8
#define VUMO_POOL_KIND_P2P 4
#define VUMO_POOL_KIND_RELAY 1

/* Message types of vumovideoconn_pool_send. */
#define VUMO_POOL_MSG_RPC 0x00000000u
#define VUMO_POOL_MSG_AUDIO 0x20000000u
#define VUMO_POOL_MSG_VIDEO 0x40000000u
#define VUMO_POOL_MSG_EXTEND 0x60000000u
#define VUMO_POOL_MSG_PICTURE 0x80000000u
#define VUMO_POOL_MSG_DATA 0xA0000000u

/* A queue slot and a message: the length and heap bytes it owns. */
typedef struct vumo_pool_msg {
  uint32_t length;
  uint8_t* data;
} vumo_pool_msg;

/* The 1200-byte public record of a connection. Pointer-free. */
typedef struct vumo_pool_pubrec {
  vumo_oqtconn_pub_t conn;
  uint64_t interval_bytes;
  uint8_t reserved0[8];
  uint32_t latency;
  uint8_t reserved1[4];
  uint64_t total_bytes;
  uint32_t rate;
  uint32_t connect_time;
  uint32_t hb_number;
  uint32_t latency_history[3];
  uint32_t hb_option;
  uint32_t user_count;
  char user_ids[12][60];
  uint8_t user_flags[12];
  uint8_t reserved2[4];
} vumo_pool_pubrec;

typedef struct vumo_pool_node vumo_pool_node;
typedef void (*vumovideoconn_pool_cb)(void* user_data, vumo_pool_node* node);

int vumovideoconn_pool_init(void);
int vumooqtconnpool_deinit(void);
/* device_record: VUMO_POOL_RECORD_SIZE bytes, the device id first. */
vumo_pool_node* vumovideoconn_pool_conn(const void* device_record, int32_t* code);
vumo_pool_node* vumovideoconn_pool_find_conn(const void* device_record, int32_t* code);
/* 0 with the 1200-byte public record copied into out, -1 without connection. */
int vumovideoconn_pool_query_conn(const void* device_record, void* out);
/* 0 when queued (the pool owns msg->data), -1 otherwise (the caller keeps it). */
int vumovideoconn_pool_send(vumo_pool_node* node, uint32_t type, const vumo_pool_msg* msg);
/* A heap message (free data, then the message, with vumofree), or none. */
vumo_pool_msg* vumovideoconn_pool_recv(vumo_pool_node* node, int32_t* code);
int vumovideoconn_pool_getqueuecount(vumo_pool_node* node);
int vumovideoconn_pool_close(vumo_pool_node* node);
vumo_pool_node* vumovideoconn_pool_replace(vumo_pool_node* node, int32_t* code);
int vumovideoconn_pool_setabort_callback(vumovideoconn_pool_cb cb);
int vumovideoconn_pool_setreplace_callback(vumovideoconn_pool_cb cb);
int vumovideoconn_pool_setuserdata(vumo_pool_node* node, void* user_data);
void* vumovideoconn_pool_getuserdata(vumo_pool_node* node, int32_t* code);

/* Tests: the management thread waits unit x unit_us in 200 µs steps
 * (3,000,000 by default; a step sleeps at least 1 ms). */
void vumovideoconn_pool_set_mgmt_unit_us(uint32_t unit_us);
/* Tests: the management thread's completed passes over the nodes. */
uint64_t vumovideoconn_pool_mgmt_passes(void);
/* Tests: the connection kind of a node (0 without connection). */
int vumovideoconn_pool_node_kind(vumo_pool_node* node);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
#define VUMO_POOL_OFFSET(f, o) static_assert(offsetof(vumo_pool_pubrec, f) == (o), #f)
VUMO_POOL_OFFSET(interval_bytes, 400);
VUMO_POOL_OFFSET(latency, 416);
VUMO_POOL_OFFSET(total_bytes, 424);
VUMO_POOL_OFFSET(rate, 432);
VUMO_POOL_OFFSET(connect_time, 436);
VUMO_POOL_OFFSET(hb_number, 440);
VUMO_POOL_OFFSET(latency_history, 444);
VUMO_POOL_OFFSET(hb_option, 456);
VUMO_POOL_OFFSET(user_count, 460);
VUMO_POOL_OFFSET(user_ids, 464);
VUMO_POOL_OFFSET(user_flags, 1184);
VUMO_POOL_OFFSET(reserved0, VUMO_POOL_CONNINFO_OFFSET);
#undef VUMO_POOL_OFFSET
static_assert(sizeof(vumo_pool_pubrec) == 1200, "public record");
static_assert(sizeof(vumo_pool_pubrec) - VUMO_POOL_CONNINFO_OFFSET == 792, "connection information view");
#endif
#endif
