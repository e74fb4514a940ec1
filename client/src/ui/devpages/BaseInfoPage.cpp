/*
 * Shows six values of a camera and lets the user change its name or restore its defaults. One
 * table ties each label and box to a reply key; the constructor and the reply handler walk it with
 * the same index. QueryConfig sends the list command, and OnCmdReply fills the boxes from its
 * answer or reports a finished save.
 */
#include "BaseInfoPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"
#include "livehost.h"

using devpage::Named;

namespace {
constexpr int kStrRestoreAsk = 243;
constexpr int kStrInvalidData = 101;
constexpr char kCmdWord[] = "version";

struct Field {
  int labelId;
  const char* label;
  int editId;
  const char* key;
};
// Index 0 must stay the name: it is the one editable box, and OnSave and the raw-value step use
// mEdits[0].
constexpr Field kFields[6] = {
    {3022, "Device Name", 1104, "devname"},   {3023, "Device Type", 1105, "devtype"},
    {3024, "Device ID", 1106, "devid"},       {3025, "Kernel Version", 1107, "kernelver"},
    {3026, "Server Version", 1108, "serverver"}, {3027, "Web Version", 1109, "webver"},
};
}  // namespace

BaseInfoPage::BaseInfoPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 6; ++i) {
    grid->addWidget(devpage::Label(kFields[i].labelId, kFields[i].label), i, 0);
    mEdits[i] = devpage::Edit(kFields[i].editId, i != 0);
    grid->addWidget(mEdits[i], i, 1);
  }
  auto* save = Named(new QPushButton(QStringLiteral("Save")), 1110);
  auto* reset = Named(new QPushButton(QStringLiteral("Set Default")), 1111);
  grid->addWidget(save, 6, 0);
  grid->addWidget(reset, 6, 1, Qt::AlignLeft);
  grid->setRowStretch(7, 1);
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(reset, &QPushButton::clicked, this, [this] { OnSetDefault(); });
}

int BaseInfoPage::InitPage() {
  TranslatePage();
  return 0;
}

void BaseInfoPage::QueryConfig() { SendCmd("version -act list"); }

void BaseInfoPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  p.Parse(command, reply);
  // Replies to other commands of this camera arrive here too, sysctrl included; they and failed
  // ones leave the boxes as they are.
  if (p.mCommandName != kCmdWord || !p.mSuccess) return;
  if (p.mIsList) {
    for (int i = 0; i < 6; ++i)
      mEdits[i]->setText(devpage::FromDevice(p.GetString(kFields[i].key, "").c_str()));
    // The name as the device wrote it, unconverted.
    std::string raw;
    if (devpage::RawValue(reply.c_str(), "devname=", &raw)) mEdits[0]->setText(QString::fromStdString(raw));
  } else if (p.mIsSet) {
    // The boxes are left alone, so the name stays as typed.
    ShowTipString(kStrSaveSuccess);
  }
}

void BaseInfoPage::OnSave() {
  const QString name = mEdits[0]->text();
  if (name.contains(QLatin1Char('\''))) {
    ShowTipString(kStrInvalidData, kTipMs, kTipImageWarning);
    return;
  }
  const std::string command = "version -act set -devname '" + devpage::ToDevice(name) + "'";
  SendCmd(command.c_str());
}

void BaseInfoPage::OnSetDefault() {
  // Declining ends here, before anything is sent.
  if (!LiveMessageBox(LiveString(kStrRestoreAsk), true)) return;
  SendCmd("sysctrl -act set -cmd 2");
}
