// HTTP DNS answers as they arrive from the service (at most 1024 bytes).
#include <stddef.h>
#include <stdint.h>

#include "vumo_srvip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  uint32_t ip = 0;
  vumosrvip_parse_httpdns(reinterpret_cast<const char*>(data), size, &ip);
  return 0;
}
