#pragma once
// Command ids on Qt objects, and the command-update pass of a dialog's
// pop-up menu. A control or menu action carries its numeric id as its
// objectName ("1137", "32771"). UI thread.
#include <QString>

class QAction;
class QMenu;
class QObject;

// The id in an object's objectName; 0 when it is not a decimal number.
unsigned CommandId(const QObject* object);
void SetCommandId(QObject* object, unsigned id);

// What an update handler may change on one menu item.
class CCmdUI {
 public:
  CCmdUI(unsigned id, QAction* action, bool popup) : m_nID(id), m_pAction(action), m_bPopup(popup) {}

  void Enable(bool on = true);
  // 0 unchecked, 1 checked; a pop-up item cannot be checked.
  void SetCheck(int check = 1);
  void SetText(const QString& text);

  const unsigned m_nID;        // the command id (a pop-up: its sub-menu's first item)
  QAction* const m_pAction;    // the item
  const bool m_bPopup;
};

// A dialog's update handlers: called once per menu item before the menu
// shows; answers whether it handled that id.
class CmdUITarget {
 public:
  virtual ~CmdUITarget() = default;
  virtual bool OnUpdateCmdUI(CCmdUI* cmdUI) = 0;
};

// Runs the target's handlers for each item of menu; a pop-up item is updated
// through the id of its sub-menu's first item; separators and items without
// an id are skipped.
void DialogInitMenuPopup(CmdUITarget* dialog, QMenu* menu);

// Calls DialogInitMenuPopup each time just before menu shows.
void InstallDialogMenuUpdate(CmdUITarget* dialog, QMenu* menu);
