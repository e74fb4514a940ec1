/*
 * Shows the users read from the database beside the rights of the selected one and runs the add,
 * edit and delete commands. A selection change leads to ShowUserRights, which looks the name up
 * through mUserMan and hands the record to the rights list. The dialogs work through mUserMan as
 * well, while listing and deleting go to mDB directly. A row is tied to its user by its text
 * alone, so that text must stay the exact user name.
 */
#include "UserOptionPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "CmdUI.h"
#include "DBMan.h"
#include "EditUserDlg.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "RightsList.h"
#include "UserMan.h"

namespace {
constexpr int kColumnWidth = 280;
}

UserOptionPage::UserOptionPage(QWidget* parent, CLangMan& lang, UserMan& users, CDBMan& db)
    : QWidget(parent), mLang(lang), mUserMan(users), mDB(db), mUsers(new QTreeWidget(this)),
      mRights(new RightsList(this, lang)) {
  SetCommandId(mUsers, 1004);
  mUsers->setColumnCount(1);
  mUsers->setHeaderLabels({QString::fromStdString(mLang.GetString(4039))});
  mUsers->header()->setDefaultAlignment(Qt::AlignCenter);
  mUsers->setColumnWidth(0, kColumnWidth);
  mUsers->setRootIsDecorated(false);
  mUsers->setSelectionMode(QAbstractItemView::SingleSelection);
  mRights->setEnabled(false);  // shows only

  auto* add = new QPushButton(this);
  SetCommandId(add, 3002);
  auto* edit = new QPushButton(this);
  SetCommandId(edit, 1002);
  auto* remove = new QPushButton(this);
  SetCommandId(remove, 1003);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(edit);
  buttons->addWidget(remove);
  auto* lists = new QHBoxLayout;
  lists->addWidget(mUsers);
  lists->addWidget(mRights);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lists);
  layout->addLayout(buttons);

  connect(add, &QPushButton::clicked, this, &UserOptionPage::OnAdd);
  connect(edit, &QPushButton::clicked, this, &UserOptionPage::OnEdit);
  connect(remove, &QPushButton::clicked, this, &UserOptionPage::OnDelete);
  connect(mUsers, &QTreeWidget::itemSelectionChanged, this, &UserOptionPage::ShowUserRights);
  connect(mUsers, &QTreeWidget::itemDoubleClicked, this, [this] { OnEdit(); });

  // Comes after the buttons exist and have their ids, since they are created without captions.
  mLang.TranslateWindow(this, 368u);
  FillUserList();
}

std::string UserOptionPage::SelectedName() const {
  const auto selected = mUsers->selectedItems();
  return selected.isEmpty() ? std::string() : selected.front()->text(0).toStdString();
}

void UserOptionPage::FillUserList() {
  mUsers->clear();
  UserRows rows;
  mDB.ReadUsers(rows);
  for (const auto& row : rows) new QTreeWidgetItem(mUsers, {QString::fromStdString(row.user)});
  if (mUsers->topLevelItemCount() > 0) mUsers->topLevelItem(0)->setSelected(true);
  // With no users there is no row to select and so no selection signal; this call then clears the
  // marks of the user shown before.
  ShowUserRights();
}

void UserOptionPage::ShowUserRights() {
  std::string name = SelectedName();
  UserRow found;
  mUserMan.FindUser(name, found);
  mRights->ShowRights(name, found);
}

void UserOptionPage::SelectName(const std::string& name) {
  for (int i = 0; i < mUsers->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = mUsers->topLevelItem(i);
    // The comparison is exact, and a name without a row leaves nothing selected.
    item->setSelected(item->text(0).toStdString() == name);
  }
  ShowUserRights();
}

void UserOptionPage::OnAdd() {
  EditUserDlg dlg(this, mLang, mUserMan, "");
  if (dlg.exec() != QDialog::Accepted) return;
  // The new user has a row only after the list is read again. FillUserList selects the first row,
  // so SelectName has to follow it to move the selection to the new name.
  FillUserList();
  SelectName(dlg.Name());
}

void UserOptionPage::OnEdit() {
  std::string name = SelectedName();
  if (name.empty()) return;
  EditUserDlg dlg(this, mLang, mUserMan, name);
  // The rows are not read again here, so the selection stays and just the marks are refreshed.
  if (dlg.exec() == QDialog::Accepted) ShowUserRights();
}

void UserOptionPage::OnDelete() {
  std::string name = SelectedName();
  if (name.empty()) return;
  // Both refusals come before the question, so the operator is not asked to confirm a deletion
  // that cannot happen. When the current user is also kAdminUser, this test wins and string 113 is
  // shown.
  if (name == mUserMan.GetCurrentUserName()) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(113)));
    return;
  }
  if (name == kAdminUser) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(110)));
    return;
  }
  if (VyrMessageBox(this, QString::fromStdString(mLang.GetString(111)), QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes) {
    return;
  }
  mDB.DeleteUser(name);
  FillUserList();
}
