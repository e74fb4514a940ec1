#pragma once
// The payload of a device operation that runs on the device's own thread: the
// object whose OnObjectMessage handles it and a check word that tells a real
// payload from a stray pointer. One subclass per operation adds its arguments
// and result fields.
#include <cstdint>

#include "StrivoExport.h"
#include "messagehandler.h"

class CObjBase;

class STRIVO_API ObjectMessageData : public MessageData {
 public:
  static constexpr uint32_t kCheckWord = 0x12345678u;

  explicit ObjectMessageData(CObjBase* handler = nullptr) : owner(handler), check(kCheckWord) {}
  ~ObjectMessageData() override;

  bool HasCheckWord() const { return check == kCheckWord; }

  CObjBase* owner;  // not owned
  uint32_t check;
};
