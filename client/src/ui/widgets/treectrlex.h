#pragma once
// CTreeCtrlEx: a tree in which the operator selects several items the way
// of a file list. Selection is a per-item bit of its own (Qt's selection
// model is off) beside Qt's current item, which serves as the caret; every
// selection operation walks the visible items only, and collapsing a branch
// deselects what it hides. A press on a selected item waits for the release
// so that a multi-selection can be dragged. The notifications a parent
// would get become virtual hooks a derived tree overrides. UI thread.
#include <QPersistentModelIndex>
#include <QPoint>
#include <QTreeWidget>
#include <QVariant>
#include <cstdint>

#include "platform/winmsg.h"

// Item state bits and tree style bits (the platform's values).
inline constexpr uint32_t TVIS_SELECTED = 0x0002;
inline constexpr uint32_t TVIS_EXPANDED = 0x0020;
inline constexpr uint32_t TVS_EDITLABELS = 0x0008;
inline constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr uint32_t TVC_BYMOUSE = 0x0002;

// Mouse key flags.
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;

// One item as a notification carries it.
struct TVITEMNOTIFY {
  QTreeWidgetItem* hItem = nullptr;
  uint32_t state = 0;
  QVariant lParam;  // the item data
};

struct NMTREEVIEW {
  uint32_t action = 0;
  TVITEMNOTIFY itemOld;
  TVITEMNOTIFY itemNew;
  QPoint ptDrag;
};

class CTreeCtrlEx : public QTreeWidget, public platform::IWindowHandler {
 public:
  // The item data role (what notifications carry as lParam).
  static constexpr int kItemDataRole = Qt::UserRole;
  static constexpr uint32_t kEditTimerId = 1;

  explicit CTreeCtrlEx(QWidget* parent = nullptr);
  ~CTreeCtrlEx() override;

  // Style bits TVS_EDITLABELS and TVS_DISABLEDRAGDROP.
  void ModifyStyle(uint32_t remove, uint32_t add) { m_dwStyle = (m_dwStyle & ~remove) | add; }
  uint32_t GetStyle() const { return m_dwStyle; }

  unsigned GetSelectedCount() const;
  QTreeWidgetItem* GetFirstSelectedItem() const;
  QTreeWidgetItem* GetNextSelectedItem(QTreeWidgetItem* item) const;
  // The visible items from one to the other, both included, become the
  // selection and every other visible item is cleared; the caret moves to
  // last. False, with nothing changed, when neither item is visible.
  bool SelectItems(QTreeWidgetItem* first, QTreeWidgetItem* last);
  void ClearSelection();
  // Applies one mouse click (MK_* flags) on item to the selection and tells
  // the parent hooks.
  void SelectMultiple(QTreeWidgetItem* item, uint32_t flags, QPoint point);

  bool IsSelected(const QTreeWidgetItem* item) const;
  void SetSelected(QTreeWidgetItem* item, bool on);
  // Moves the caret the way the tree does: the old caret loses its bit, the
  // new one gets it.
  void SelectCaret(QTreeWidgetItem* item);
  QTreeWidgetItem* GetAnchor() const;
  // TVIS_SELECTED and TVIS_EXPANDED of the item.
  uint32_t GetItemState(const QTreeWidgetItem* item) const;

  int64_t OnWindowMessage(platform::WindowMessage& msg) override;

 protected:
  // The notifications to the parent.
  virtual void OnSelChanging(const NMTREEVIEW&) {}
  virtual void OnSelChanged(const NMTREEVIEW&) {}
  virtual void OnBeginDrag(const NMTREEVIEW&) {}
  virtual void OnTreeKeyDown(uint16_t /*vkey*/, uint32_t /*flags*/) {}
  // Runs after each caret change of the tree itself; the base posts
  // kMsgTreeSelChanged to this tree. A derived tree may replace it.
  virtual void OnCaretChanged();
  // kMsgTreeSelChanged reached the tree.
  virtual void OnTreeSelChangedMessage() {}

  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QTreeWidgetItem* FirstVisible() const;
  QTreeWidgetItem* NextVisible(QTreeWidgetItem* item) const;
  QTreeWidgetItem* ItemOf(const QPersistentModelIndex& index) const;
  QPersistentModelIndex IndexOf(QTreeWidgetItem* item) const;
  bool OnItem(QPoint point, QTreeWidgetItem** item, bool* on_label) const;
  TVITEMNOTIFY Describe(QTreeWidgetItem* item) const;
  void NotifySelChanged(QTreeWidgetItem* old_caret, QTreeWidgetItem* item);
  void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void OnCollapsed(QTreeWidgetItem* item);
  void HandleShiftUpDown(int key);
  void HandleShiftPage(QKeyEvent* e);

  bool m_bPendingSelect = false;
  QPoint m_ptClick;
  QPersistentModelIndex m_hClickedItem;
  QPersistentModelIndex m_hFirstSelectedItem;  // the anchor
  bool m_bNotifyParent = true;
  bool m_bEditLabelPending = false;
  uint32_t m_idTimer = 0;
  uint32_t m_dwStyle = 0;
};
