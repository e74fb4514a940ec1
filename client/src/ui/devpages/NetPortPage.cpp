/*
 * Shows the camera's RTSP and HTTP ports. The constructor builds the two boxes, InitPage
 * translates the page, QueryConfig requests the list and OnCmdReply writes the reply's values into
 * the boxes.
 */
#include "NetPortPage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "portcfg";
}  // namespace

NetPortPage::NetPortPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(devpage::Label(3014, "RTSP端口"), 0, 0);
  mRtsp = devpage::Edit(1102, false);
  grid->addWidget(mRtsp, 0, 1);
  grid->addWidget(devpage::Label(3015, "HTTP端口"), 1, 0);
  mWeb = devpage::Edit(1103, false);
  grid->addWidget(mWeb, 1, 1);
  grid->addWidget(Named(new QPushButton(QStringLiteral("保存")), 1110), 2, 0);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
}

int NetPortPage::InitPage() {
  TranslatePage();
  return 0;
}

void NetPortPage::QueryConfig() { SendCmd("portcfg -act list"); }

void NetPortPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  // Reached for every text reply of the camera, so ListReply sorts out the ones to show; otherwise
  // the boxes stay as they are.
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  mRtsp->setText(devpage::FromDevice(p.GetString("rtsp", "").c_str()));
  mWeb->setText(devpage::FromDevice(p.GetString("web", "").c_str()));
}
