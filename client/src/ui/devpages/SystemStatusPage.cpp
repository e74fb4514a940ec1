/*
 * Asks the camera for its status text and shows it in a read-only box. The first show and the
 * refresh button both go through QueryConfig, and OnCmdReply replaces the whole text with the
 * answer, so repeated refreshes do not pile up.
 */
#include "SystemStatusPage.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "sysctrl";
}  // namespace

SystemStatusPage::SystemStatusPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mStatus = Named(new QPlainTextEdit, 1101);
  mStatus->setReadOnly(true);
  grid->addWidget(mStatus, 0, 0, 1, 2);
  auto* refresh = Named(new QPushButton(QStringLiteral("刷新")), 1003);
  grid->addWidget(refresh, 1, 1, Qt::AlignRight);
  grid->setRowStretch(0, 1);
  connect(refresh, &QPushButton::clicked, this, [this] { OnRefresh(); });
}

int SystemStatusPage::InitPage() {
  TranslatePage();
  return 0;
}

void SystemStatusPage::QueryConfig() { SendCmd("sysctrl -act list"); }

void SystemStatusPage::OnRefresh() { QueryConfig(); }

void SystemStatusPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  // The device writes "name#value" items separated by commas: one per line.
  QString status = devpage::FromDevice(p.GetString("status", "").c_str());
  // "a#1,b#2" becomes the two lines "a:1" and "b:2"; with the empty fallback the box is cleared.
  status.replace(QLatin1Char('#'), QLatin1Char(':'));
  status.replace(QLatin1Char(','), QLatin1Char('\n'));
  mStatus->setPlainText(status);
}
