#pragma once
// The e-mail page of a camera (template 327): SMTP server, user, password and
// recipient from "emailcfg -act list", read once on the first show. "保存"
// sends nothing. UI thread.
#include "DevicePageBase.h"

class QLineEdit;

class EMailPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 327;
  EMailPage();

  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  QLineEdit* mServer;    // 1101
  QLineEdit* mUser;      // 1051
  QLineEdit* mPassword;  // 1057, masked
  QLineEdit* mTo;        // 1104
};
