#pragma once
// Mail user (edit 1051) and mail password (edit 1057, masked). OK copies both
// edits into the strings (empty allowed); Cancel leaves them as given. The
// caller copies them back into the settings after OK. UI thread.
#include <QDialog>
#include <string>

class CLangMan;
class QLineEdit;

class CMiniEmailDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 1044;

  // lang is borrowed for the dialog's life.
  CMiniEmailDlg(QWidget* parent, CLangMan& lang, std::string user, std::string password);

  void accept() override;

  std::string mMailUser;
  std::string mMailPassword;

 private:
  QLineEdit* mUser;
  QLineEdit* mPassword;
};
