#ifndef VUMO_DIGEST_H
#define VUMO_DIGEST_H
/* Digests and encoders of the library: MD5 as hex text (how every body key and
 * challenge answer is made), SHA-1, HMAC-SHA1, Base64 and the HTTP date (the
 * last three exported, see vumooqtvideo.h). State lives on the caller's stack:
 * any thread, at once. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumooqtvideo.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_MD5_HEX_SIZE 33 /* 32 lower-case digits and a zero byte */

typedef struct vumo_sha1_ctx {
  uint32_t state[5];
  uint32_t count[2]; /* bit count: high, low */
  uint8_t block[64];
} vumo_sha1_ctx;

void vumo_sha1_init(vumo_sha1_ctx* ctx);
void vumo_sha1_update(vumo_sha1_ctx* ctx, const void* data, size_t len);
void vumo_sha1_final(vumo_sha1_ctx* ctx, uint8_t digest[20]); /* wipes the state */

/* MD5 of len bytes as 32 lower-case hex digits and a zero byte into hex (33
 * bytes). Nothing for a null hex; null data counts as empty. */
void vumo_md5_hex(const void* data, int len, char* hex);
/* MD5 of a whole file, as vumo_md5_hex: true, or false (hex untouched) when the
 * file cannot be opened. */
bool vumo_md5sum(const char* path, char* hex);
/* The next RPC transaction id. */
uint32_t vumo_gettransid(void);
/* getDateYYMMDD for a given time (seconds since 1970, UTC). */
void vumo_http_date(int64_t when, char* buf, size_t size);

#ifdef __cplusplus
}
#endif
#endif
