/*
 * Shows one network adapter at a time and hands its edited values to ApplyNetworkChange. The
 * constructor lays out the controls, lists the adapters except loopback ones and shows the first;
 * picking another runs ShowAdapter, which refills the fields and records the index in mShown.
 * accept works from mShown and the text in the fields, so values typed for one adapter are lost
 * once another is picked. OK closes the dialog only when the values parse and the change succeeds,
 * or when there is no adapter to change.
 */
#include "MiniNetworkDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>
#include <sstream>

#include "CmdUI.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "debugtrace.h"

namespace {

QLineEdit* AddressEdit(QWidget* parent, unsigned id) {
  auto* edit = new QLineEdit(QStringLiteral("0.0.0.0"), parent);
  SetCommandId(edit, id);
  return edit;
}

}  // namespace

CMiniNetworkDlg::CMiniNetworkDlg(QWidget* parent, CLangMan& lang, NetworkSettings settings)
    : QDialog(parent), mLang(lang), mSettings(std::move(settings)) {
  setWindowTitle(QStringLiteral("Network Setting"));
  auto* grid = new QGridLayout(this);
  struct Row {
    unsigned labelId;
    const char* label;
    QWidget* field;
  };
  mList = new QComboBox(this);
  SetCommandId(mList, 1147);
  mDhcp = new QCheckBox(QStringLiteral("Enable DHCP"), this);
  SetCommandId(mDhcp, 1127);
  mIp = AddressEdit(this, 1103);
  mMask = AddressEdit(this, 1104);
  mGateway = AddressEdit(this, 1105);
  mDns = AddressEdit(this, 1102);
  mMac = new QLineEdit(this);
  mMac->setReadOnly(true);
  SetCommandId(mMac, 1101);
  const Row rows[] = {{3012, "Network", mList}, {0, nullptr, mDhcp}, {3008, "IP", mIp},     {3009, "Mask", mMask},
                      {3010, "Gateway", mGateway}, {0, "DNS:", mDns}, {3011, "MAC", mMac}};
  int r = 0;
  for (const Row& row : rows) {
    if (row.label != nullptr) {
      auto* label = new QLabel(QString::fromUtf8(row.label), this);
      if (row.labelId != 0) SetCommandId(label, row.labelId);
      grid->addWidget(label, r, 0);
    }
    // The field spans columns 1 and 2, so OK and Cancel can stand side by side under it. After the
    // seven rows r is 7, the row of the buttons.
    grid->addWidget(row.field, r++, 1, 1, 2);
  }
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  SetCommandId(ok, 1);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
  SetCommandId(cancel, 2);
  grid->addWidget(ok, r, 1);
  grid->addWidget(cancel, r, 2);
  // accept is virtual, so this reaches the override below, which applies the values before it
  // closes the dialog.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  mLang.TranslateWindow(this, kDialogId);
  std::vector<platform::Adapter> all;
  if (platform::ListAdapters(&all) != 0) CDT_TRACE(5)("Call to GetAdaptersInfo failed.\n");
  for (platform::Adapter& a : all) {
    if (a.type != platform::kIfTypeLoopback) mAdapters.push_back(std::move(a));
  }
  // The interface name is both the adapter's name and its friendly name.
  for (const platform::Adapter& a : mAdapters) mList->addItem(QString::fromStdString(a.name));
  // Connected after the list is filled, because Qt makes the first item added current and would
  // signal it at once. Index 0 is then already current, so setCurrentIndex(0) signals nothing and
  // the direct ShowAdapter(0) has to fill the fields.
  connect(mList, &QComboBox::currentIndexChanged, this, [this](int k) { ShowAdapter(k); });
  if (!mAdapters.empty()) {
    mList->setCurrentIndex(0);
    ShowAdapter(0);
  }
}

std::string CMiniNetworkDlg::ReadDns() const {
  std::ifstream in(mSettings.resolverFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "nameserver") {
      uint32_t a = 0;
      if (ParseDotted(value, &a)) return value;
    }
  }
  return "0.0.0.0";
}

void CMiniNetworkDlg::ShowAdapter(int k) {
  // The combo box reports -1 when it has no current item; mShown then keeps its value.
  if (k < 0 || k >= static_cast<int>(mAdapters.size())) return;
  mShown = k;
  const platform::Adapter& a = mAdapters[k];
  mIp->setText(QString::fromStdString(a.addresses.empty() ? "0.0.0.0" : a.addresses[0].address));
  mMask->setText(QString::fromStdString(a.addresses.empty() ? "0.0.0.0" : a.addresses[0].mask));
  mGateway->setText(QString::fromStdString(a.gateway.empty() ? "0.0.0.0" : a.gateway));
  mDhcp->setChecked(a.dhcp);
  mDns->setText(QString::fromStdString(ReadDns()));
  char mac[32];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", a.mac[0], a.mac[1], a.mac[2], a.mac[3], a.mac[4],
                a.mac[5]);
  mMac->setText(QString::fromLatin1(mac));
}

void CMiniNetworkDlg::accept() {
  if (mShown < 0) return QDialog::accept();  // no adapter: nothing to change
  NetworkChange change;
  // A blank field parses as 0: a zero gateway adds no default route and a zero DNS leaves the
  // resolver file as it is, but a zero mask is refused by IsAddressMask.
  const bool read = ParseDotted(mIp->text().toStdString(), &change.ip) &&
                    ParseDotted(mMask->text().toStdString(), &change.mask) &&
                    ParseDotted(mGateway->text().toStdString(), &change.gateway) &&
                    ParseDotted(mDns->text().toStdString(), &change.dns);
  if (!read || !IsAddressMask(change.mask)) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(101)));
    return;
  }
  // A leased address stays leased while DHCP stays ticked; unticked, the
  // new address is fixed. A fixed adapter stays fixed: no lease to keep.
  const platform::Adapter& shown = mAdapters[mShown];
  // Ticking DHCP on an adapter whose first address is fixed does not make the new one leased.
  change.leased = mDhcp->isChecked() && !shown.addresses.empty() && shown.addresses[0].leased();
  const std::string failed = ApplyNetworkChange(shown, change, mSettings);
  if (!failed.empty()) {
    VyrMessageBox(this, QString::fromStdString(mLang.GetString(112) + ": " + failed));
    return;
  }
  QDialog::accept();
}
