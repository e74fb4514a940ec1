#pragma once
// The wired network page of a camera (template 318): DHCP, address, mask,
// gateway, DNS server and MAC address from "ethcfg -act list", read once on
// the first show; its texts from the language section 318. UI thread.
#include "DevicePageBase.h"

class QCheckBox;
class QLineEdit;

class CableNetPage : public DevicePageBase {
 public:
  static constexpr unsigned kTemplateId = 318;
  CableNetPage();

  int InitPage() override;
  void QueryConfig() override;
  void OnCmdReply(CStringEx command, CStringEx reply) override;

 private:
  // Labels: 3008 address, 3009 mask, 3010 gateway, 3013 DNS, 3011 MAC.
  QCheckBox* mDhcp;     // 1127
  QLineEdit* mMac;      // 1101, read-only
  QLineEdit* mDns;      // 1102, address box
  QLineEdit* mIp;       // 1103, address box
  QLineEdit* mMask;     // 1104, address box
  QLineEdit* mGateway;  // 1105, address box
};
