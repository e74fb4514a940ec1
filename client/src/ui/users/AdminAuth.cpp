/*
 * Builds a password prompt and closes it with acceptance only after a successful login. OnOK
 * starts the check, waits in a nested event loop and then finishes the login; done breaks that
 * wait when the dialog closes early.
 */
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
    : QDialog(parent), mLang(lang), mUsers(users), mPassword(new QLineEdit(this)), mWait(this) {
  SetCommandId(mPassword, 1101);
  mPassword->setEchoMode(QLineEdit::Password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  mOk = buttons->button(QDialogButtonBox::Ok);
  SetCommandId(mOk, 1);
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
  // The nested loop still delivers events, so a second OK during a check must not start another.
  if (mWait.Running()) return;
  std::shared_ptr<LoginCheck> check = mUsers.StartLogin(kAdminUser, mPassword->text().toStdString(), false);
  // False means the dialog has already ended, so the login is left unfinished and no message
  // appears.
  if (!mWait.Run(*check, mOk)) return;
  // A failed login leaves the dialog open for another try.
  if (mUsers.FinishLogin(*check) != 0) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(229)));
    return;
  }
  accept();
}

void CAdminAuth::done(int result) {
  mWait.Abandon();
  QDialog::done(result);
}
