/*
 * Edits the port, login and name of a stored NVR row, with type and address shown but locked. The
 * constructor takes the row, the first show copies it into the fields, and OnOK builds a changed
 * row, checks it and passes it to the tree's catalog. The dialog's own row is replaced only after
 * the checks pass.
 */
#include "EditNvrDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>

#include "DeviceTreeCtrl.h"
#include "DeviceAddress.h"
#include "DialogKit.h"
#include "MsgBox.h"

using devdlg::Named;

EditNvrDlg::EditNvrDlg(QWidget* parent, DeviceTreeCtrl* tree, const DeviceRow& row)
    : QDialog(parent), mTree(tree), mRow(row) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QStringLiteral("修改NVR"));
  mForm = devdlg::AddDeviceForm(
      this, {QStringLiteral("类型:"), QStringLiteral("地址:"), QStringLiteral("端口:"),
             QStringLiteral("账号:"), QStringLiteral("密码:"), QStringLiteral("名称(可选):")});
  connect(mForm.buttons, &QDialogButtonBox::accepted, this, &EditNvrDlg::OnOK);
  mForm.type->addItem(QStringLiteral("IPCamera"));
  mForm.type->addItem(QStringLiteral("NVR"));
}

void EditNvrDlg::showEvent(QShowEvent* e) {
  if (!mInitialized) InitDialogContent();
  QDialog::showEvent(e);
}

void EditNvrDlg::InitDialogContent() {
  mInitialized = true;
  // For display only: any type other than exactly "ipcam" shows as NVR, and OnOK leaves deviceType
  // as it was.
  mForm.type->setCurrentIndex(mRow.deviceType == "ipcam" ? 0 : 1);
  mForm.type->setEnabled(false);
  mForm.address->setEnabled(false);
  mForm.address->setText(QString::fromStdString(mRow.deviceAddress));
  mForm.port->setText(QString::number(mRow.devicePort));
  mForm.user->setText(QString::fromStdString(mRow.deviceUser));
  mForm.password->setText(QString::fromStdString(mRow.devicePassword));
  mForm.name->setText(QString::fromStdString(mRow.deviceName));
}

void EditNvrDlg::OnOK() {
  // Works on a copy, so a refused input leaves mRow intact, and the fields not on the form carry
  // over to the update.
  DeviceRow row = mRow;
  row.devicePort = mForm.port->text().trimmed().toInt();
  row.deviceUser = mForm.user->text().toStdString();
  row.devicePassword = mForm.password->text().toStdString();
  row.deviceName = mForm.name->text().toStdString();
  const QString address = mForm.address->text().trimmed();
  // The field is locked, so this catches a row that was loaded with a blank address.
  if (address.isEmpty()) {
    VyrMessageBox(this, QStringLiteral("请提供有效的设备地址，可以为IP,DDNS或P2P"));
    mForm.address->setFocus();
    return;
  }
  row.deviceAddress = address.toStdString();
  // Decides whether the port parsed above may stand: "8000" passes, while "0", "70000" and "80a"
  // are refused before anything is written.
  if (devdlg::ParsePort(mForm.port->text().trimmed().toStdString()) == 0) {
    VyrMessageBox(this, devdlg::Text(4088));
    mForm.port->setFocus();
    return;
  }
  // Without a tree or catalog nothing is stored, yet the dialog still closes as accepted.
  if (DeviceCatalog* catalog = mTree ? mTree->Catalog() : nullptr) catalog->UpdateDevice(row);
  mRow = row;
  QDialog::accept();
}
