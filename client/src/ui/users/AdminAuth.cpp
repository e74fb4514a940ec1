#include "AdminAuth.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "CmdUI.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "UserMan.h"

CAdminAuth::CAdminAuth(QWidget* parent, CLangMan& lang, UserMan& users)
    : QDialog(parent), mLang(lang), mUsers(users), mPassword(new QLineEdit(this)) {
  SetCommandId(mPassword, 1101);
  mPassword->setEchoMode(QLineEdit::Password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SetCommandId(buttons->button(QDialogButtonBox::Ok), 1);
  SetCommandId(buttons->button(QDialogButtonBox::Cancel), 2);
  auto* label = new QLabel(this);
  SetCommandId(label, 1170);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(mPassword);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAdminAuth::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  mLang.TranslateWindow(this, 1085u);
}

void CAdminAuth::OnOK() {
  if (mUsers.Login(kAdminUser, mPassword->text().toStdString(), false) != 0) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(229)));
    return;
  }
  accept();
}
