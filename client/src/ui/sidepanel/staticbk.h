#pragma once
// StaticBK: a skinned background static that forwards the commands of the
// controls placed on it to its message receiver (SetMsgReceiver), with the
// sender's id, the notification code and the child's handle. Without a live
// receiver it traces "invalid m_hWndMsgReceiver = 0x%x" instead. UI thread.
#include "tessel/staticex.h"

class StaticBK : public CStaticEx {
 public:
  StaticBK() = default;

  // The code forwarded for a command id, or -1 when the static does not
  // forward that id.
  static int ForwardedCode(uint16_t id);

 protected:
  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 private:
  bool OnChildCommand(uint16_t id, uint16_t code);
};
