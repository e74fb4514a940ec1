/*
 * Builds one checkable row for each entry of GetRightEntries and stores the right's name in the
 * row's user data, so checking and collecting work from that name and not from the translated
 * label. ShowRights sets the check marks from a user record, and CollectCheckedRights turns the
 * marks back into a list.
 */
#include "RightsList.h"

#include <QHeaderView>

#include <vector>

#include "CmdUI.h"
#include "LangMan.h"
#include "UserMan.h"

namespace {
constexpr int kColumnWidth = 280;
}

RightsList::RightsList(QWidget* parent, CLangMan& lang) : QTreeWidget(parent) {
  SetCommandId(this, 1005);
  setColumnCount(1);
  setHeaderLabels({QString::fromStdString(lang.GetString(103))});
  header()->setDefaultAlignment(Qt::AlignCenter);
  setColumnWidth(0, kColumnWidth);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  std::vector<RightEntry> rights;
  GetRightEntries(rights);
  for (const auto& r : rights) {
    auto* item = new QTreeWidgetItem(this, {QString::fromStdString(lang.GetString(r.labelId))});
    item->setData(0, Qt::UserRole, QString::fromLatin1(r.right));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }
}

QSize RightsList::minimumSizeHint() const {
  // The view is asked for the height of every row, as rows can differ with the font; the frame
  // counts twice, once for each side.
  int rows = 0;
  for (int i = 0; i < topLevelItemCount(); ++i) rows += sizeHintForRow(i);
  const int frame = 2 * frameWidth();
  return QSize(kColumnWidth + frame, header()->sizeHint().height() + rows + frame);
}

QSize RightsList::sizeHint() const { return QTreeWidget::sizeHint().expandedTo(minimumSizeHint()); }

void RightsList::ShowRights(const std::string& name, const UserRow& found) {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    std::string right = item->data(0, Qt::UserRole).toString().toStdString();
    // An empty name unchecks every row whatever found holds, and kAdminUser has every row checked
    // without a look at auth.
    bool held = !name.empty() && (found.user == kAdminUser || RightsListHolds(found.auth, right));
    item->setCheckState(0, held ? Qt::Checked : Qt::Unchecked);
  }
}

std::string RightsList::CollectCheckedRights() const {
  std::string list;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = topLevelItem(i);
    // The comma also follows the last right: A and C checked give "A,C,", and no checked row gives
    // an empty string.
    if (item->checkState(0) == Qt::Checked) list += item->data(0, Qt::UserRole).toString().toStdString() + ",";
  }
  return list;
}
