#pragma once
// Asks for the administrator's password (dialog 1085, password edit 1101).
// Accepted only when "admin" logged in with it, which leaves "admin" the
// current user. UI thread.
#include <QDialog>

class CLangMan;
class QLineEdit;
class UserMan;

class CAdminAuth : public QDialog {
 public:
  // lang and users are borrowed and must outlive the dialog.
  CAdminAuth(QWidget* parent, CLangMan& lang, UserMan& users);

  void OnOK();

 private:
  CLangMan& mLang;
  UserMan& mUsers;
  QLineEdit* mPassword;
};
