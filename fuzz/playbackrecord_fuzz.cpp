// Device and cloud answers to the record searches through every reader of the
// playback device: card file names, channel information, device-service
// replies and their card lists.
#include <cstddef>
#include <cstdint>
#include <string>

#include "recordparsers.h"

using namespace playback;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  RecordTime start{};
  start.year = 2026;
  start.month = 7;
  start.day = 15;
  RecordTime end = start;
  ParseCardFileName(text.c_str(), start, end);
  std::string value;
  for (int channel : {1, 10, 64}) ParseChannelDeviceName(text.c_str(), channel, &value);
  std::string result;
  CheckServiceReply(text.c_str(), &result);
  if (ExtractValue(result.empty() ? text : result, "resultlist=", ";", &value)) ParseCloudCardList(value);
  ParseCloudCardList(text);
  return 0;
}
