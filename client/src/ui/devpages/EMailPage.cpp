/*
 * Shows a camera's mail settings. The constructor builds the boxes, InitPage translates the page,
 * and on the first show QueryConfig asks for the settings; OnCmdReply copies the four values into
 * the boxes. The boxes can be edited, yet a new list reply overwrites them.
 */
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
  struct Row {
    int labelId;
    const char* label;
    QLineEdit* edit;
  };
  const Row rows[] = {
      {3014, "SMTP服务器", mServer}, {3015, "用户名", mUser}, {3016, "密码", mPassword}, {3017, "收件人", mTo}};
  int row = 0;
  for (const Row& r : rows) {
    grid->addWidget(devpage::Label(r.labelId, r.label), row, 0);
    grid->addWidget(r.edit, row++, 1);
  }
  // The boxes took rows 0 to 3, so the button lands in row 4 and the empty row 5 stretches.
  grid->addWidget(Named(new QPushButton(QStringLiteral("保存")), 1110), row++, 0);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row, 1);
}

int EMailPage::InitPage() {
  TranslatePage();
  return 0;
}

void EMailPage::QueryConfig() { SendCmd("emailcfg -act list"); }

void EMailPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  // Without an accepted list reply the boxes keep their text.
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  mServer->setText(devpage::FromDevice(p.GetString("smtpserver", "").c_str()));
  mUser->setText(devpage::FromDevice(p.GetString("smtpuser", "").c_str()));
  mPassword->setText(devpage::FromDevice(p.GetString("smtppasswd", "").c_str()));
  mTo->setText(devpage::FromDevice(p.GetString("toaddr", "").c_str()));
}
