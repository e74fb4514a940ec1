#pragma once
// COsdWnd (internal to the library): one overlay line of COsdMan: green text, centred on one line, on a
// dark fill. UI thread.
#include "tessel/basewnd.h"

class COsdWnd : public CBaseWnd {  // internal: not exported
 public:
  COsdWnd();
  ~COsdWnd() override;

 protected:
  void Draw(CDC* pDC) override;
  // The overlay never keeps the keyboard focus: it goes to the parent.
  void focusInEvent(QFocusEvent* e) override;
};
