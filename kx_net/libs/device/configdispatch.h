#pragma once
// The camera's configuration ids: each id names one protocol operation and
// the layout of the caller's record (kx_net/kx_config.h). Get and Set run
// with the session lock held; they borrow the protocol and never keep the
// caller's buffer.
#include "qxpprotocol.h"

namespace kxnet {

class CConfigDispatch {
 public:
  static constexpr int kFailed = -1;
  static constexpr int kNullArgument = -3;
  static constexpr int kUnknownId = -100;

  // 0 and *length set, -1 when the operation failed (the buffer untouched),
  // -100 for an unknown id; the raw text ids and 0x20000029 return the
  // operation's own result and leave *length. Buffer and length non-null.
  static int Get(CQxpProtocol& protocol, unsigned id, void* buffer, int* length);
  // 0, -1, -100, or the operation's own result for the ids that pass it on.
  static int Set(CQxpProtocol& protocol, unsigned id, const void* buffer);

  // Bytes the caller's record of an id needs, or -1 for an unknown id.
  static int GetRecordSize(unsigned id);
  static int SetRecordSize(unsigned id);
};

}  // namespace kxnet
