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
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"IP地址", mIp}, {"子网掩码", mMask}, {"默认网关", mGateway}, {"DNS服务器", mDns}, {"MAC地址", mMac}};
  int row = 1;
  for (const auto& [label, edit] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    grid->addWidget(edit, row++, 1);
  }
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
}

void CableNetPage::QueryConfig() { SendCmd("ethcfg -act list"); }

void CableNetPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  mDhcp->setChecked(p.GetBool("ethdhcp", false));
  devpage::SetIp(mIp, devpage::FromDevice(p.GetString("ethip", "").c_str()));
  devpage::SetIp(mMask, devpage::FromDevice(p.GetString("ethmask", "").c_str()));
  devpage::SetIp(mGateway, devpage::FromDevice(p.GetString("ethgw", "").c_str()));
  devpage::SetIp(mDns, devpage::FromDevice(p.GetString("dns", "").c_str()));
  mMac->setText(devpage::FromDevice(p.GetString("ethmac", "").c_str()));
}
