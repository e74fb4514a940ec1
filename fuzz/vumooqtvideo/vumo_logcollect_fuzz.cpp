// LogCollect answers as they arrive from devices.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vumo_logtail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  vumo_logcollect_answer answer;
  if (vumo_logcollect_parse(data, static_cast<int>(size), &answer)) {
    // Both texts must be terminated within their fields.
    if (strnlen(answer.identity, sizeof answer.identity) == sizeof answer.identity) __builtin_trap();
    if (strnlen(answer.listen_ip, sizeof answer.listen_ip) == sizeof answer.listen_ip) __builtin_trap();
  }
  return 0;
}
