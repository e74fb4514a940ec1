#pragma once
// CQxpCommand: what the camera text-command channel needs of a command
// object: its text, the taking of its reply, its code and the context handed
// back with an asynchronous reply. The defaults send nothing.
#include "kxstring.h"

namespace kxnet {

class CQxpCommand {
 public:
  virtual ~CQxpCommand() = default;
  virtual CKxString GetCommandText() { return CKxString(); }
  virtual void ParseReply(CKxString /*reply*/) {}
  virtual int GetCommandCode() { return -1; }
  virtual int GetContext() { return 0; }
};

// A command text for a trace: the values of its password options
// ("-passwd", "-password", "-smtppasswd", "-pppoepasswd", "-ddnspasswd",
// "-wifiweppass") and of any other secret become "***".
CKxString QxpMaskCommand(const CKxString& text);

}  // namespace kxnet
