/*
 * Keeps command ids as decimal text in object names and hands them to a dialog's update handlers
 * when its menu is about to show.
 */
#include "CmdUI.h"

#include <QAction>
#include <QMenu>

unsigned CommandId(const QObject* object) {
  if (!object) return 0;
  bool ok = false;
  const QString name = object->objectName();
  // toUInt() alone would take "+5" or " 5". Text such as "12a" or "4294967296" passes this test
  // but fails the conversion, which also gives 0.
  if (name.isEmpty() || !name.front().isDigit()) return 0;  // no sign, no blank
  unsigned id = name.toUInt(&ok, 10);
  return ok ? id : 0;
}

void SetCommandId(QObject* object, unsigned id) { object->setObjectName(QString::number(id)); }

void CCmdUI::Enable(bool on) { m_pAction->setEnabled(on); }

void CCmdUI::SetCheck(int check) {
  if (m_bPopup) return;
  m_pAction->setCheckable(true);
  m_pAction->setChecked(check != 0);
}

void CCmdUI::SetText(const QString& text) { m_pAction->setText(text); }

void DialogInitMenuPopup(CmdUITarget* dialog, QMenu* menu) {
  if (!dialog || !menu) return;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    QMenu* sub = action->menu();
    unsigned id = 0;
    if (sub) {
      const auto items = sub->actions();
      // An empty sub-menu leaves id at 0, so its item is skipped below.
      if (!items.isEmpty()) id = CommandId(items.front());
    } else {
      id = CommandId(action);
    }
    if (id == 0) continue;
    CCmdUI ui(id, action, sub != nullptr);
    dialog->OnUpdateCmdUI(&ui);
  }
}

void InstallDialogMenuUpdate(CmdUITarget* dialog, QMenu* menu) {
  // The connection ends with the menu, its context object; dialog is a plain captured pointer and
  // must stay alive until then.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [dialog, menu] { DialogInitMenuPopup(dialog, menu); });
}
