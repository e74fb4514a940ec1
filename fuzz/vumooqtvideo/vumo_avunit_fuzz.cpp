// Data-channel units as a device sends them: each input is a list of units
// (a 2-byte little-endian length before each), every one decoded as an AV
// unit and as a data unit with the connection key and with per-frame keys.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vumo_avunit.h"
#include "vumo_os.h"

namespace {

bool g_perframe = false;

int Query(const void*, vumo_oqtconn_pub_t* out) {
  memset(out, 0, sizeof *out);
  strcpy(out->security_key, "security-key-of-the-fuzzed-device");
  out->frame_key_flag = g_perframe ? 1 : 0;
  out->key_period = 100;
  out->key_seed1 = 4242;
  return 0;
}

void Decode(vumo_unit_keys* keys, const uint8_t* unit, uint32_t length) {
  vumo_av_frame_rec av;
  if (vumovideo_decrypt_av_data(keys, unit, length, &av)) {
    if (av.length > 0) (void)av.data[av.length - 1];
    vumofree(av.data);
  }
  vumo_data_block_rec block;
  if (vumovideo_decrypt_vumo_data(keys, unit, length, &block)) {
    if (block.length > 0) (void)block.data[block.length - 1];
    vumofree(block.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t record[512];
  static vumo_unit_keys keys[2] = {};
  static bool ready = [] {
    for (int i = 0; i < 2; ++i) {
      g_perframe = i == 1;
      keys[i].device_record = record;
      keys[i].query = Query;
      vumovideomakekey(&keys[i]);
    }
    return true;
  }();
  (void)ready;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    // A heap copy of exactly the unit, so a read past it is caught.
    uint8_t* unit = static_cast<uint8_t*>(vumomalloc(n > 0 ? n : 1));
    memcpy(unit, data + at, n);
    for (int i = 0; i < 2; ++i) {
      g_perframe = i == 1;
      Decode(&keys[i], unit, uint32_t(n));
    }
    vumofree(unit);
    at += n;
  }
  return 0;
}
