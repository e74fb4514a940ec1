/*
 * Asks for a group name and, given a tree, has the tree add or rename the group. The group pointer
 * picks the mode: null adds, otherwise that item is renamed. The dialog closes only after the tree
 * returns 0, so the user can correct a refused name.
 */
#include "EditGroupDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidgetItem>

#include "DeviceTreeCtrl.h"
#include "DialogKit.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "livehost.h"

using devdlg::Named;
using devdlg::Text;

EditGroupDlg::EditGroupDlg(QWidget* parent, DeviceTreeCtrl* tree, QTreeWidgetItem* group)
    : QDialog(parent), mTree(tree), mGroup(group) {
  setObjectName(QString::number(kDialogId));
  auto* form = new QFormLayout(this);
  mEdit = Named(new QLineEdit(this), 1010);
  form->addRow(Named(new QLabel(QStringLiteral("Name"), this), 1011), mEdit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Named(buttons->button(QDialogButtonBox::Ok), 1);
  Named(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &EditGroupDlg::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

void EditGroupDlg::showEvent(QShowEvent* e) {
  // Title and name are set on the first show only, so showing the dialog again keeps the typed
  // text.
  if (!mInitialized) InitDialogContent();
  QDialog::showEvent(e);
}

void EditGroupDlg::InitDialogContent() {
  mInitialized = true;
  LiveLang().TranslateWindow(this, "312");
  if (mGroup) {
    setWindowTitle(Text(4028));
    mEdit->setText(mGroup->text(0));
  } else {
    setWindowTitle(Text(4027));
    mEdit->setText(Text(4013));
  }
}

void EditGroupDlg::OnOK() {
  // Trimmed first, so a name of spaces alone counts as blank.
  const QString name = mEdit->text().trimmed();
  if (name.isEmpty()) {
    VyrMessageBox(this, Text(4052));
    return;
  }
  // Set before the tree is asked, because without a tree this is the only result the caller gets.
  mName = name.toStdString();
  if (mTree) {
    const int rc = mGroup ? mTree->RenameGroup(mGroup, mName) : mTree->AddGroup(mName, true);
    if (rc != 0) return;  // a refused duplicate: no message
  }
  // The base version is needed, as this class's accept() leads back to OnOK.
  QDialog::accept();
}
