#pragma once
// The ports page of a camera (template 319): its RTSP and HTTP ports from
// "portcfg -act list", read once on the first show. "保存" sends nothing.
// UI thread.
#include "DevicePageBase.h"

class QLineEdit;

class NetPortPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 319;
  NetPortPage();

  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  QLineEdit* mRtsp;  // 1102
  QLineEdit* mWeb;   // 1103
};
