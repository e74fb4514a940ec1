/*
 * Builds the user form and writes the result through UserMan, with one dialog serving both adding
 * and editing. The constructor fixes the mode from the name, and InitControls fills the fields to
 * match. OnOK validates, has Hash turn the password into its stored form, then adds or updates the
 * user, and accepts only when that succeeded. Hash runs a nested event loop, which done breaks off
 * if the dialog closes meanwhile.
 */
#include "EditUserDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "CmdUI.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "PasswordTask.h"
#include "RightsList.h"
#include "UserMan.h"

namespace {

// Strips spaces and tabs at both ends only; a text of nothing else gives "", which OnOK rejects as
// a name. For " bob" followed by a tab, b is 1 and e is 3, so three characters are kept.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

EditUserDlg::EditUserDlg(QWidget* parent, CLangMan& lang, UserMan& users, const std::string& name,
                         const std::string& password)
    : QDialog(parent),
      mLang(lang),
      mUsers(users),
      mName(name),
      mPasswordText(password),
      mNewUser(name.empty()),
      mNameEdit(new QLineEdit(this)),
      mPasswordEdit(new QLineEdit(this)),
      mRights(new RightsList(this, lang)),
      mWait(this) {
  SetCommandId(mNameEdit, 1051);
  SetCommandId(mPasswordEdit, 1057);
  mPasswordEdit->setEchoMode(QLineEdit::Password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  mOk = buttons->button(QDialogButtonBox::Ok);
  SetCommandId(mOk, 1);
  SetCommandId(buttons->button(QDialogButtonBox::Cancel), 2);
  auto* nameLabel = new QLabel(this);
  SetCommandId(nameLabel, 3001);
  auto* passwordLabel = new QLabel(this);
  SetCommandId(passwordLabel, 1170);
  auto* form = new QFormLayout;
  form->addRow(nameLabel, mNameEdit);
  form->addRow(passwordLabel, mPasswordEdit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(mRights);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &EditUserDlg::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  InitControls();
}

void EditUserDlg::InitControls() {
  mLang.TranslateWindow(this, 374u);
  mNameEdit->setText(QString::fromStdString(mName));
  // Stored passwords are hashes: an existing user's edit starts empty.
  mPasswordEdit->setText(mNewUser ? QString::fromStdString(mPasswordText) : QString());
  if (!mNewUser) {
    setWindowTitle(QString::fromStdString(mLang.GetString(114)));
    mNameEdit->setReadOnly(true);
  }
  // The administrator's rights cannot be changed here; for a new user mName is still empty, so the
  // list stays enabled.
  mRights->setEnabled(mName != kAdminUser);
  UserRow found;
  mUsers.FindUser(mName, found);
  mRights->ShowRights(mName, found);
  if (mNewUser) mNameEdit->setFocus();
}

void EditUserDlg::OnOK() {
  if (mWait.Running()) return;
  std::string name = mNameEdit->text().toStdString();
  const std::string password = mPasswordEdit->text().toStdString();
  // All three inputs are copied before the wait, so edits made while hashing runs do not reach the
  // stored user.
  const std::string rights = mRights->CollectCheckedRights();
  if (mNewUser) {
    name = Trim(name);
    if (name.empty()) {
      mNameEdit->setFocus();
      VyrMessageBox(this, QString::fromStdString(mLang.GetString(101)));
      return;
    }
    if (mUsers.IsUserExist(name)) {
      VyrMessageBox(this, QString::fromStdString(mLang.GetString(102) + ":" + name));
      return;
    }
    std::string stored;
    // The dialog has ended, so nothing is added and no message is shown.
    if (!Hash(password, &stored)) return;
    if (stored.empty() || mUsers.AddUserStored(name, stored, rights) != 0) {
      VyrMessageBox(this, QString::fromStdString(mLang.GetString(112)));
      return;
    }
    // Set only after the add succeeded, so Name() never reports a user that was refused.
    mName = name;
    accept();
    return;
  }
  // Left empty, the stored password stays.
  std::string stored;
  if (!password.empty()) {
    if (!Hash(password, &stored)) return;
    if (stored.empty()) {
      VyrMessageBox(this, QString::fromStdString(mLang.GetString(112)));
      return;
    }
  }
  if (mUsers.UpdateUserStored(mName, stored, rights) != 0) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(112)));
    return;
  }
  accept();
}

// True only says the wait finished: an empty result still means failure, which both callers test
// for. On false, stored is left untouched.
bool EditUserDlg::Hash(const std::string& password, std::string* stored) {
  std::shared_ptr<PasswordHashTask> task = PasswordHashTask::Start(password);
  if (!mWait.Run(*task, mOk)) return false;
  *stored = task->stored();
  return true;
}

void EditUserDlg::done(int result) {
  // Must come before the dialog closes: it makes the pending Run return false, so OnOK leaves
  // without writing to UserMan. When accept leads here no wait is running and it does nothing.
  mWait.Abandon();
  QDialog::done(result);
}
