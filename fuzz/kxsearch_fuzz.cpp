// What a camera or NVR answers a LAN search. The first byte picks the parser
// (even: camera, odd: NVR); the rest is the datagram, at most 5,119 bytes and
// NUL-terminated as the receive threads hand it on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "vyrsearch.h"

namespace {

int64_t g_sum = 0;

template <typename Record>
void Touch(const Record& r) {
  // Every text field must end inside its array.
  const char* p = reinterpret_cast<const char*>(&r);
  for (size_t i = 0; i < sizeof r; ++i) g_sum += p[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t n = size - 1 < 5119 ? size - 1 : 5119;
  std::string text(reinterpret_cast<const char*>(data + 1), n);
  if (data[0] % 2 == 0) {
    KX_SEARCH_RESULT r;
    if (kxnet::ParseCameraAnswer(text.c_str(), &r)) {
      Touch(r);
      for (const auto& m : r.modes) g_sum += static_cast<int64_t>(strlen(m));
      g_sum += static_cast<int64_t>(strlen(r.deviceId) + strlen(r.verServer) + strlen(r.wifiMac));
    }
  } else {
    NVR_SEARCH_RESULT r;
    if (kxnet::ParseNvrAnswer(text.c_str(), &r)) {
      Touch(r);
      for (const auto& m : r.ip0Items) g_sum += static_cast<int64_t>(strlen(m));
      g_sum += static_cast<int64_t>(strlen(r.nvrId) + strlen(r.ip1));
    }
  }
  return 0;
}
