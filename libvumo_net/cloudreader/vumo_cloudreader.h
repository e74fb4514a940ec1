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

#ifdef __cplusplus
}
#endif
#endif
