/*
 * Shows a camera's restart schedule in a check box and two lists. InitPage fills the day and hour
 * lists, QueryConfig sends the list command, and OnCmdReply uses numbers from the answer as list
 * positions, so the lists must be filled before a reply is handled.
 */
#include "SystemMaintainPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

#include "PageKit.h"
#include "QivTextProtocol.h"

using devpage::Named;

namespace {
constexpr char kCmdWord[] = "sysctrl";
constexpr const char* kDays[] = {"星期天", "星期一", "星期二", "星期三",
                                 "星期四", "星期五", "星期六", "每天"};
constexpr int kHours = 24;
}  // namespace

SystemMaintainPage::SystemMaintainPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  mAutoReboot = Named(new QCheckBox(QStringLiteral("定时自动重启")), 1114);
  grid->addWidget(mAutoReboot, 0, 0, 1, 2);
  mDay = devpage::Combo(1115);
  mHour = devpage::Combo(1116);
  grid->addWidget(mDay, 1, 0);
  grid->addWidget(mHour, 1, 1);
  grid->addWidget(Named(new QPushButton(QStringLiteral("恢复出厂默认值")), 1117), 2, 0);
  grid->addWidget(Named(new QPushButton(QStringLiteral("重启设备")), 1118), 2, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(3, 1);
}

int SystemMaintainPage::InitPage() {
  TranslatePage();
  int entry = 0;
  // entry numbers both the language entry and the list position: 0 is Sunday, 6 Saturday and 7
  // every day.
  for (const char* day : kDays) mDay->addItem(devpage::EntryText(kTemplateId, 1115, entry++, day));
  // The list position equals the hour, so an arbtm of 13 chooses "13:00".
  for (int h = 0; h < kHours; ++h) {
    char text[16];
    std::snprintf(text, sizeof text, "%0d:00", h);
    mHour->addItem(QString::fromLatin1(text));
  }
  // A combo box selects the first item added to an empty list, so both are set back to no choice
  // until the device answers.
  mDay->setCurrentIndex(-1);
  mHour->setCurrentIndex(-1);
  return 0;
}

void SystemMaintainPage::QueryConfig() { SendCmd("sysctrl -act list"); }

void SystemMaintainPage::OnCmdReply(CStringEx command, CStringEx reply) {
  QivProtocol p;
  if (!devpage::ListReply(command, reply, kCmdWord, &p)) return;
  // 1 ticks the box; other values, and the -1 fallback, clear it.
  mAutoReboot->setChecked(p.GetInt("arben", -1) == 1);
  // An hour or day the lists do not have (or none) chooses nothing.
  devpage::ChooseOrNone(mHour, p.GetInt("arbtm", -1));
  devpage::ChooseOrNone(mDay, p.GetInt("arbweek", -1));
}
