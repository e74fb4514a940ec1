// A WS-Discovery answer as the add-device dialog hands it to the ONVIF
// finder: any bytes, NUL-terminated, with the id of a current probe in front
// so the reply gets past the id check into the XML reader and the service
// address. The reader's path lookups run on the raw bytes too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "COnvifXml.h"
#include "DeviceFinderCB.h"
#include "OnvifFinder.h"

namespace {

class Sink : public DeviceFinderCB {
 public:
  void OnDeviceVersion(CStringEx, CStringEx, CStringEx, CStringEx, CStringEx) override {}
  void OnDeviceFound(CStringEx, CStringEx, CStringEx, CStringEx address, int port, CStringEx) override {
    sum += port + static_cast<int64_t>(address.GetLength());
  }
  int64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size < 65535 ? size : 65535);
  const std::string text = input.c_str();  // what a NUL-terminated datagram shows
  COnvifXml xml;
  xml.Parse(text.c_str());
  for (const char* path : {"Body.ProbeMatches.ProbeMatch.Types", "Body.ProbeMatches.ProbeMatch[1].XAddrs",
                           "Header.RelatesTo", "a[4294967296].b", "."}) {
    if (const char* v = xml.GetValue(path)) (void)*v;
  }
  static OnvifFinder finder;
  static Sink sink;
  finder.SetListener(&sink);
  finder.BuildProbe(0);
  finder.ParseProbeMatch(("<!--" + finder.ProbeId(0) + " onvif-->" + text).c_str());
  return 0;
}
