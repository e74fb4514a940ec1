// The QR encoder on arbitrary texts (a camera reports the text it shows):
// no read or write past its tables, and a symbol whose size fits its version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "qrencoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // cut at the first NUL
  auto encoder = std::make_unique<CQREncoder>();
  if (!encoder->Encode(text.c_str())) return 0;
  const int version = encoder->GetVersion();
  if (version < 1 || version > 40 || encoder->GetSymbolSize() != 4 * version + 17) abort();
  if (encoder->GetMaskPattern() < 0 || encoder->GetMaskPattern() > 7) abort();
  int length = 0;
  for (int i = 0; i < encoder->GetSegmentCount(); ++i) length += encoder->GetSegment(i).length;
  if (length != static_cast<int>(std::char_traits<char>::length(text.c_str()))) abort();
  return 0;
}
