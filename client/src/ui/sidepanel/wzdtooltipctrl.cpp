/*
 * Sets a tip on the owner's direct child whose objectName is the decimal id.
 */
#include "wzdtooltipctrl.h"

void CWzdToolTipCtrl::AddWindowTool(unsigned id, const QString& text) {
  if (m_pOwner.isNull()) return;
  QWidget* tool = m_pOwner->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
  if (tool != nullptr) tool->setToolTip(text);
}
