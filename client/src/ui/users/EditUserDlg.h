#pragma once
// Adds a user (empty name) or edits one (dialog 374: name 1051, password
// 1057, rights 1005). An existing user's password edit starts empty; left
// empty, the stored password stays. A new password is hashed on the work
// pool while the dialog is served. UI thread.
#include <QDialog>
#include <string>

#include "PasswordWait.h"

class CLangMan;
class QLineEdit;
class RightsList;
class UserMan;

class EditUserDlg : public QDialog {
 public:
  // lang and users are borrowed and must outlive the dialog.
  EditUserDlg(QWidget* parent, CLangMan& lang, UserMan& users, const std::string& name,
              const std::string& password = "");

  bool IsNewUser() const { return mNewUser; }
  // The user's name (after OK in new-user mode: the name added).
  const std::string& Name() const { return mName; }
  RightsList* Rights() const { return mRights; }
  void OnOK();
  // True while a new password is being hashed.
  bool Checking() const { return mWait.Running(); }

 protected:
  void done(int result) override;

 private:
  // The typed password's stored form, made on the work pool; false when the
  // dialog ended first.
  bool Hash(const std::string& password, std::string* stored);

  void InitControls();

  CLangMan& mLang;
  UserMan& mUsers;
  std::string mName;
  std::string mPasswordText;
  bool mNewUser;
  QLineEdit* mNameEdit;
  QLineEdit* mPasswordEdit;
  RightsList* mRights;
  QWidget* mOk = nullptr;
  PasswordWait mWait;
};
