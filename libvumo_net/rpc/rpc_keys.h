#ifndef VUMO_RPC_KEYS_H
#define VUMO_RPC_KEYS_H
// The encrypting half of the body cipher, used by the header encoders.
#include <stdint.h>

#include "vumo_rpc.h"

namespace vumo_rpc {

// Pads body (length in/out, capacity bytes of room) in place and enciphers it
// into out under the key of key_text (its MD5 hex). false when the padded body
// would not fit capacity or out_cap, or no cipher context could be made.
bool EncryptBody(const uint8_t* key_material, int key_len, uint8_t* body, int32_t* length,
                 int capacity, uint8_t* out, int out_cap, uint32_t* out_len);

// The key material of a v1 or v2 header (false for a null method).
bool V1KeyMaterial(const char* method, uint32_t trans_id, char (&key)[VUMO_RPC_V1_KEY_SIZE]);

}  // namespace vumo_rpc

#endif
