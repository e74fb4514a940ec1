#pragma once
// The user page of the options sheet (page 368): users (list 1004), the
// selected user's rights (list 1005, shown only), add 3002, edit 1002 (and a
// double-click), delete 1003. UI thread.
#include <QWidget>
#include <string>

class CDBMan;
class CLangMan;
class QTreeWidget;
class QTreeWidgetItem;
class RightsList;
class UserMan;

class UserOptionPage : public QWidget {
 public:
  // lang, users and db are borrowed and must outlive the page.
  UserOptionPage(QWidget* parent, CLangMan& lang, UserMan& users, CDBMan& db);

  void FillUserList();
  void ShowUserRights();
  void OnAdd();
  void OnEdit();
  void OnDelete();
  std::string SelectedName() const;
  QTreeWidget* Users() const { return mUsers; }
  RightsList* Rights() const { return mRights; }

 private:
  void SelectName(const std::string& name);

  CLangMan& mLang;
  UserMan& mUserMan;
  CDBMan& mDB;
  QTreeWidget* mUsers;
  RightsList* mRights;
};
