/*
 * Builds the users page: an authentication list on top, a user list that takes the spare height,
 * and three buttons under it. InitPage fills the authentication list created by the constructor
 * and leaves the user list empty.
 */
#include "UserManPage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "PageKit.h"

using devpage::Named;

namespace {
constexpr const char* kAuthKinds[] = {"禁用", "基础认证", "摘要认证"};
}  // namespace

UserManPage::UserManPage() : DevicePageBase(kTemplateId) {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("认证方式")), 0, 0);
  mAuth = devpage::Combo(1119);
  grid->addWidget(mAuth, 0, 1);
  mList = Named(new QTreeWidget, 1004);
  // The user list is flat, so it needs neither expand arrows nor a heading row.
  mList->setRootIsDecorated(false);
  mList->setHeaderHidden(true);
  grid->addWidget(mList, 1, 0, 1, 4);
  grid->addWidget(Named(new QPushButton(QStringLiteral("添加")), 1005), 2, 1);
  grid->addWidget(Named(new QPushButton(QStringLiteral("修改")), 1011), 2, 2);
  grid->addWidget(Named(new QPushButton(QStringLiteral("删除")), 1012), 2, 3);
  grid->setRowStretch(1, 1);
}

int UserManPage::InitPage() {
  for (const char* kind : kAuthKinds) mAuth->addItem(QString::fromUtf8(kind));
  // The page starts on the first entry, since no device value is read to replace it.
  mAuth->setCurrentIndex(0);
  return 0;
}
