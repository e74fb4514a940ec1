// Camera answers to a device's feature queries and changes, and to its text
// and ajax commands. The first byte picks the receiver; the rest is the
// request and the camera's answer, split at the first NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cameradeviceimpl.h"
#include "devicefunction.h"
#include "devicefunctionset.h"
#include "textprotocol.h"

namespace {

class Device : public CameraDeviceImpl {
 public:
  void FireEvent(CStringEx) override {}
  int SetVideoWindow_Impl(long) override { return 0; }
  bool UseCloudRecords() override { return false; }
};

class Sink : public IFireEvent {
 public:
  void FireEvent(CStringEx) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sink sink;
  static CDeviceFunctionSet* functions = [] {
    auto* set = new CDeviceFunctionSet;
    set->Create(nullptr, &sink, nullptr);  // no sender: answers are only read
    return set;
  }();
  static Device* device = new Device;
  if (size == 0) return 0;
  const uint8_t pick = data[0] % 14;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const std::string request = nul == std::string::npos ? std::string() : rest.substr(0, nul);
  const std::string ack = nul == std::string::npos ? rest : rest.substr(nul + 1);
  if (pick < 12) {
    CDeviceFunction* f = functions->GetAt(pick / 2);
    if (pick % 2 == 0) {
      (void)f->OnGetRequestAck(f, CStringEx(request.c_str()), CStringEx(ack.c_str()));
    } else {
      (void)f->OnSetRequestAck(f, CStringEx(request.c_str()), CStringEx(ack.c_str()));
    }
  } else if (pick == 12) {
    static_cast<IQivCmdListener*>(device)->OnQivCmdAck(request.c_str(), ack.c_str());
  } else {
    CTextProtocol req(request.c_str(), '=');
    CTextProtocol reply(ack.c_str(), '=');
    static_cast<IAjaxListener*>(device)->OnAjaxAck(&req, &reply);
  }
  return 0;
}
