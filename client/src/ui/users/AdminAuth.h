#pragma once
// Asks for the administrator's password (dialog 1085, password edit 1101).
// Accepted only when "admin" logged in with it, which leaves "admin" the
// current user. The password is checked on the work pool while the dialog is
// served. UI thread.
#include <QDialog>

#include "PasswordWait.h"

class CLangMan;
class QLineEdit;
class UserMan;

class CAdminAuth : public QDialog {
 public:
  // lang and users are borrowed and must outlive the dialog.
  CAdminAuth(QWidget* parent, CLangMan& lang, UserMan& users);

  void OnOK();
  // True while the typed password is being checked.
  bool Checking() const { return mWait.Running(); }

 protected:
  void done(int result) override;

 private:
  CLangMan& mLang;
  UserMan& mUsers;
  QLineEdit* mPassword;
  QWidget* mOk;
  PasswordWait mWait;
};
