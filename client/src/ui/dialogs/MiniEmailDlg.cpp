/*
 * Asks for a mail user and password and hands them back through two public strings. The
 * constructor fills the edits from those strings, and accept() copies the edits back.
 */
#include "MiniEmailDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CmdUI.h"
#include "LangMan.h"

CMiniEmailDlg::CMiniEmailDlg(QWidget* parent, CLangMan& lang, std::string user, std::string password)
    : QDialog(parent), mMailUser(std::move(user)), mMailPassword(std::move(password)) {
  setWindowTitle(QStringLiteral("Email Setting"));
  auto* grid = new QGridLayout(this);
  auto* userLabel = new QLabel(QStringLiteral("User"), this);
  SetCommandId(userLabel, 3006);
  // Reads the member, because the parameter has been moved from and its content can no longer be
  // relied on; the same holds for the password.
  mUser = new QLineEdit(QString::fromStdString(mMailUser), this);
  SetCommandId(mUser, 1051);
  auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
  SetCommandId(passwordLabel, 3007);
  mPassword = new QLineEdit(QString::fromStdString(mMailPassword), this);
  // Masks the display only; text() still returns the password as typed.
  mPassword->setEchoMode(QLineEdit::Password);
  SetCommandId(mPassword, 1057);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetCommandId(ok, 1);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetCommandId(cancel, 2);
  grid->addWidget(userLabel, 0, 0);
  grid->addWidget(mUser, 0, 1, 1, 2);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(mPassword, 1, 1, 1, 2);
  grid->addWidget(ok, 2, 1);
  grid->addWidget(cancel, 2, 2);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  lang.TranslateWindow(this, kDialogId);
}

void CMiniEmailDlg::accept() {
  // Both strings are set before QDialog::accept() closes the dialog, so a caller resuming after it
  // finds the new values.
  mMailUser = mUser->text().toStdString();
  mMailPassword = mPassword->text().toStdString();
  QDialog::accept();
}
