/*
 * Lays out the period fields, the type box and the log list, then InitPage adds the list's columns
 * and the type entries. The constructor must run first, as it creates both widgets that InitPage
 * fills.
 */
#include "AlarmLogPage.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTreeWidget>

#include "PageKit.h"
#include "checkcombobox.h"

using devpage::Named;

namespace {
constexpr const char* kAlarmTypes[] = {"所有类型", "移动侦测", "视频丢失", "视频遮挡", "网线断开", "IP冲突"};
}  // namespace

AlarmLogPage::AlarmLogPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  devpage::AddLogPeriod(grid, 0);
  mTypes = Named(new CCheckComboBox, 1126);
  grid->addWidget(mTypes, 1, 1, 1, 2);
  grid->addWidget(Named(new QPushButton(QStringLiteral("搜索")), 1002), 1, 6);
  mList = Named(new QTreeWidget, 1004);
  grid->addWidget(mList, 2, 0, 1, 8);
  // Column 7 and row 2 take the spare space, so only the list grows in height.
  grid->setColumnStretch(7, 1);
  grid->setRowStretch(2, 1);
}

int AlarmLogPage::InitPage() {
  devpage::SetUpLogList(mList, {{"时间", 120}, {"类型", 150}, {"描述", 72}});
  for (const char* type : kAlarmTypes) mTypes->addItem(QString::fromUtf8(type));
  mTypes->setCurrentIndex(0);
  return 0;
}
