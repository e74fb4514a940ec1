// LAN search replies as they arrive from devices: the first byte picks the
// handler (advanced or one-shot, v1 or v2, and the one-shot's type filter),
// the rest is the datagram.
#include <stddef.h>
#include <stdint.h>

#include "vumo_localsearch.h"

namespace {
void Drop(int, const searchdevice_info*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 + 2048) return 0;
  vumooqtlocalsearchadv_setcallback(&Drop);
  const uint8_t* d = data + 1;
  const int len = static_cast<int>(size - 1);
  const uint32_t type = (data[0] >> 2) & 1 ? 100 : 0;
  switch (data[0] & 3) {
    case 0:
      vumooqtlocalsearchadv_handle_v1(d, len, 0xC0A80114, 54102);
      break;
    case 1:
      vumooqtlocalsearchadv_handle_v2(d, len, 0xC0A80114, 54102);
      break;
    default: {
      // Twice, so that the second copy meets the first in the list.
      vumooqtlocalsearch_result* list = nullptr;
      for (int i = 0; i < 2; ++i) {
        if ((data[0] & 3) == 2)
          vumooqtlocalsearch_handle_v1(type, &list, d, len, 0xC0A80114, 54102);
        else
          vumooqtlocalsearch_handle_v2(type, &list, d, len, 0xC0A80114, 54102);
      }
      vumooqtlocalsearch_result_free(list);
      break;
    }
  }
  return 0;
}
