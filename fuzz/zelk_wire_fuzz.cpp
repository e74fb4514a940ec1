// Arbitrary bytes from a cloud endpoint, cut into the wire messages and their
// payloads decoded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zelk_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zelk::wire::MessageReader reader;
  // Two feeds, so that messages cut across reads are covered too.
  size_t half = size / 2;
  reader.Feed(data, half);
  zelk::wire::Message m;
  bool fedRest = false;
  for (;;) {
    auto r = reader.Next(&m);
    if (r == zelk::wire::MessageReader::Result::kError) break;
    if (r == zelk::wire::MessageReader::Result::kNeedMore) {
      if (fedRest) break;
      reader.Feed(data + half, size - half);
      fedRest = true;
      continue;
    }
    zelk::wire::FrameHeader h;
    std::string_view payload;
    zelk::wire::DecodeFrame(m.payload, &h, &payload);
    uint32_t type = 0;
    std::string text;
    zelk::wire::DecodeEvent(m.payload, &type, &text);
    uint32_t format[4];
    zelk::wire::DecodeTalkFormat(m.payload, format);
    zelk::wire::DecodeTalkData(m.payload, &type, &payload);
    std::string bytes;
    zelk::wire::HexDecode(m.payload, &bytes);
  }
  return 0;
}
