#ifndef VUMO_AVUNIT_H
#define VUMO_AVUNIT_H
/*
 * Data-channel units: a big-endian type word (type in bits 31-29, whole unit
 * length in 28-0), then an AV header (24 bytes) or a data header (13 bytes),
 * little-endian. The first bytes of a payload may be Twofish-encrypted with
 * the connection key (flag 1) or a per-frame key named by a key id in the
 * unit (flag 100). Not exported.
 */
#include <stdbool.h>
#include <stdint.h>

#include "twofish.h"
#include "vumooqtvideo.h"
#include "vumo_oqtconn.h"
#include "vumo_seq.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_UNIT_AV_HEADER 24
#define VUMO_UNIT_DATA_HEADER 13
#define VUMO_UNIT_KEY_ID 32
#define VUMO_UNIT_DATA_MAX 65536
#define VUMO_ENCRYPT_NONE 0
#define VUMO_ENCRYPT_CONN 1
#define VUMO_ENCRYPT_FRAME 100

/* The public frame records. */
typedef vumo_av_frame vumo_av_frame_rec;
typedef vumo_data_block vumo_data_block_rec;

/* One built unit: its length and the heap bytes (vumofree). */
typedef struct oqt_queue_data_t {
  uint32_t length;
  uint8_t* unit;
} oqt_queue_data_t;

/* Reads a device's connection record (the first 400 bytes of the pool's
 * public record): 0, or -1 without connection. */
typedef int (*vumo_unit_query_fn)(const void* device_record, vumo_oqtconn_pub_t* out);

/* The key part of a device's data channel. */
typedef struct vumo_unit_keys {
  const void* device_record;     /* what query gets */
  vumo_unit_query_fn query;      /* the pool's by default */
  bool perframe;                 /* the per-frame-key switch */
  uint32_t perframe_flag;        /* the sending flag with the switch on */
  twofish_ctx* conn_key;         /* switch off */
  seq_creater* seq;              /* switch on */
  uint64_t seq_value;
} vumo_unit_keys;

/* The pool's query, cut to the connection record. */
int vumo_unit_pool_query(const void* device_record, vumo_oqtconn_pub_t* out);

/* (Re)makes the keys from the connection record (releasing old ones first):
 * 0, or -1 when the record cannot be read or a key not made. */
int vumovideomakekey(vumo_unit_keys* keys);
void vumovideo_releasekey(vumo_unit_keys* keys);
/* Switch off: the connection key (not to be freed); on: a new per-frame key
 * (twofish_ctx_free after use). Null when the record cannot be read. */
twofish_ctx* vumovideo_get_encrypt_oqtframe_key(vumo_unit_keys* keys, const char* key_id);
twofish_ctx* vumovideo_get_decrypt_oqtframe_key(vumo_unit_keys* keys, const char* key_id);

/* Builders: a heap oqt_queue_data_t (vumofree, unit bytes too unless queued)
 * or null. */
oqt_queue_data_t* lib_vumovideo_packet_create(vumo_unit_keys* keys, uint32_t msg_type, uint8_t attr1,
                                              uint8_t attr2, uint8_t key_frame, uint32_t value32,
                                              uint16_t fragment_count, uint16_t fragment_index,
                                              const uint8_t* data, uint32_t length);
oqt_queue_data_t* vumo_unit_audio_create(vumo_unit_keys* keys, const vumo_av_frame_rec* frame);
oqt_queue_data_t* vumo_unit_data_create(vumo_unit_keys* keys, const vumo_data_block_rec* block);
oqt_queue_data_t* vumo_unit_extend_create(uint8_t kind, const uint8_t* data, uint32_t length);
void vumo_unit_free(oqt_queue_data_t* q);

/* Receivers: true with out->data a new heap buffer (vumofree), else false
 * with out->data null. */
bool vumovideo_decrypt_av_data(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length,
                               vumo_av_frame_rec* out);
bool vumovideo_decrypt_vumo_data(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length,
                                 vumo_data_block_rec* out);

/* The type word's parts. */
uint32_t vumo_unit_type(const uint8_t* unit);
uint32_t vumo_unit_length(const uint8_t* unit);

#ifdef __cplusplus
}
#endif
#endif
