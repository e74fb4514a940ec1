// Message bodies from a peer: the first byte picks the message (255 and a
// second byte pick the messages from 255 on), the rest is its body. A decoded
// record is encoded again, as answers are built from them.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vumo_rpc.h"
#include "vumo_rpc_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 2 + VUMO_RPC_BODY_V2_SIZE) return 0;
  size_t pick = data[0], skip = 1;
  if (pick == 255) {
    if (size < 2) return 0;
    pick += data[1];
    skip = 2;
  }
  vumo_msg_id id = static_cast<vumo_msg_id>(pick % VUMO_MSG_COUNT);
  const vumo_msg_desc* d = vumo_msg_describe(id);
  // Exactly the record's size, so the sanitizer sees any write past it.
  std::vector<uint8_t> rec(d->record_size);
  const char* err = nullptr;
  if (!vumo_msg_decode(id, rec.data(), data + skip, size - skip, &err)) return 0;
  std::vector<uint8_t> out(d->max_encoded_size);
  size_t written = 0;
  vumo_msg_encode(id, rec.data(), out.data(), out.size(), &written, &err);
  return 0;
}
