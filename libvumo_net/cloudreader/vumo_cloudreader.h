#ifndef VUMO_CLOUDREADER_H
#define VUMO_CLOUDREADER_H
/* The cloud-recording reader's key (internal). */
#include "twofish.h"
#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_CLOUD_KEY_MATERIAL 256

/* The 256 bytes of key material: the setting CloudReaderKeyMaterial (512 hex
 * characters, section "vumooqtvideo"), else the built-in block. */
void vumocloud_key_material(uint8_t out[VUMO_CLOUD_KEY_MATERIAL]);
/* Twofish keyed with the hex MD5 of the key material (twofish_ctx_free). */
twofish_ctx* vumocloud_make_key(void);

/* One queued frame element into out (zeroed first); bytes (length, or -1 for
 * an end marker) are taken over: kept by the frame or freed. Datagram-form
 * elements are checked and decrypted with key. 0, or -1 (out holds no
 * bytes) for an element that is short, lies about its encrypted length, has
 * an unknown flag or does not decrypt. */
int vumocloud_decrypt_av_data(int form, const twofish_ctx* key, int32_t length, uint8_t* bytes, uint8_t frame_type,
                              uint8_t stream_tag, uint8_t key_frame, uint32_t value32, vumocloud_frame* out);

/* Tests and fuzzing: the reader of one form on the calling thread, without
 * th_cloud. bytes are written in blocks of block bytes as
 * vumocloudwritestream writes them (not whole files), then the end; the parser
 * then runs until its end, and each frame goes to on_frame (video 1 or 0) as
 * vumocloudreadvideo or vumocloudreadaudio would give it, freed after the
 * call. One reader per form is made at the first call and kept, so one thread
 * at a time. -1 for no bytes, no sink or more than 2047 blocks, else 0. */
typedef void (*vumocloud_frame_sink)(void* user, int video, const vumocloud_frame* frame);
int vumocloud_parse_inline(int form, const uint8_t* bytes, int32_t length, int32_t block, const char* file_index,
                           uint8_t video_tag, uint8_t audio_tag, vumocloud_frame_sink on_frame, void* user);

#ifdef __cplusplus
}
#endif
#endif
