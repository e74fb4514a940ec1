// A camera's reply handed to the 2.0 command set under every command code,
// as ParseReply sees it after any builder; nothing may be written past a
// record and the generic results keep at most the reply.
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
  const CKxString reply(std::string(reinterpret_cast<const char*>(data), size));
  for (int code = -1; code <= 103; ++code) {
    Probe s;
    s.Pend(code);
    s.ParseReply(reply);
    s.IsSuccess(reply);
    if (code == 2) {
      int32_t out[5];
      s.ParseAudioReply(2, reply, out);
    }
  }
  return 0;
}
