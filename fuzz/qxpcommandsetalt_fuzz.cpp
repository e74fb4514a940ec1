// A 3.0 camera's reply handed to the 3.0 command set under every command
// code, and to the alarm-input and encoder readers with the input and the
// stream its first byte picks; blocks without "#", huge counts and cut
// texts must stay inside their records.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qxpcommandsetalt.h"

using namespace kxnet;

namespace {
class Probe : public CQxpCommandSetAlt {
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
  }
  const int pick = size > 0 ? data[0] : 0;
  Probe input;
  input.ListAlarmAction("", pick % 6 - 1);
  input.ParseReply(reply);
  Probe encoder;
  static const char* const kStreams[] = {"stream1", "stream2", "main"};
  encoder.ListEncoder(kStreams[pick % 3]);
  encoder.ParseReply(reply);
  return 0;
}
