#pragma once
// Pieces of the connection pool fakes that the data layer's tests install:
// a received unit as the pool hands it out, and the operations of a pool
// whose node has room, closes quietly and is never replaced.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "vumo_avdata.h"
#include "vumo_os.h"

namespace vumofake {

// Both blocks come from the library's allocator, which the data layer frees
// them with; one byte more than the unit, so that an empty one points at
// something.
inline vumo_pool_msg* PoolMsg(const std::vector<uint8_t>& bytes) {
  auto* m = static_cast<vumo_pool_msg*>(vumocalloc(1, sizeof(vumo_pool_msg)));
  m->length = uint32_t(bytes.size());
  m->data = static_cast<uint8_t*>(vumomalloc(bytes.size() + 1));
  if (!bytes.empty()) memcpy(m->data, bytes.data(), bytes.size());
  return m;
}

inline int RoomyCount(vumo_pool_node*) { return 1000; }
inline int QuietClose(vumo_pool_node*) { return 0; }
inline vumo_pool_node* NoReplace(vumo_pool_node*, int32_t* code) {
  *code = -1;
  return nullptr;
}
inline int IgnoreUser(vumo_pool_node*, void*) { return 0; }

}  // namespace vumofake
