// A 3.0 camera's reply handed to the 3.0 command set under a command code,
// or to the alarm-input and encoder readers for one input or stream; blocks
// without "#", huge counts and cut texts must stay inside their records.
// The first byte picks the reader (codes -1 to 103, then the six alarm
// inputs, then the three streams), the rest is the reply: one parse per
// input, so the fuzzer's time goes to the reader rather than to set-up.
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

constexpr int kCodes = 105, kInputs = 6, kStreams = 3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int pick = data[0] % (kCodes + kInputs + kStreams);
  const CKxString reply(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  Probe s;
  if (pick < kCodes) {
    s.Pend(pick - 1);
  } else if (pick < kCodes + kInputs) {
    s.ListAlarmAction("", pick - kCodes - 1);
  } else {
    static const char* const kNames[kStreams] = {"stream1", "stream2", "main"};
    s.ListEncoder(kNames[pick - kCodes - kInputs]);
  }
  s.ParseReply(reply);
  return 0;
}
