// Arbitrary text as the head of an RTSP message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rtsptool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CRtspTool tool(text.c_str());
  CRtspTool::IsResponse(text.c_str());
  return tool.GetCSeq() == -1 ? 1 : 0;
}
