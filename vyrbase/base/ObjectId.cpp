/*
 * Counts up atomically across threads and skips 0 on wrap-around.
 */
#include "ObjectId.h"

#include <atomic>

namespace vyrbase {

uint32_t NextObjectId() {
  static std::atomic<uint32_t> next{0};
  uint32_t id = 0;
  while (id == 0) id = ++next;
  return id;
}

}  // namespace vyrbase
