#include "EditNvrDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>

#include "DeviceTreeCtrl.h"
#include "DialogKit.h"
#include "MsgBox.h"

using devdlg::Named;

EditNvrDlg::EditNvrDlg(QWidget* parent, DeviceTreeCtrl* tree, const DeviceRow& row)
    : QDialog(parent), mTree(tree), mRow(row) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QStringLiteral("修改NVR"));
  const devdlg::DeviceForm f = devdlg::AddDeviceForm(
      this, {QStringLiteral("类型:"), QStringLiteral("地址:"), QStringLiteral("端口:"),
             QStringLiteral("账号:"), QStringLiteral("密码:"), QStringLiteral("名称(可选):")});
  mType = f.type;
  mAddress = f.address;
  mPort = f.port;
  mUser = f.user;
  mPassword = f.password;
  mName = f.name;
  connect(f.buttons, &QDialogButtonBox::accepted, this, &EditNvrDlg::OnOK);
  mType->addItem(QStringLiteral("IPCamera"));
  mType->addItem(QStringLiteral("NVR"));
}

void EditNvrDlg::showEvent(QShowEvent* e) {
  if (!mInitialized) InitDialogContent();
  QDialog::showEvent(e);
}

void EditNvrDlg::InitDialogContent() {
  mInitialized = true;
  mType->setCurrentIndex(mRow.deviceType == "ipcam" ? 0 : 1);
  mType->setEnabled(false);
  mAddress->setEnabled(false);
  mAddress->setText(QString::fromStdString(mRow.deviceAddress));
  mPort->setText(QString::number(mRow.devicePort));
  mUser->setText(QString::fromStdString(mRow.deviceUser));
  mPassword->setText(QString::fromStdString(mRow.devicePassword));
  mName->setText(QString::fromStdString(mRow.deviceName));
}

void EditNvrDlg::OnOK() {
  DeviceRow row = mRow;
  row.devicePort = mPort->text().trimmed().toInt();
  row.deviceUser = mUser->text().toStdString();
  row.devicePassword = mPassword->text().toStdString();
  row.deviceName = mName->text().toStdString();
  const QString address = mAddress->text().trimmed();
  if (address.isEmpty()) {
    VyrMessageBox(this, QStringLiteral("请提供有效的设备地址，可以为IP,DDNS或P2P"));
    mAddress->setFocus();
    return;
  }
  row.deviceAddress = address.toStdString();
  if (DeviceCatalog* catalog = mTree ? mTree->Catalog() : nullptr) catalog->UpdateDevice(row);
  mRow = row;
  QDialog::accept();
}
