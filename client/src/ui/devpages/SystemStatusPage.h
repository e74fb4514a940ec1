#pragma once
// The status page of a camera (template 324): the device's status lines from
// "sysctrl -act list", read on the first show and again on "刷新" (1003);
// its texts from the language section 324. UI thread.
#include "DevicePageBase.h"

class QPlainTextEdit;

class SystemStatusPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 324;
  SystemStatusPage();

  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;
  // "刷新": asks again.
  void OnRefresh();

 private:
  QPlainTextEdit* mStatus;  // 1101
};
