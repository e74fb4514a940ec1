#pragma once
// CToolBarEx: the frame of a tool bar without buttons: a red window whose
// clicks are only traced. UI thread.
#include "tessel/basewnd.h"

class TESSEL_API CToolBarEx : public CBaseWnd {
 public:
  CToolBarEx();
  ~CToolBarEx() override;
  // Makes the window of class "CToolBarEx"; sets no receiver. Returns whether
  // the window was made.
  BOOL Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) override;

 protected:
  BOOL RegisterClassA() override;
  void paintEvent(QPaintEvent* e) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
};
