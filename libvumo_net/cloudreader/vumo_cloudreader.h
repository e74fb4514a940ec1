#ifndef VUMO_CLOUDREADER_H
#define VUMO_CLOUDREADER_H
/* The cloud-recording reader's key (internal). */
#include "twofish.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_CLOUD_KEY_MATERIAL 256

/* The 256 bytes of key material: the setting CloudReaderKeyMaterial (512 hex
 * characters, section "vumooqtvideo"), else the built-in block. */
void vumocloud_key_material(uint8_t out[VUMO_CLOUD_KEY_MATERIAL]);
/* Twofish keyed with the hex MD5 of the key material (twofish_ctx_free). */
twofish_ctx* vumocloud_make_key(void);

#ifdef __cplusplus
}
#endif
#endif
