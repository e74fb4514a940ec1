/*
 * Opens a popup menu at the control's menu button and runs the chosen command. Entries are enabled
 * from the item, button and tab counts at the moment of opening, and a triggered entry passes its
 * id to OnCommand(). A command that ran ends in a new layout and a repaint. The menu deletes
 * itself on closing, which also clears the QPointer that GetMenu() returns.
 */
#include "outlooktabctrlex.h"

#include <QAction>
#include <QMenu>

#include "outlooktabctrlcmddialog.h"

OutlookTabCtrlEx::OutlookTabCtrlEx() = default;

OutlookTabCtrlEx::~OutlookTabCtrlEx() { delete m_menu; }

QMenu* OutlookTabCtrlEx::GetMenu() const { return m_menu; }

void OutlookTabCtrlEx::OnMenuButtonClicked(const QRect& rect) {
  delete m_menu;
  auto* menu = new QMenu(this);
  menu->setObjectName(QString::number(kMenuId));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool empty = GetItemCount() == 0;
  struct Entry {
    int id;
    const char* text;
    bool enabled;
  } entries[] = {
      {kCmdShowMore, "Show more", !empty && GetButtonCount() != 0},
      {kCmdShowLess, "Show less", !empty && GetTabCount() != 0},
      {kCmdItemState, "Item's state...", true},
  };
  for (const Entry& e : entries) {
    QAction* action = menu->addAction(QString::fromUtf8(e.text));
    action->setObjectName(QString::number(e.id));
    action->setEnabled(e.enabled);
    // Copied because the queued call runs after this function has returned, when the entries array
    // is gone.
    const int id = e.id;
    // Queued: the dialog must not run inside the menu's own event handling.
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); }, Qt::QueuedConnection);
  }
  m_menu = menu;
  // Left- and top-aligned at the menu button's top-right corner.
  menu->popup(mapToGlobal(QPoint(rect.x() + rect.width(), rect.y()) + ClientOrigin()));
}

void OutlookTabCtrlEx::OnCommand(int id) {
  switch (id) {
    case kCmdShowMore:
      ShowNextTab();
      break;
    case kCmdShowLess:
      ShowNextButton();
      break;
    case kCmdItemState: {
      OutlookTabCtrlCmdDialog dialog(this);
      // A cancelled dialog has changed nothing, so layout and repaint are skipped.
      if (dialog.exec() != QDialog::Accepted) return;
      if (TabItem* selected = GetSelectedItem(); selected && selected->page) selected->page->hide();
      break;
    }
    default:
      return;
  }
  RecalcLayout();
  Invalidate();
}
