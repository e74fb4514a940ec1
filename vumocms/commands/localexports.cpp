// Device helpers that decide locally and send nothing.
#include <cstring>
#include <string>

#include "envelope.h"
#include "terminal.h"
#include "textcopy.h"
#include "vumocms/devices.h"

namespace {

// Digests a text and classifies devices by searching their code texts for known numbers. Matching
// is by substring, so a number may stand anywhere in the text, and a null text matches nothing.
// Tests run in order and the first hit decides.
bool Has(const char* text, const char* part) { return text != nullptr && std::strstr(text, part) != nullptr; }

}  // namespace

using namespace vumocms;

extern "C" {

VUMOCMS_API int CVumoDealMd5PswdAndGetAppID(const char* text, VumoDigestAndAppId* out) {
  if (out == nullptr) return 0;
  // Null is digested as empty text.
  const char* t = text != nullptr ? text : "";
  Md5HexOfBuffer(t, std::strlen(t), out->digest);
  CopyTruncated(out->terminal_id, sizeof out->terminal_id, GetTerminalId());
  return 0;
}

VUMOCMS_API int CVumoGetDeviceSupportPtzType(const char* type_code, VumoPtzSupport* out) {
  if (out == nullptr) return 0;
  out->supported = 0;
  out->ptz_kind = 0;
  const char* kinds[] = {"4105", "4106", "4107", "4108"};
  for (int i = 0; i < 4; ++i) {
    if (Has(type_code, kinds[i])) {
      out->supported = 1;
      // Kinds count from 1, leaving 0 for no match: "4107" at index 2 gives 3.
      out->ptz_kind = i + 1;
      break;
    }
  }
  return 0;
}

VUMOCMS_API int CVumoGetDeviceType(const char* type_code, const char* product_code) {
  if (Has(type_code, "60000")) return 60000;
  if (!Has(type_code, "60001") && !Has(type_code, "60002")) return 99999;
  // Neighbouring codes share the lower one's result, so 4141 gives 4140.
  if (Has(product_code, "4140") || Has(product_code, "4141")) return 4140;
  if (Has(product_code, "4142") || Has(product_code, "4143")) return 4142;
  if (Has(product_code, "4144") || Has(product_code, "4145")) return 4144;
  return 99999;  // a cloud kind without a known product: treated as unknown
}

}  // extern "C"
