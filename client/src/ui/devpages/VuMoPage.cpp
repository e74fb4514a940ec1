/*
 * Shows a camera's cloud status and id, with the id repeated as a QR code, and a picture for the
 * mobile app. The constructor lays out a placeholder label for the code, and InitPage swaps in the
 * real QR window, so InitPage must run before a reply is handled. OnCmdReply fills the controls,
 * and for some ids it first extends the id and changes the picture.
 */
#include "VuMoPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

#include "AppTools.h"
#include "IniConfig.h"
#include "PageKit.h"
#include "QivTextProtocol.h"
#include "debugtrace.h"
#include "platform/resdir.h"
#include "qrcodewnd.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "vumolocfg";
constexpr int kStrOnline = 130;
constexpr int kStrOffline = 131;
constexpr int kQrId = 100;
constexpr int kQrSide = 160;
}  // namespace

VuMoPage::VuMoPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mEnable = Named(new QCheckBox(QStringLiteral("Enable")), 1128);
  grid->addWidget(mEnable, 0, 1);
  grid->addWidget(devpage::Label(3028, "Status"), 1, 0);
  mStatus = devpage::Edit(1101, true);
  grid->addWidget(mStatus, 1, 1);
  grid->addWidget(devpage::Label(3029, "P2P ID"), 2, 0);
  mCloudId = devpage::Edit(1102, true);
  grid->addWidget(mCloudId, 2, 1);
  grid->addWidget(devpage::Label(3030, "QR Code"), 3, 0);
  auto* area = Named(new QLabel, 1129);
  area->setFixedSize(kQrSide, kQrSide);
  grid->addWidget(area, 3, 1, Qt::AlignLeft);
  grid->addWidget(devpage::Label(3032, "Moblie APP"), 4, 0);
  // A plain picture: drawn with its transparency over the page.
  mPicture = Named(new QLabel, 3031);
  grid->addWidget(mPicture, 4, 1, Qt::AlignLeft);
  grid->setRowStretch(5, 1);
  // clicked, not toggled: setChecked() in OnCmdReply does not emit clicked, so showing the
  // device's state sends no command back to it.
  connect(mEnable, &QCheckBox::clicked, this, [this] { OnEnableClicked(); });
}

int VuMoPage::InitPage() {
  TranslatePage();
  // The QR code window takes the place of static 1129.
  auto* area = findChild<QLabel*>(QStringLiteral("1129"));
  // The cast relies on the constructor having installed a QGridLayout as the page's layout.
  auto* grid = static_cast<QGridLayout*>(layout());
  mQrCode = new CQRCodeWnd(this);
  mQrCode->setObjectName(QString::number(kQrId));
  mQrCode->setFixedSize(kQrSide, kQrSide);
  // replaceWidget() takes the label out of the layout but does not delete it, so the label and the
  // returned item are freed separately.
  if (area) {
    delete grid->replaceWidget(area, mQrCode);  // the layout item is ours to free
    delete area;
  }
  mEnable->hide();
  SetPicture(platform::ResourcePath(kAppImage));
  return 0;
}

void VuMoPage::SetPicture(const std::string& path) {
  // The path is stored before loading, so AppImage() gives the last path asked for even when the
  // load fails and the earlier picture stays.
  mAppImage = path;
  const QPixmap picture(QString::fromStdString(path));
  if (picture.isNull()) {
    CDT_TRACE(3)("VuMoPage: cannot load %s", path.c_str());
    return;
  }
  mPicture->setPixmap(picture);
  // The layout keeps the picture's own size.
  mPicture->setFixedSize(picture.size());
}

void VuMoPage::QueryConfig() { SendCmd("vumolocfg -act list"); }

void VuMoPage::OnEnableClicked() {
  SendCmd(("vumolocfg -act set -enable " + std::to_string(mEnable->isChecked() ? 1 : 0)).c_str());
}

void VuMoPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  p.Parse(command, reply);
  // Replies to other commands, failed replies and answers to "-act set" stop here, so just a
  // successful list changes the page.
  if (p.mCommandName != kCmdWord || !p.mSuccess || !p.mIsList) return;
  const bool enable = p.GetBool("enable", false);
  const int status = p.GetInt("status", -1);
  // 0 and 1 have texts; another status, or the -1 fallback, is shown as its number.
  const QString statusText = status == 0   ? devpage::Text(kStrOffline)
                             : status == 1 ? devpage::Text(kStrOnline)
                                           : QString::number(status);
  std::string id = p.GetString("vumolo_id", "").c_str();
  // An id with '@' gets a suffix chosen by the product identifier it contains: ":6:01" for the
  // first, ":4:01" for the second. With the default settings, an id holding "a1QwPlmNtRz" ends in
  // ":6:01". If it holds both, the first wins; if neither, the id stays unchanged but the picture
  // still switches.
  if (id.find('@') != std::string::npos) {
    const CIniConfig ini(GetIniPath());
    const std::string hd = ini.GetString(kSettingsSection, kProductKey1, kProductDefault1);
    const std::string sd = ini.GetString(kSettingsSection, kProductKey2, kProductDefault2);
    // The empty() tests matter because find() with an empty string succeeds at position 0, so a
    // blank setting would match every id.
    if (!hd.empty() && id.find(hd) != std::string::npos) id += ":6:01";
    else if (!sd.empty() && id.find(sd) != std::string::npos) id += ":4:01";
    SetPicture(platform::ResourcePath(kCloudAppImage));
  }
  // The QR code and the text box get the same id, suffix included.
  mQrCode->SetText(id.c_str());
  mEnable->setChecked(enable);
  mCloudId->setText(devpage::FromDevice(id));
  mStatus->setText(statusText);
}
