/*
 * Lets the user reorder a control's items and tick which of them are visible. Each list row
 * carries a pointer to the control's own TabItem, and all edits stay in the list until accept()
 * writes them back, so Cancel changes nothing. Fill() builds the rows from the control, both at
 * construction and for Reset. The dialog does not redo the control's layout;
 * OutlookTabCtrlEx::OnCommand does that once exec() returns Accepted.
 */
#include "outlooktabctrlcmddialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kItemRole = Qt::UserRole;

QPushButton* CommandButton(QWidget* parent, int id, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::number(id));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press a
  // move or reset button instead of OK.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

OutlookTabCtrlCmdDialog::OutlookTabCtrlCmdDialog(OutlookTabCtrlBase* ctrl)
    : QDialog(ctrl), m_ctrl(ctrl), m_list(new QListWidget(this)) {
  setObjectName(QString::number(kDialogId));
  setWindowTitle(QStringLiteral("Item's state"));
  // The button icons, unless they are taller than the tab icons.
  const CImageListEx* button = ctrl->ButtonImages();
  const CImageListEx* tab = ctrl->TabImages();
  // With 16-pixel button icons and 24-pixel tab icons the button set is taken; with 32 against 24
  // the tab set. If only one set exists it is used, and with neither the rows have no icons.
  const CImageListEx* chosen =
      (button && (!tab || button->GetIconSize().height() <= tab->GetIconSize().height())) ? button : tab;
  if (chosen) {
    m_images = std::make_unique<CImageListEx>(*chosen);
    m_list->setIconSize(m_images->GetIconSize());
  }
  m_list->setObjectName(QString::number(kListId));
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* up = CommandButton(this, kCmdMoveUp, "Move Up");
  auto* down = CommandButton(this, kCmdMoveDown, "Move Down");
  auto* reset = CommandButton(this, kCmdReset, "Reset");
  connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  // The control is not changed before OK, so refilling from it drops every edit made since the
  // dialog opened.
  connect(reset, &QPushButton::clicked, this, [this] { Fill(); });
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  box->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* side = new QVBoxLayout;
  side->addWidget(up);
  side->addWidget(down);
  side->addWidget(reset);
  side->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(m_list, 1);
  row->addLayout(side);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(box);
  Fill();
}

OutlookTabCtrlCmdDialog::~OutlookTabCtrlCmdDialog() = default;

void OutlookTabCtrlCmdDialog::Fill() {
  m_list->clear();
  for (int i = 0; i < m_ctrl->GetItemCount(); ++i) {
    OutlookTabCtrlBase::TabItem* item = m_ctrl->GetItem(i);
    auto* row = new QListWidgetItem(QString::fromUtf8(item->caption.c_str()), m_list);
    if (m_images) {
      if (const QPixmap* icon = m_images->GetImage(item->buttonImage)) row->setIcon(QIcon(*icon));
    }
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(item->visible ? Qt::Checked : Qt::Unchecked);
    // accept() reads the pointer back as the same quintptr type, so both places must change
    // together. The items must outlive the rows.
    row->setData(kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    if (item == m_ctrl->GetSelectedItem()) m_list->setCurrentItem(row);
  }
}

void OutlookTabCtrlCmdDialog::MoveSelected(int delta) {
  const int row = m_list->currentRow();
  // A list can have a current row that is not selected; such a row is not moved.
  if (row < 0 || m_list->currentItem() == nullptr || !m_list->currentItem()->isSelected()) return;
  const int target = row + delta;
  if (target < 0 || target >= m_list->count()) return;
  // takeItem() hands the row over and insertItem() gives it back to the list. The target stays
  // right after the removal: moving row 1 down shifts old row 2 to 1, and inserting at 2 lands
  // behind it.
  QListWidgetItem* moved = m_list->takeItem(row);
  m_list->insertItem(target, moved);
  m_list->setCurrentItem(moved);
}

void OutlookTabCtrlCmdDialog::accept() {
  std::vector<OutlookTabCtrlBase::TabItem*> order;
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* row = m_list->item(i);
    auto* item = reinterpret_cast<OutlookTabCtrlBase::TabItem*>(row->data(kItemRole).value<quintptr>());
    item->visible = row->checkState() == Qt::Checked;
    order.push_back(item);
  }
  // The new order is taken only when the row count equals the item count; otherwise the control
  // keeps its own order.
  if (order.size() == m_ctrl->m_items.size()) m_ctrl->m_items = order;
  QDialog::accept();
}
