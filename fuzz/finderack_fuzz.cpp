// A LAN search answer as the finders' owner hands it over: any bytes of a
// datagram, NUL-terminated, through the camera and the NVR answer parsers
// with listeners that read every field they are given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DeviceFinderCB.h"
#include "QivIPCamFinder.h"
#include "QivNvrFinder.h"

namespace {

class Sink : public DeviceFinderCB {
 public:
  void OnDeviceVersion(CStringEx name, CStringEx address, CStringEx id, CStringEx server, CStringEx update) override {
    for (const CStringEx* s : {&name, &address, &id, &server, &update}) Read(*s);
  }
  void OnDeviceFound(CStringEx protocol, CStringEx type, CStringEx name, CStringEx address, int port,
                     CStringEx id) override {
    for (const CStringEx* s : {&protocol, &type, &name, &address, &id}) Read(*s);
    sum += port;
  }
  int64_t sum = 0;

 private:
  void Read(const CStringEx& s) {
    for (int i = 0; i < s.GetLength(); ++i) sum += static_cast<unsigned char>(s[i]);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What a NUL-terminated datagram of at most 64 KiB shows.
  const std::string text = std::string(reinterpret_cast<const char*>(data), size < 65535 ? size : 65535).c_str();
  static Sink sink;
  static QivIPCamFinder cameras;
  static QivNvrFinder nvrs;
  cameras.SetFoundListener(&sink);
  cameras.SetVersionListener(&sink);
  nvrs.SetFoundListener(&sink);
  cameras.ParseAck(text.c_str());
  nvrs.ParseAck(text.c_str());
  return 0;
}
