/*
 * Shows a camera's wired network settings. The constructor builds the boxes and InitPage
 * translates their labels; QueryConfig then sends the list command, whose reply OnCmdReply spreads
 * over the check box and the boxes. Nothing here sends a changed value back to the camera.
 */
#include "CableNetPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "ethcfg";
}  // namespace

CableNetPage::CableNetPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mDhcp = Named(new QCheckBox(QStringLiteral("自动获取IP(DHCP)")), 1127);
  grid->addWidget(mDhcp, 0, 0, 1, 2);
  mIp = devpage::IpEdit(1103);
  mMask = devpage::IpEdit(1104);
  mGateway = devpage::IpEdit(1105);
  mDns = devpage::IpEdit(1102);
  mMac = devpage::Edit(1101, true);
  struct Row {
    int labelId;
    const char* label;
    QLineEdit* edit;
  };
  const Row rows[] = {{3008, "IP地址", mIp},
                      {3009, "子网掩码", mMask},
                      {3010, "默认网关", mGateway},
                      {3013, "DNS服务器", mDns},
                      {3011, "MAC地址", mMac}};
  // Row 0 holds the check box, so the five boxes take rows 1 to 5 and row ends at 6, the empty row
  // that stretches.
  int row = 1;
  for (const Row& r : rows) {
    grid->addWidget(devpage::Label(r.labelId, r.label), row, 0);
    grid->addWidget(r.edit, row++, 1);
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
}

int CableNetPage::InitPage() {
  TranslatePage();
  return 0;
}

void CableNetPage::QueryConfig() { SendCmd("ethcfg -act list"); }

void CableNetPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  // Replies that ListReply turns down leave the shown values untouched; p is read only after it
  // returns true.
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  mDhcp->setChecked(p.GetBool("ethdhcp", false));
  devpage::SetIp(mIp, devpage::FromDevice(p.GetString("ethip", "").c_str()));
  devpage::SetIp(mMask, devpage::FromDevice(p.GetString("ethmask", "").c_str()));
  devpage::SetIp(mGateway, devpage::FromDevice(p.GetString("ethgw", "").c_str()));
  devpage::SetIp(mDns, devpage::FromDevice(p.GetString("dns", "").c_str()));
  mMac->setText(devpage::FromDevice(p.GetString("ethmac", "").c_str()));
}
