#pragma once
// CMPStaticEx: a caption-bar strip that tiles "3961_CaptionBar.bmp" from the
// skin folder across its width. A plain widget, not a skinned window: no base
// colour, no receiver; the image is loaded once, in Create. UI thread.
#include <QWidget>
#include <string>

#include "tessel/color.h"
#include "tessel/painter.h"
#include "tessel/tesselexport.h"
#include "tessel/wintypes.h"

class TESSEL_API CMPStaticEx : public QWidget {
 public:
  CMPStaticEx();
  ~CMPStaticEx() override;
  // Makes the child window (WS_VISIBLE shows it), then loads the image
  // whatever the result; returns the creation result.
  BOOL Create(QWidget* pParentWnd, CRect rect, UINT nID, DWORD dwStyle);
  HWND GetSafeHwnd() const { return m_hWnd; }

 protected:
  BOOL Init();
  void Empty();
  void Draw(CDC* pDC);
  BOOL RegisterClassA();
  virtual BOOL PreCreateWindow();
  void paintEvent(QPaintEvent* e) override;

  CBitmap m_bmpCaption;

 private:
  HWND m_hWnd = 0;
};
