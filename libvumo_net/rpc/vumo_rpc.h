#ifndef VUMO_RPC_H
#define VUMO_RPC_H
/*
 * RPC frames (v1 and v2), their per-message body keys and body ciphers, and the
 * v2 command table. No function keeps state or takes a lock, apart from the
 * two installed key parts; any thread may call them. Every failure is false
 * and one line through dbg; the output record is then unusable.
 */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vumo_rpc_records.h"
#include "vumooqtvideo.h"

#define VUMO_RPC_FRAME_SIZE 1200
#define VUMO_RPC_BODY_SIZE 1000
#define VUMO_RPC_BODY_V2_SIZE 1024
#define VUMO_RPC_V1_HEADER_MAX 1196 /* header bytes after the length word */
#define VUMO_RPC_V2_HEADER_MAX 1165 /* between the two zero bytes */
#define VUMO_RPC_V1_KEY_SIZE 555
#define VUMO_RPC_V2_KEY_SIZE 32

/* One whole frame: length (host order) = bytes to send or bytes received. */
typedef struct RpcFrame {
  int32_t length;
  uint8_t data[VUMO_RPC_FRAME_SIZE];
} RpcFrame;

/* A message body: what the message encoders write and v1 decryption fills. */
typedef struct RpcBody {
  int32_t length;
  uint8_t bytes[VUMO_RPC_BODY_SIZE];
} RpcBody;

/* The v2 form (the record the v2 decryption fills). */
typedef struct RpcBodyV2 {
  int32_t length;
  uint8_t bytes[VUMO_RPC_BODY_V2_SIZE];
} RpcBodyV2;

#ifdef __cplusplus
extern "C" {
#endif

/* vumo_enckey_v1_set and vumo_enckey_v2_set (vumooqtvideo.h) install the key
 * parts; replaced v1 suffixes live until the library unloads, since another
 * thread may still be reading one. */

/* Key text (method, decimal trans_id, suffix) into a 555-byte buffer. */
bool vumorpcv1_getkey(char* key, const char* method, uint32_t trans_id);
/* The 32-byte v2 key block. */
bool vumorpcv2_getkey(uint8_t* key, uint32_t ver, uint32_t cmd, uint32_t seq);

/* Plain body of a decoded header (flag 0: copy, 1: decipher and unpad). */
bool vumo_rpcBody_v1_decrypt(const vumo_rpc_Header* header, RpcBody* body);
bool vumo_rpcBody_v2_decrypt(const rpcv2Header* header, RpcBodyV2* body);

/* Reads a frame: v1 from offset 4, v2 from offset 5 (length - 6 bytes). A frame
 * under 4 (v1) or 6 (v2) bytes or above 1200 is refused. */
bool vumo_rpc_RpcHeader_decode(vumo_rpc_Header* header, const RpcFrame* frame);
bool vumo_rpc_RpcHeader_decode_v2(rpcv2Header* header, const RpcFrame* frame);

/* Command number of a method name (case-sensitive); 0 for null or unknown. */
uint32_t vumorpcv2_method2cmd(const char* method);
/* Method name of a command number; null (silently) when unknown. */
const char* vumorpcv2_cmd2method(uint32_t cmd);

#ifdef __cplusplus
}

/* Builds a v1 frame. code_msg is read only when code is not 0. With
 * encrypt_flag 1 the caller's body is padded in place (length grows by 1-16);
 * a body above 991 bytes cannot be encrypted and is refused. */
bool vumo_rpc_RpcHeader_encode(RpcFrame* frame, const char* version, const char* method,
                               uint32_t rpc_type, uint32_t code, const char* code_msg,
                               RpcBody* body, uint32_t trans_id, uint32_t encrypt_flag);
/* Builds a v2 frame; the same rules. The RpcBody form can encrypt up to 991
 * bytes (its record has no room for more padding), the RpcBodyV2 form 1023. */
bool vumo_rpc_RpcHeader_encode_v2(RpcFrame* frame, uint32_t ver, uint32_t cmd, uint32_t rpc_type,
                                  uint32_t code, const char* code_msg, RpcBody* body, uint32_t seq,
                                  uint32_t encrypt_flag);
bool vumo_rpc_RpcHeader_encode_v2(RpcFrame* frame, uint32_t ver, uint32_t cmd, uint32_t rpc_type,
                                  uint32_t code, const char* code_msg, RpcBodyV2* body,
                                  uint32_t seq, uint32_t encrypt_flag);
#endif

#endif
