#ifndef APPKEYENCODE_H
#define APPKEYENCODE_H
/* The key encoder of the cloud streaming session: turns an application secret
 * into the text that the session records carry instead of the secret itself. */
#ifdef __cplusplus
extern "C" {
#endif

#define APPKEYENCODE_API __attribute__((visibility("default")))

/* Length of every encoded text: 64 lower-case hexadecimal digits. */
#define ZELK_ENCODED_LENGTH 64

/* Writes the encoding of `in` (a NUL-terminated text) into `out`, which holds
 * `size` bytes, NUL-terminated. The encoding is deterministic and the same for
 * every process: the SHA-256 digest of the text in lower-case hex. Returns the
 * length written (ZELK_ENCODED_LENGTH). When `in` is null or the text and its
 * NUL do not fit in `size` bytes, returns -1 and leaves `out` empty (when
 * `size` allows at least the NUL). Never writes beyond `size` bytes; any
 * thread. */
APPKEYENCODE_API int Zelk_Encode_String(const char* in, char* out, int size);

#ifdef __cplusplus
}
#endif
#endif
