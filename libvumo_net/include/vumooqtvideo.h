#ifndef VUMOOQTVIDEO_H
#define VUMOOQTVIDEO_H
/*
 * Public interface of the cloud-device library vumooqtvideo: flat C functions,
 * exported by name. Every function may be called from any thread unless its
 * comment says otherwise.
 */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUMO_EXPORT __attribute__((visibility("default")))

/* ---- debug log ---------------------------------------------------------- */

/* Writes one log line (local time, then the formatted text) to standard output
 * while the log is switched on. In the released build the log is compiled out:
 * dbg returns at once whatever dbg_on/dbg_off say. */
VUMO_EXPORT void dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
VUMO_EXPORT void dbg_on(void);
VUMO_EXPORT void dbg_off(void);

/* Log sink of the Android shape (priority, tag, text). It is stored and
 * answers 0; on this platform the library never calls it. */
typedef int (*vumo_log_write_callback)(int prio, const char* tag, const char* text);
VUMO_EXPORT int dbg_set_android_log_write_callback(vumo_log_write_callback callback);

/* ---- digests and encoders ------------------------------------------------ */

/* HMAC-SHA1 (RFC 2104) of msg under key into digest (20 bytes). A key longer
 * than 64 bytes is hashed first. Nothing happens when digest is null. */
VUMO_EXPORT void HMAC_SHA1(unsigned char* digest, const unsigned char* key, int key_len,
                           const unsigned char* msg, int msg_len);

/* Standard Base64 of len bytes into out (4 * ceil(len / 3) characters, not
 * zero-terminated). Returns the number of characters written; 0 for len <= 0
 * or a null argument. */
VUMO_EXPORT int base64Encode(const unsigned char* in, int len, char* out);

/* Writes the current UTC time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT")
 * into buf (64 bytes); English names whatever the locale. Nothing for null. */
VUMO_EXPORT void getDateYYMMDD(char* buf);

/* ---- RPC body keys --------------------------------------------------------- */

/* Installs a copy of suffix as the v1 body-key suffix; null restores the
 * library's default. Meant for start-up, but safe while frames are built. */
VUMO_EXPORT void vumo_enckey_v1_set(const char* suffix);
/* Installs the first 8 bytes at piece as the v2 body-key piece (the caller
 * passes 8 bytes); null changes nothing. */
VUMO_EXPORT void vumo_enckey_v2_set(const char* piece);

#ifdef __cplusplus
}
#endif

#endif
