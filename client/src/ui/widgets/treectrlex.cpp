/*
 * Gives a tree widget multiple selection with the mouse and keyboard by keeping a selection bit in
 * each item's data, while Qt's own selection is switched off. Qt's current item serves as the
 * caret, and a separate anchor marks the fixed end of Shift ranges. Mouse and key handlers pass
 * through SelectMultiple or SelectItems, which move the caret and then set the bits. Caret moves
 * also change bits through OnCurrentChanged, so bits must be written after the caret has moved.
 * While m_bNotifyParent is false those moves stay quiet, and one notification follows at the end.
 */
#include "treectrlex.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <cstdlib>

#include "platform/qt/qtwinmsg.h"
#include "widgetmsg.h"

namespace {

// Where the selection bit lives in an item.
constexpr int kSelectedRole = Qt::UserRole + 0x7E1;

// Paints the tree's own selection bit in place of Qt's selection.
class SelectionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  // Both branches are needed: the state may arrive with or without the selected flag, and the
  // item's bit alone has to decide.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(kSelectedRole).toBool()) {
      option->state |= QStyle::State_Selected;
    } else {
      option->state &= ~QStyle::State_Selected;
    }
  }
};

// With both keys held both bits are set; SelectMultiple tests Shift first, so Shift wins.
uint32_t KeyFlags(Qt::KeyboardModifiers mods) {
  uint32_t flags = 0;
  if (mods & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (mods & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

}  // namespace

CTreeCtrlEx::CTreeCtrlEx(QWidget* parent) : QTreeWidget(parent) {
  // Qt still moves the current item in this mode, which is what the caret relies on.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(false);
  setHeaderHidden(true);
  setItemDelegate(new SelectionDelegate(this));
  platform::qt::SetWidgetHandler(this, this);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { OnCurrentChanged(current, previous); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnCollapsed(item); });
}

CTreeCtrlEx::~CTreeCtrlEx() { platform::qt::ReleaseWindowFor(this); }

bool CTreeCtrlEx::IsSelected(const QTreeWidgetItem* item) const {
  return item != nullptr && item->data(0, kSelectedRole).toBool();
}

void CTreeCtrlEx::SetSelected(QTreeWidgetItem* item, bool on) {
  // A missing bit reads as false, so an item never touched counts as unselected. An unchanged bit
  // is not written, which avoids needless item change signals.
  if (item == nullptr || IsSelected(item) == on) return;
  item->setData(0, kSelectedRole, on);
}

uint32_t CTreeCtrlEx::GetItemState(const QTreeWidgetItem* item) const {
  if (item == nullptr) return 0;
  return (IsSelected(item) ? TVIS_SELECTED : 0) | (item->isExpanded() ? TVIS_EXPANDED : 0);
}

QTreeWidgetItem* CTreeCtrlEx::FirstVisible() const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    if (!topLevelItem(i)->isHidden()) return topLevelItem(i);
  }
  return nullptr;
}

// itemBelow follows the display order and skips collapsed branches, so the walks built on it reach
// only items in open branches. OnCollapsed keeps that sufficient.
QTreeWidgetItem* CTreeCtrlEx::NextVisible(QTreeWidgetItem* item) const { return itemBelow(item); }

QTreeWidgetItem* CTreeCtrlEx::ItemOf(const QPersistentModelIndex& index) const {
  // Persistent indexes become invalid when their item is removed, so a remembered anchor or
  // pressed item turns into null here instead of a dangling pointer.
  return index.isValid() ? itemFromIndex(index) : nullptr;
}

QPersistentModelIndex CTreeCtrlEx::IndexOf(QTreeWidgetItem* item) const {
  return item != nullptr ? QPersistentModelIndex(indexFromItem(item)) : QPersistentModelIndex();
}

QTreeWidgetItem* CTreeCtrlEx::GetAnchor() const { return ItemOf(m_hFirstSelectedItem); }

unsigned CTreeCtrlEx::GetSelectedCount() const {
  unsigned n = 0;
  for (QTreeWidgetItem* it = FirstVisible(); it != nullptr; it = NextVisible(it)) n += IsSelected(it) ? 1 : 0;
  return n;
}

QTreeWidgetItem* CTreeCtrlEx::GetFirstSelectedItem() const {
  for (QTreeWidgetItem* it = FirstVisible(); it != nullptr; it = NextVisible(it)) {
    if (IsSelected(it)) return it;
  }
  return nullptr;
}

QTreeWidgetItem* CTreeCtrlEx::GetNextSelectedItem(QTreeWidgetItem* item) const {
  if (item == nullptr) return nullptr;
  for (QTreeWidgetItem* it = NextVisible(item); it != nullptr; it = NextVisible(it)) {
    if (IsSelected(it)) return it;
  }
  return nullptr;
}

void CTreeCtrlEx::ClearSelection() {
  for (QTreeWidgetItem* it = FirstVisible(); it != nullptr; it = NextVisible(it)) SetSelected(it, false);
}

void CTreeCtrlEx::SelectCaret(QTreeWidgetItem* item) {
  // Setting the same current item again emits no signal, so OnCurrentChanged would not run and the
  // bit is set directly. For another item that handler moves the bit.
  if (item != nullptr && item == currentItem()) {
    SetSelected(item, true);
    return;
  }
  setCurrentItem(item);
}

// Selects the visible range between two items given in either order, clears the visible items
// outside it and moves the caret to last. With A, B, C, D visible, first = D and last = B give
// start B and end D, so B to D are selected and the caret is on B. When neither end is visible it
// returns false and changes nothing.
bool CTreeCtrlEx::SelectItems(QTreeWidgetItem* first, QTreeWidgetItem* last) {
  QTreeWidgetItem* start = nullptr;
  for (QTreeWidgetItem* it = FirstVisible(); it != nullptr; it = NextVisible(it)) {
    if (it == first || it == last) {
      start = it;
      break;
    }
  }
  if (start == nullptr) return false;
  QTreeWidgetItem* end = start == first ? last : first;
  // An end that is not visible (hidden or gone) would stretch the range to
  // the bottom of the tree: the range is then the one item found.
  bool end_visible = false;
  for (QTreeWidgetItem* it = start; it != nullptr && end != nullptr; it = NextVisible(it)) {
    if (it == end) {
      end_visible = true;
      break;
    }
  }
  if (!end_visible) end = start;
  // The caret moves before the bits are written, because the move clears the old caret's bit even
  // when that item lies inside the range.
  SelectCaret(last);
  bool in_range = false;
  for (QTreeWidgetItem* it = FirstVisible(); it != nullptr; it = NextVisible(it)) {
    if (it == start) in_range = true;
    SetSelected(it, in_range);
    // Tested after the bit is set, so the end item is included and a range of one item works.
    if (it == end) in_range = false;
  }
  return true;
}

// A snapshot: the state is read at the time of the call, so a description made after a caret move
// shows the new bits. A null item gives a default record.
TVITEMNOTIFY CTreeCtrlEx::Describe(QTreeWidgetItem* item) const {
  TVITEMNOTIFY n;
  if (item == nullptr) return n;
  n.hItem = item;
  n.state = GetItemState(item);
  n.lParam = item->data(0, kItemDataRole);
  return n;
}

void CTreeCtrlEx::NotifySelChanged(QTreeWidgetItem* old_caret, QTreeWidgetItem* item) {
  NMTREEVIEW nm;
  nm.itemNew = Describe(item);
  if (old_caret != nullptr) nm.itemOld = Describe(old_caret);
  OnSelChanged(nm);
}

// Applies a click to the selection. Shift selects from the anchor to the item, Ctrl toggles the
// item, and a plain click leaves it alone selected and makes it the anchor. The anchor survives
// Shift clicks: with anchor B, Shift on D selects B to D, and Shift on A then selects A to B.
void CTreeCtrlEx::SelectMultiple(QTreeWidgetItem* item, uint32_t flags, QPoint point) {
  if (item == nullptr) return;
  QTreeWidgetItem* old_caret = currentItem();
  // Caret moves below would otherwise each report a change through OnCurrentChanged; the single
  // report comes from NotifySelChanged at the end.
  m_bNotifyParent = false;
  if (flags & MK_SHIFT) {
    if (GetAnchor() == nullptr) m_hFirstSelectedItem = IndexOf(old_caret != nullptr ? old_caret : item);
    SelectItems(GetAnchor(), item);
  } else if (flags & MK_CONTROL) {
    NMTREEVIEW changing;
    changing.action = TVC_BYMOUSE;
    changing.itemNew = Describe(item);
    changing.ptDrag = point;
    OnSelChanging(changing);
    if (IsSelected(item)) {
      // Taking an item out of the selection leaves the caret where it is.
      SetSelected(item, false);
    } else {
      // Moving the caret clears the old caret's bit; it stays selected.
      const bool old_selected = IsSelected(old_caret);
      SelectCaret(item);
      if (old_caret != nullptr && old_caret != item && old_selected) SetSelected(old_caret, true);
      SetSelected(item, true);
    }
    if (GetAnchor() == nullptr) m_hFirstSelectedItem = IndexOf(item);
  } else {
    ClearSelection();
    SelectCaret(item);
    SetSelected(item, true);
    m_hFirstSelectedItem = IndexOf(item);
  }
  m_bNotifyParent = true;
  // A pure Ctrl click passes no old caret, so itemOld keeps its default values.
  NotifySelChanged((flags & MK_CONTROL) && !(flags & MK_SHIFT) ? nullptr : old_caret, item);
}

void CTreeCtrlEx::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // The caret carries the selection the way a single-selection tree does.
  SetSelected(previous, false);
  SetSelected(current, true);
  // Only the direct report depends on the flag; OnCaretChanged below runs for silent moves too.
  if (m_bNotifyParent) {
    NMTREEVIEW nm;
    nm.itemOld = Describe(previous);
    nm.itemNew = Describe(current);
    OnSelChanged(nm);
  }
  OnCaretChanged();
}

void CTreeCtrlEx::OnCaretChanged() {
  // The message comes back to this widget in OnWindowMessage, which calls OnTreeSelChangedMessage.
  platform::PostMessage(platform::qt::WindowFor(this), vyrui::kMsgTreeSelChanged);
}

// Counting and clearing walk only the items on display, so a bit left inside a closed branch would
// be missed by them and reappear on expanding. An explicit stack replaces recursion, so deep trees
// do not use up the call stack.
void CTreeCtrlEx::OnCollapsed(QTreeWidgetItem* item) {
  // Depth first through every descendant.
  std::vector<QTreeWidgetItem*> stack;
  for (int i = 0; i < item->childCount(); ++i) stack.push_back(item->child(i));
  while (!stack.empty()) {
    QTreeWidgetItem* it = stack.back();
    stack.pop_back();
    SetSelected(it, false);
    for (int i = 0; i < it->childCount(); ++i) stack.push_back(it->child(i));
  }
}

// Tells whether a point hits the icon or label of an item; *item is also set when the result is
// false but the point lies in a row, which the expand button test uses. With the box at x 40, a 16
// wide icon and text 50 wide, the label starts at 56 and hits end before 56 + 56 + 4 = 116; x 40
// to 55 is the icon.
bool CTreeCtrlEx::OnItem(QPoint point, QTreeWidgetItem** item, bool* on_label) const {
  *item = itemAt(point);
  *on_label = false;
  if (*item == nullptr) return false;
  const QRect box = visualItemRect(*item);
  if (point.x() < box.left()) return false;  // indent or expand button
  int left = box.left();
  if (!(*item)->icon(0).isNull()) left += iconSize().isValid() ? iconSize().width() : 16;
  const int text_width = fontMetrics().horizontalAdvance((*item)->text(0)) + 6;
  if (point.x() >= left + text_width + 4) return false;  // right of the label
  *on_label = point.x() >= left;
  return true;
}

void CTreeCtrlEx::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  const uint32_t flags = KeyFlags(e->modifiers());
  QTreeWidgetItem* item = nullptr;
  bool on_label = false;
  const bool on_item = OnItem(pos, &item, &on_label);
  if (e->button() == Qt::RightButton) {
    // With two or more items selected the caret stays put, so a right click does not break up the
    // selection.
    if (on_item && GetSelectedCount() < 2) SelectCaret(item);
    return;
  }
  if (e->button() != Qt::LeftButton) return QTreeWidget::mousePressEvent(e);
  if (!(flags & (MK_SHIFT | MK_CONTROL)) && (m_dwStyle & TVS_EDITLABELS) && on_item && on_label &&
      item == currentItem()) {
    ClearSelection();
    SelectCaret(item);
    m_bEditLabelPending = true;
    const HWND self = platform::qt::WindowFor(this);
    // The edit waits for the double-click interval, so a double click can still cancel it by
    // clearing m_bEditLabelPending.
    if (platform::SetTimer(self, kEditTimerId, static_cast<uint32_t>(QApplication::doubleClickInterval())))
      m_idTimer = kEditTimerId;
    return;
  }
  m_bEditLabelPending = false;
  if (on_item) {
    setFocus(Qt::MouseFocusReason);
    m_hClickedItem = IndexOf(item);
    m_ptClick = pos;
    if (!IsSelected(item)) {
      SelectMultiple(item, flags, pos);
      m_bPendingSelect = false;
    } else {
      m_bPendingSelect = true;  // a multi-selection may be dragged: decide at release
    }
    return;
  }
  // The expand button toggles at once; indent and empty space change nothing.
  if (item != nullptr && item->childCount() > 0 && pos.x() < visualItemRect(item).left() &&
      pos.x() >= visualItemRect(item).left() - indentation()) {
    // The button takes one indentation to the left of the item box: with the box at 40 and an
    // indentation of 20, x 20 to 39 toggles.
    item->setExpanded(!item->isExpanded());
  }
}

void CTreeCtrlEx::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QTreeWidget::mouseReleaseEvent(e);
  QTreeWidgetItem* pressed = ItemOf(m_hClickedItem);
  // Acts on a press that hit a selected item and did not become a drag. The modifiers are those
  // held at release.
  if (m_bPendingSelect && pressed != nullptr) SelectMultiple(pressed, KeyFlags(e->modifiers()), e->position().toPoint());
  m_bPendingSelect = false;
  m_hClickedItem = QPersistentModelIndex();
}

void CTreeCtrlEx::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  QTreeWidgetItem* pressed = ItemOf(m_hClickedItem);
  if (pressed != nullptr && (e->buttons() & Qt::LeftButton)) {
    const int dist = QApplication::startDragDistance();
    if (std::abs(pos.x() - m_ptClick.x()) > dist || std::abs(pos.y() - m_ptClick.y()) > dist) {
      // A drag keeps the whole selection, so the choice put off at the press is dropped, even when
      // the style turns dragging off.
      m_bPendingSelect = false;
      if (!(m_dwStyle & TVS_DISABLEDRAGDROP)) {
        NMTREEVIEW nm;
        nm.itemNew = Describe(pressed);
        nm.ptDrag = pos;
        OnBeginDrag(nm);
      }
      // Forgetting the pressed item makes a drag begin at most once for a press.
      m_hClickedItem = QPersistentModelIndex();
    }
  }
  // Qt's own handling would move the current item while a button is held.
  if (e->buttons() == Qt::NoButton) QTreeWidget::mouseMoveEvent(e);
}

void CTreeCtrlEx::mouseDoubleClickEvent(QMouseEvent* e) {
  m_bEditLabelPending = false;
  if (e->button() != Qt::LeftButton) return;
  QTreeWidgetItem* item = nullptr;
  bool on_label = false;
  if (!OnItem(e->position().toPoint(), &item, &on_label)) return;
  // The base handler is not called, so the signal is emitted here.
  emit itemDoubleClicked(item, 0);
  if (item->childCount() > 0) item->setExpanded(!item->isExpanded());
}

// Moves the caret by one row and selects again from the anchor, so going back shrinks the range:
// with anchor B and caret D, Up leaves B to C. At either end of the tree nothing moves, but
// OnTreeKeyDown is still called.
void CTreeCtrlEx::HandleShiftUpDown(int key) {
  QTreeWidgetItem* caret = currentItem();
  QTreeWidgetItem* next = nullptr;
  if (caret != nullptr) next = key == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret);
  const uint16_t vkey = key == Qt::Key_Up ? 0x26 : 0x28;  // VK_UP, VK_DOWN
  if (next != nullptr) {
    if (GetAnchor() == nullptr) m_hFirstSelectedItem = IndexOf(caret);
    m_bNotifyParent = false;
    const bool was_selected = IsSelected(next);
    SelectCaret(next);
    if (!(was_selected && IsSelected(caret))) SelectItems(GetAnchor(), next);
    m_bNotifyParent = true;
    NotifySelChanged(nullptr, next);
  }
  OnTreeKeyDown(vkey, 0);
}

void CTreeCtrlEx::HandleShiftPage(QKeyEvent* e) {
  if (GetAnchor() == nullptr) m_hFirstSelectedItem = IndexOf(currentItem());
  m_bNotifyParent = false;
  // Qt works out the page step and moves the caret; the range is then rebuilt from the anchor to
  // wherever it landed.
  QTreeWidget::keyPressEvent(e);
  QTreeWidgetItem* caret = currentItem();
  if (caret != nullptr) SelectItems(GetAnchor(), caret);
  m_bNotifyParent = true;
  NotifySelChanged(nullptr, caret);
}

void CTreeCtrlEx::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool updown = key == Qt::Key_Up || key == Qt::Key_Down;
  const bool page = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
  if (!updown && !page) return QTreeWidget::keyPressEvent(e);
  if (shift) return updown ? HandleShiftUpDown(key) : HandleShiftPage(e);
  // A plain move ends a multiple selection; the caret change then marks the new item.
  if (GetSelectedCount() > 1) ClearSelection();
  QTreeWidgetItem* caret = currentItem();
  const bool can_move =
      page || caret == nullptr || (key == Qt::Key_Up ? itemAbove(caret) : itemBelow(caret)) != nullptr;
  if (can_move) QTreeWidget::keyPressEvent(e);
  // The anchor follows plain moves, so the next Shift range starts from here.
  m_hFirstSelectedItem = IndexOf(currentItem());
}

void CTreeCtrlEx::focusInEvent(QFocusEvent* e) {
  QTreeWidget::focusInEvent(e);
  // Styles may draw a selected row differently with and without focus, so the rows are repainted.
  viewport()->update();
}

void CTreeCtrlEx::focusOutEvent(QFocusEvent* e) {
  QTreeWidget::focusOutEvent(e);
  viewport()->update();
}

int64_t CTreeCtrlEx::OnWindowMessage(platform::WindowMessage& msg) {
  if (msg.message == vyrui::kMsgTreeSelChanged) {
    OnTreeSelChangedMessage();
    return 0;
  }
  if (msg.message != platform::WM_TIMER || msg.wparam != kEditTimerId) return 0;
  // Killing the timer at its first tick makes it fire once. The pending flag, not the timer,
  // decides whether an edit opens.
  platform::KillTimer(msg.hwnd, kEditTimerId);
  m_idTimer = 0;
  if (!m_bEditLabelPending) return 0;
  m_bEditLabelPending = false;
  if (QTreeWidgetItem* caret = currentItem()) {
    // editItem refuses an item without this flag, so it is added just before the call.
    caret->setFlags(caret->flags() | Qt::ItemIsEditable);
    editItem(caret, 0);
  }
  return 0;
}
