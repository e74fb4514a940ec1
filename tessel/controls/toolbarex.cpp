/*
 * A child control that paints its whole area in one solid red and hands left-button presses and
 * releases on to CBaseWnd; creation passes through CreateChild, whose result goes back to the
 * caller as it is.
 */
#include "tessel/toolbarex.h"

#include "tesseltrace.h"

CToolBarEx::CToolBarEx() { m_strClassName = "CToolBarEx"; }

CToolBarEx::~CToolBarEx() = default;

BOOL CToolBarEx::Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  // The real result: a caller must learn that no window was made.
  return CreateChild(pParentWnd, rect, nID, dwStyle);
}

BOOL CToolBarEx::RegisterClassA() {
  static bool registered = false;  // once per process
  registered = true;
  return registered ? TRUE : FALSE;
}

void CToolBarEx::paintEvent(QPaintEvent*) {
  QPainter dc(this);
  dc.fillRect(rect(), QColor(255, 0, 0));
}

void CToolBarEx::OnLButtonDown(UINT nFlags, CPoint point) {
  // The trace comes first, so a press is recorded before the base class acts on it.
  TESSEL_TRACE(tessel::kTraceLevelInfo, "CToolBarEx::OnLButtonDown");
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CToolBarEx::OnLButtonUp(UINT nFlags, CPoint point) {
  TESSEL_TRACE(tessel::kTraceLevelInfo, "CToolBarEx::OnLButtonUp");
  CBaseWnd::OnLButtonUp(nFlags, point);
}
