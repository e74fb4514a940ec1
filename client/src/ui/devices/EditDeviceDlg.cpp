/*
 * Adds or edits one device through a form, and imports an NVR's channels as cameras. A null item
 * means adding: OnOK validates the fields, asks about duplicates, takes the place from the main
 * tree's caret and stores the row in that tree's catalog. With an item, OnOK updates the item's
 * row through the first tree's catalog instead. The type box index drives validation and storage
 * in both cases. AddNvrChannels is static and works on an NVR row that already has its id, apart
 * from any open form.
 */
#include "EditDeviceDlg.h"

#include <strings.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

#include "AppTools.h"
#include "DeviceTreeCtrl.h"
#include "DeviceAddress.h"
#include "DialogKit.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "MsgBox.h"
#include "NvrCheck.h"
#include "QivTextProtocol.h"
#include "TreeItemData_IPCam.h"
#include "debugtrace.h"
#include "livehost.h"
#include "vumocms/devices.h"

using devdlg::Named;
using devdlg::Text;

namespace {
constexpr int kP2PIndex = 3;
// Where cloud cameras are registered; vyr.ini [Setting] RegistrationServer.
constexpr char kDefaultRegistrationServer[] = "";
// Indexed by the type box, so the order must match the items added in the constructor, with the
// cloud type at kP2PIndex.
const char* const kTypes[] = {"ipcam", "onvif_ipc", "nvr", "p2p_ipc"};

// Maps a stored type to its box index, ignoring case. Both cloud types share one entry, and an
// unknown type shows as the first; an edit never writes the type back, so a "p2p_nvr" row keeps
// its own.
int TypeIndex(const std::string& type) {
  const char* t = type.c_str();
  if (strcasecmp(t, "ipcam") == 0) return 0;
  if (strcasecmp(t, "onvif_ipc") == 0) return 1;
  if (strcasecmp(t, "nvr") == 0) return 2;
  if (strcasecmp(t, "p2p_ipc") == 0 || strcasecmp(t, "p2p_nvr") == 0) return kP2PIndex;
  return 0;
}
}  // namespace

EditDeviceDlg::EditDeviceDlg(QWidget* parent, DeviceTreeCtrl* tree, DeviceTreeCtrl* mainTree, TreeItemData_IPCam* item)
    : QDialog(parent), mTree(tree), mMainTree(mainTree), mItem(item) {
  setObjectName(QString::number(kDialogId));
  mForm = devdlg::AddDeviceForm(
      this, {QStringLiteral("Type"), QStringLiteral("Address"), QStringLiteral("Port"),
             QStringLiteral("User"), QStringLiteral("Password"), QStringLiteral("Name(Optional)")});
  mAddressLabel = mForm.labels[1];
  connect(mForm.buttons, &QDialogButtonBox::accepted, this, &EditDeviceDlg::OnOK);
  for (const char* t : {"IPCamera", "ONVIF_IPC", "NVR", "P2PRemote"})
    mForm.type->addItem(QString::fromLatin1(t));
  // Connected after the items are added, because the first item put into an empty box changes the
  // current index and would already fire the handler.
  connect(mForm.type, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
}

void EditDeviceDlg::showEvent(QShowEvent* e) {
  // Filled on the first show only; a later show keeps what the user typed.
  if (!mInitialized) InitDialogContent();
  QDialog::showEvent(e);
}

void EditDeviceDlg::InitDialogContent() {
  mInitialized = true;
  LiveLang().TranslateWindow(this, "314");
  mForm.type->setCurrentIndex(0);
  if (!mItem) {
    setWindowTitle(Text(203));
    mForm.type->setEnabled(true);
    // Called directly because the index is already 0 here, and setting the same index emits no
    // signal.
    OnTypeChanged();
    return;
  }
  setWindowTitle(Text(202));
  mForm.type->setEnabled(false);
  const DeviceRow& row = mItem->row;
  mForm.address->setText(QString::fromStdString(row.deviceAddress));
  mForm.port->setText(QString::number(row.devicePort));
  mForm.user->setText(QString::fromStdString(row.deviceUser));
  mForm.password->setText(QString::fromStdString(row.devicePassword));
  mForm.name->setText(QString::fromStdString(row.deviceName));
  const int index = TypeIndex(row.deviceType);
  mForm.type->setCurrentIndex(index);
  OnTypeChanged();
  // Must follow OnTypeChanged, which leaves the address field alone: a stored cloud device may
  // only be renamed.
  if (index == kP2PIndex) {
    for (QWidget* w : {static_cast<QWidget*>(mForm.address), static_cast<QWidget*>(mForm.port),
                       static_cast<QWidget*>(mForm.user), static_cast<QWidget*>(mForm.password)})
      w->setEnabled(false);
  }
}

void EditDeviceDlg::OnTypeChanged() {
  const bool p2p = mForm.type->currentIndex() == kP2PIndex;
  mForm.port->setEnabled(!p2p);
  mForm.user->setEnabled(!p2p);
  mForm.password->setEnabled(!p2p);
  mAddressLabel->setText(Text(p2p ? 221 : 222));
}

void EditDeviceDlg::OnOK() {
  // Starting from the stored row keeps what the form doesn't show, such as the id, the group and
  // the type.
  DeviceRow row = mItem ? mItem->row : DeviceRow();
  row.deviceAddress = mForm.address->text().toStdString();
  row.devicePort = mForm.port->text().trimmed().toInt();
  row.deviceUser = mForm.user->text().toStdString();
  row.devicePassword = mForm.password->text().toStdString();
  row.deviceName = mForm.name->text().toStdString();
  const int index = mForm.type->currentIndex();
  // 554 is the standard RTSP port, whereas an NVR row's port is the one NvrCheck logs in to; the
  // RTSP port is asked of the NVR later. Non-numeric text gives 0 here and is refused further
  // down.
  if (index == 2 && row.devicePort == 554) {
    VyrMessageBox(this, Text(206));
    return;
  }
  // Cloud devices are reached by id, so -1 stands for "no port", also in the duplicate lookup.
  if (index == kP2PIndex) row.devicePort = -1;
  const QString address = mForm.address->text().trimmed();
  if (address.isEmpty()) {
    VyrMessageBox(this, Text(4026));
    mForm.address->setFocus();
    return;
  }
  row.deviceAddress = address.toStdString();
  if (!devdlg::IsDeviceAddress(row.deviceAddress, index == kP2PIndex)) {
    VyrMessageBox(this, Text(4026));
    mForm.address->setFocus();
    return;
  }
  if (index != kP2PIndex) {
    row.devicePort = devdlg::ParsePort(mForm.port->text().trimmed().toStdString());
    if (row.devicePort == 0) {
      VyrMessageBox(this, Text(4088));
      mForm.port->setFocus();
      return;
    }
  }
  if (mItem) {
    // Only a changed address can meet another device; the item itself still
    // holds its old one.
    const bool moved = row.deviceAddress != mItem->row.deviceAddress || row.devicePort != mItem->row.devicePort;
    if (moved && !ConfirmDuplicate(mTree, row)) return;
    if (DeviceCatalog* catalog = mTree ? mTree->Catalog() : nullptr) catalog->UpdateDevice(row);
    mRow = row;
    // The base class is named explicitly: this class's accept() calls OnOK and would recurse.
    QDialog::accept();
    return;
  }
  DeviceCatalog* catalog = mMainTree ? mMainTree->Catalog() : nullptr;
  if (!mTree || !catalog) {
    QDialog::accept();
    return;
  }
  if (!ConfirmDuplicate(mMainTree, row)) return;
  bool underNvr = false;
  // Fills in the group and whether the caret stands under an NVR; AddDevice needs both, so the
  // place is settled before anything is registered or stored.
  if (!mMainTree->CaretPlace(&row.groupId, &underNvr)) {
    VyrMessageBox(this, Text(4025));
    return;
  }
  if (index == kP2PIndex) {
    row.deviceType = "p2p_ipc";
    const CStringEx name = AnsiToUtf8(row.deviceName.c_str());
    const std::string location = CIniConfig(GetIniPath()).GetString("Setting", "RegistrationServer", kDefaultRegistrationServer);
    // Registration comes before the catalog, so a refused cloud id leaves no local row behind.
    if (CVumoUserDeviceAddV5(row.deviceAddress.c_str(), name.c_str(), location.c_str(), "", 0) != 0) {
      VyrMessageBox(this, Text(4025));
      return;
    }
  } else {
    // A box without a selection has index -1 and falls back to "ipcam".
    row.deviceType = kTypes[index < 0 ? 0 : index];
  }
  if (catalog->AddDevice(row, underNvr) != 0) {
    VyrMessageBox(this, Text(4025));
    return;
  }
  mMainTree->OpenDevice(row.deviceId);
  mRow = row;
  QDialog::accept();
}

// Looks for the exact pair of address and port, so the same address on another port raises no
// question. Without a tree there is nothing to compare, and the row passes.
bool EditDeviceDlg::ConfirmDuplicate(DeviceTreeCtrl* tree, const DeviceRow& row) {
  if (!tree || !tree->FindItemByAddress(row.deviceAddress, row.devicePort)) return true;
  return VyrMessageBox(this, Text(4089), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Logs in once, then asks for the input count and the RTSP port over that check object. A failed
// connection or bad login gets a message, other codes only a trace, and in each case nothing is
// stored.
void EditDeviceDlg::AddNvrChannels(QWidget* parent, DeviceCatalog* catalog, const DeviceRow& nvr) {
  if (!catalog) return;
  NvrCheck check;
  const int rc = check.Login(nvr.deviceAddress, nvr.devicePort, nvr.deviceUser, nvr.devicePassword);
  if (rc == NvrCheck::kConnectFailed) {
    VyrMessageBox(parent, Text(166) + QString::fromStdString(nvr.deviceAddress));
    return;
  }
  if (rc == NvrCheck::kBadLogin) {
    VyrMessageBox(parent, Text(164));
    return;
  }
  if (rc != 0) {
    CDT_TRACE(3)("nvr login %s:%d failed,ret=%d", nvr.deviceAddress.c_str(), nvr.devicePort, rc);
    return;
  }
  const int count = check.VideoInputs();
  if (count <= 0) return;
  const int rtspPort = check.RtspPort();
  const std::string channel = LiveString(142);
  for (int i = 0; i < count; ++i) {
    // Silent channels are skipped without renumbering: if indexes 0 and 2 answer, the cameras are
    // numbered 1 and 3, in both name and subDeviceCount.
    if (!check.ChannelAnswers(i)) continue;
    char name[160];
    snprintf(name, sizeof name, "%s %d", channel.c_str(), i + 1);
    DeviceRow row;
    // The NVR's id serves as the cameras' group, so the NVR must have been stored before this
    // call.
    row.groupId = nvr.deviceId;
    row.deviceType = "ipcam";
    row.deviceAddress = nvr.deviceAddress;
    // Cameras take the RTSP port, not the login port in nvr.devicePort; address and credentials
    // are the NVR's own.
    row.devicePort = rtspPort;
    row.deviceUser = nvr.deviceUser;
    row.devicePassword = nvr.devicePassword;
    row.deviceName = name;
    row.subDeviceCount = i + 1;
    catalog->AddDevice(row, true);
  }
}
