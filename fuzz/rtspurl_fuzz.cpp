// A stream URI as a camera's GetStreamUri answer gives it: any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RtspUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string uri(reinterpret_cast<const char*>(data), size);
  std::string user, password, host;
  int port = 0;
  if (ParseRtspUrl(uri.c_str(), &user, &password, &host, &port) == 1 && (port < 1 || port > 65535 || host.size() > 99))
    __builtin_trap();
  // The path is the URI's tail and never carries a blank or line break into
  // a request line.
  std::string path;
  if (RtspStreamPath(uri, &path) &&
      (path.size() > uri.size() || uri.compare(uri.size() - path.size(), path.size(), path) != 0 ||
       path.find_first_of(" \r\n") != std::string::npos))
    __builtin_trap();
  return 0;
}
