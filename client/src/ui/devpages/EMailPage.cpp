#include "EMailPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "emailcfg";
}  // namespace

EMailPage::EMailPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mServer = devpage::Edit(1101, false);
  mUser = devpage::Edit(1051, false);
  mPassword = devpage::Edit(1057, false);
  mPassword->setEchoMode(QLineEdit::Password);
  mTo = devpage::Edit(1104, false);
  const std::pair<const char*, QLineEdit*> rows[] = {
      {"SMTP服务器", mServer}, {"用户名", mUser}, {"密码", mPassword}, {"收件人", mTo}};
  int row = 0;
  for (const auto& [label, edit] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(label)), row, 0);
    grid->addWidget(edit, row++, 1);
  }
  grid->addWidget(Named(new QPushButton(QStringLiteral("保存")), 1110), row++, 0);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
}

void EMailPage::QueryConfig() { SendCmd("emailcfg -act list"); }

void EMailPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  mServer->setText(devpage::FromDevice(p.GetString("smtpserver", "").c_str()));
  mUser->setText(devpage::FromDevice(p.GetString("smtpuser", "").c_str()));
  mPassword->setText(devpage::FromDevice(p.GetString("smtppasswd", "").c_str()));
  mTo->setText(devpage::FromDevice(p.GetString("toaddr", "").c_str()));
}
