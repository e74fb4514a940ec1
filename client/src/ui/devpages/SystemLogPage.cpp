/*
 * Puts the log period controls and a search button in one row above a log list that takes the
 * spare height. The constructor creates mList and InitPage then gives it its three columns, so it
 * must run second.
 */
#include "SystemLogPage.h"

#include <QGridLayout>
#include <QPushButton>
#include <QTreeWidget>

#include "PageKit.h"

using devpage::Named;

SystemLogPage::SystemLogPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  devpage::AddLogPeriod(grid, 0);
  grid->addWidget(Named(new QPushButton(QStringLiteral("搜索")), 1002), 0, 6);
  mList = Named(new QTreeWidget, 1004);
  grid->addWidget(mList, 1, 0, 1, 8);
  grid->setColumnStretch(7, 1);
  grid->setRowStretch(1, 1);
}

int SystemLogPage::InitPage() {
  devpage::SetUpLogList(mList, {{"时间", 120}, {"模块", 150}, {"事件", 72}});
  return 0;
}
