// RPC frames as they arrive from a peer: the first byte picks v1 or v2, the
// rest is the frame; a decoded header's body goes through its decryption.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vumo_rpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + VUMO_RPC_FRAME_SIZE) return 0;
  static RpcFrame frame;
  memset(&frame, 0, sizeof frame);
  memcpy(frame.data, data + 1, size - 1);
  frame.length = static_cast<int32_t>(size - 1);
  if (data[0] & 1) {
    static rpcv2Header h;
    static RpcBodyV2 body;
    memset(&h, 0, sizeof h);
    if (vumo_rpc_RpcHeader_decode_v2(&h, &frame)) vumo_rpcBody_v2_decrypt(&h, &body);
  } else {
    static vumo_rpc_Header h;
    static RpcBody body;
    memset(&h, 0, sizeof h);
    if (vumo_rpc_RpcHeader_decode(&h, &frame)) vumo_rpcBody_v1_decrypt(&h, &body);
  }
  return 0;
}
