#ifndef VUMO_AVDATA_H
#define VUMO_AVDATA_H
/*
 * The device data core: one channel per device key over a pooled connection,
 * its receive thread, command responses by transaction id, and the pool's
 * abort and replace callbacks. Not exported beyond the vumovideo_* names.
 */
#include <stdint.h>

#include "vumo_avunit.h"
#include "vumo_oqtconn.h"
#include "vumo_pool.h"
#include "vumo_rpc.h"
#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_VIDEO_FRAME_MAX 2097152u
#define VUMO_VIDEO_FRAGMENT 1024u
#define VUMO_EXTEND_TRANS_ID 65537u

/* 0 (also when already initialised), -1 when its lock cannot be made. */
int vumovideodata_init(void);
/* 0; closes and frees every channel first. */
int vumovideodata_deinit(void);
/* Tests: whether the data core is initialised. */
int vumovideodata_initialised(void);

/* type 0 and extend: rec->unit is the unit (0: the pool owns it); audio and
 * video: rec->unit points to a vumo_av_frame; data: to a vumo_data_block. */
int vumovideodata_send(const vumovideo_devkey* key, uint32_t msg_type, oqt_queue_data_t* rec);
/* 0 with the response copied, 3001 on time-out or stop, -1 without channel,
 * 3000 for a missing argument. */
int vumovideodata_rcvcmdrsp(const vumovideo_devkey* key, uint32_t trans_id, RpcFrame* out, int64_t timeout_us);

/* The pool as the data core uses it; tests put a fake in its place. */
typedef struct vumo_avdata_pool_ops {
  vumo_pool_node* (*conn)(const void* device_record, int32_t* code);
  vumo_pool_node* (*find_conn)(const void* device_record, int32_t* code);
  int (*query_conn)(const void* device_record, void* out);
  int (*send)(vumo_pool_node* node, uint32_t type, const vumo_pool_msg* msg);
  vumo_pool_msg* (*recv)(vumo_pool_node* node, int32_t* code);
  int (*getqueuecount)(vumo_pool_node* node);
  int (*close)(vumo_pool_node* node);
  vumo_pool_node* (*replace)(vumo_pool_node* node, int32_t* code);
  int (*setuserdata)(vumo_pool_node* node, void* user_data);
} vumo_avdata_pool_ops;
/* Null puts the real pool back. Only while no channel is open. */
void vumovideodata_set_pool_ops(const vumo_avdata_pool_ops* ops);
/* The handlers the pool calls (installed by vumovideodata_init). */
void vumovideodata_on_abort(void* user_data, vumo_pool_node* node);
void vumovideodata_on_replace(void* user_data, vumo_pool_node* node);
/* Tests: stored responses of a channel (-1 without channel). */
int vumovideodata_response_count(const vumovideo_devkey* key);

#ifdef __cplusplus
}
#endif
#endif
