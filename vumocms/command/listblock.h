#pragma once
// Output lists: one heap block, an int `total`, an int `count` (the entries
// stored), then the entries. The block is the caller's after a successful
// command and goes back only through the command's release function.
#include <cJSON.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace vumocms {

struct ListHeader {
  int32_t total;
  int32_t count;
};
static_assert(sizeof(ListHeader) == 8);

// A zeroed block of `size` bytes (never smaller than the header); null when
// memory runs out.
void* AllocListBlock(size_t size);
// How many entries of entrySize fit behind headerSize bytes in the block.
int ListRoom(size_t blockSize, size_t headerSize, size_t entrySize);
// A count sent by the server, clamped to 0..elements (the elements the reply
// really holds); anything not a number gives 0.
int ClampCount(const cJSON* count, int elements);

// Frees the block when the caller's pointer is not null, whatever its count,
// and nulls the pointer. Always 0; a second call does nothing.
int ReleaseListBlock(void** list);
template <class T>
int ReleaseList(T** list) {
  if (list == nullptr) return 0;
  void* block = *list;
  const int r = ReleaseListBlock(&block);
  *list = nullptr;
  return r;
}

// What a list walk does with one element.
enum class WalkStep { kStore, kSkip, kStop };

// Walks the elements of `array` in order, offering each to fill(element,
// index of the next entry) until `room` entries are stored or fill stops the
// walk. Returns the entries stored.
template <class Fill>
int WalkArray(const cJSON* array, int room, Fill fill) {
  int stored = 0;
  if (!cJSON_IsArray(array)) return 0;
  for (const cJSON* e = array->child; e != nullptr && stored < room; e = e->next) {
    const WalkStep step = fill(e, stored);
    if (step == WalkStep::kStop) break;
    if (step == WalkStep::kStore) ++stored;
  }
  return stored;
}

}  // namespace vumocms
