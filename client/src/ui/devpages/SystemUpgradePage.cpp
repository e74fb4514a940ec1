/*
 * Lays out the upgrade form: the file path and its browse button share a row, the start button
 * sits below the browse button, and the path edit's column takes the spare width.
 */
#include "SystemUpgradePage.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PageKit.h"

using devpage::Named;

SystemUpgradePage::SystemUpgradePage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("升级文件")), 0, 0);
  grid->addWidget(devpage::Edit(1101, false), 0, 1);
  grid->addWidget(Named(new QPushButton(QStringLiteral("浏览...")), 1118), 0, 2);
  grid->addWidget(Named(new QPushButton(QStringLiteral("开始升级")), 1119), 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);
}
