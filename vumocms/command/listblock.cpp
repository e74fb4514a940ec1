/*
 * Allocates, sizes and releases the zeroed blocks that carry lists, and limits reported counts.
 */
#include "listblock.h"

#include <climits>

namespace vumocms {

void* AllocListBlock(size_t size) { return std::calloc(1, size < sizeof(ListHeader) ? sizeof(ListHeader) : size); }

int ListRoom(size_t blockSize, size_t headerSize, size_t entrySize) {
  if (entrySize == 0 || blockSize <= headerSize) return 0;
  const size_t room = (blockSize - headerSize) / entrySize;
  return room > INT_MAX ? INT_MAX : static_cast<int>(room);
}

// Comparing as double before the cast avoids an out-of-range conversion; NaN fails v > 0 and gives
// 0.
int ClampCount(const cJSON* count, int elements) {
  if (!cJSON_IsNumber(count) || elements <= 0) return 0;
  const double v = count->valuedouble;
  if (!(v > 0)) return 0;
  return v >= elements ? elements : static_cast<int>(v);
}

int ReleaseListBlock(void** list) {
  if (list == nullptr) return 0;
  // Freeing null is harmless, so releasing twice through the same pointer works.
  std::free(*list);
  *list = nullptr;
  return 0;
}

}  // namespace vumocms
