#include "EditNvrDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DeviceTreeCtrl.h"
#include "DialogKit.h"
#include "MsgBox.h"

using devdlg::Named;

EditNvrDlg::EditNvrDlg(QWidget* parent, DeviceTreeCtrl* tree, const DeviceRow& row)
    : QDialog(parent), mTree(tree), mRow(row) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QStringLiteral("修改NVR"));
  auto* form = new QFormLayout(this);
  mType = Named(new QComboBox(this), 1130);
  mAddress = Named(new QLineEdit(this), 1052);
  mPort = Named(new QLineEdit(this), 1053);
  mUser = Named(new QLineEdit(this), 1051);
  mPassword = Named(new QLineEdit(this), 1057);
  mPassword->setEchoMode(QLineEdit::Password);
  mName = Named(new QLineEdit(this), 1010);
  form->addRow(new QLabel(QStringLiteral("类型:"), this), mType);
  form->addRow(new QLabel(QStringLiteral("地址:"), this), mAddress);
  form->addRow(new QLabel(QStringLiteral("端口:"), this), mPort);
  form->addRow(new QLabel(QStringLiteral("账号:"), this), mUser);
  form->addRow(new QLabel(QStringLiteral("密码:"), this), mPassword);
  form->addRow(new QLabel(QStringLiteral("名称(可选):"), this), mName);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Named(buttons->button(QDialogButtonBox::Ok), 1);
  Named(buttons->button(QDialogButtonBox::Cancel), 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &EditNvrDlg::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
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
