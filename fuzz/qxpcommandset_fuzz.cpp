// A camera's reply handed to the 2.0 command set under a command code, as
// ParseReply sees it after any builder; nothing may be written past a record
// and the generic results keep at most the reply. The first byte picks the
// code (-1 to 103), the rest is the reply: one parse per input, so the
// fuzzer's time goes to the reader rather than to setting up every code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qxpcommandset.h"

using namespace kxnet;

namespace {
class Probe : public CQxpCommandSet {
 public:
  void Pend(int code) { Set(code, "probe -act list"); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int code = data[0] % 105 - 1;
  const CKxString reply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  Probe s;
  s.Pend(code);
  s.ParseReply(reply);
  s.IsSuccess(reply);
  if (code == 2) {
    int32_t out[5];
    s.ParseAudioReply(2, reply, out);
  }
  return 0;
}
