#ifndef VUMO_TWOFISH_H
#define VUMO_TWOFISH_H
/*
 * The body cipher: Twofish (128-bit blocks, 256-bit key) with
 *  - a context made from a key of up to 32 bytes (repeated to fill 32);
 *  - block operations that leave the context untouched (a context may serve
 *    several threads for block work);
 *  - pad and block loops (ECB over 16-byte blocks);
 *  - a framed mode: header {salt, length, "TwoFish\0"} + data in CBC with a
 *    zero IV and ciphertext stealing (CS2), optionally as hex text. A framed
 *    operation uses the context's chaining state: one at a time per context.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TWOFISH_BLOCK 16
#define TWOFISH_KEY_BYTES 32
#define TWOFISH_FRAME_MAGIC "TwoFish"

typedef struct twofish_ctx {
  uint8_t key[TWOFISH_KEY_BYTES];
  uint32_t sbox[4][256];      /* key-dependent S-boxes times the MDS matrix */
  uint32_t subkeys[40];
  /* framed mode */
  uint8_t chain_prev[TWOFISH_BLOCK];   /* last cipher block (CBC input) */
  uint8_t held[TWOFISH_BLOCK];         /* block held back for stealing */
  uint8_t before_held[TWOFISH_BLOCK];
  int has_held;
  int suppress_held;
  uint8_t* output;            /* where framed output goes */
  uint8_t* owned_output;      /* output the context allocated */
  uint8_t header[TWOFISH_BLOCK];
} twofish_ctx;

/* Key bytes repeated cyclically to 32; key_len 0 takes the library's default
 * key setting. None when memory is short or key is null with key_len > 0. */
twofish_ctx* twofish_ctx_create(const uint8_t* key, int key_len);
void twofish_ctx_free(twofish_ctx* ctx);

/* One 16-byte block; answers 16, or 0 for a null argument or len < 16. */
int twofish_block_encrypt(const uint8_t* in, uint8_t* out, int len, const twofish_ctx* ctx);
int twofish_block_decrypt(const uint8_t* in, uint8_t* out, int len, const twofish_ctx* ctx);

/* Appends n = bs - len % bs bytes of value n (buffer needs bs spare bytes):
 * 0, or -1 for a null argument, a negative length or bs outside 1..255. */
int vumocrypt_pad(uint8_t* buf, int* len, int block_size);
/* Removes the pad that the last byte counts: 0, or -1 (buffer and length
 * unchanged) when that count exceeds the length. */
int vumocrypt_unpad(uint8_t* buf, int* len);
/* The checked form callers use after decrypting: refuses (-1, unchanged) a
 * length below 16 or not whole blocks, or a last byte above 16. */
int vumocrypt_unpad_checked(uint8_t* buf, int* len);
/* ECB over ceil(len / 16) blocks (the last zero-completed): bytes written, or
 * 0 for bad arguments or a block size other than 16. */
int vumocrypt_encrypt_blocks(const uint8_t* in, uint8_t* out, int len, int block_size,
                             const twofish_ctx* ctx);
int vumocrypt_decrypt_blocks(const uint8_t* in, uint8_t* out, int len, int block_size,
                             const twofish_ctx* ctx);

/* Framed encryption: output len + 16 bytes (2 * (len + 16) characters of
 * lower-case hex with the flag). A null out allocates the output in the
 * context (twofish_free_output releases it; ctx->output points to it).
 * 0 for a null argument, len <= 0 or no memory. */
int twofish_encrypt_framed(const uint8_t* in, uint8_t* out, int len, int hex, twofish_ctx* ctx);
/* Framed decryption: min(header length, len - 16) plaintext bytes, or 0 for a
 * null argument, input under one header, bad hex or a wrong magic. The input
 * is never modified. */
int twofish_decrypt_framed(const uint8_t* in, uint8_t* out, int len, int hex, twofish_ctx* ctx);
void twofish_free_output(twofish_ctx* ctx);
void twofish_set_output(uint8_t* buf, twofish_ctx* ctx);

/* The default key (used for key_len 0): setting "CipherDefaultKey" (64 hex
 * digits) of section "vumooqtvideo" in the application profile, else the
 * built-in value. */
void vumo_cipher_default_key(uint8_t out[TWOFISH_KEY_BYTES]);

#ifdef __cplusplus
}
#endif
#endif
