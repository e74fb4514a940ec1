#pragma once
// CMPButton: a button whose normal, hover and pressed images are bitmap files
// in the skin folder, drawn from one rectangle of the image and recoloured to
// the base hue. A click released inside is posted to the parent as
// WM_COMMAND (BN_CLICKED, lparam the button's handle). UI thread.
#include <array>
#include <string>

#include "tessel/basewnd.h"

class TESSEL_API CMPButton : public CBaseWnd {
 public:
  CMPButton();
  ~CMPButton() override;

  // Makes the window of class "CMPButton"; sets no receiver.
  BOOL Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) override;
  // Loads the three files (names relative to the skin folder; an empty first
  // name reloads the stored ones), takes the normal image's size when no
  // image rectangle is set, and recolours to the base hue. Returns 1.
  int SetImage(const std::string& normal, const std::string& hover, const std::string& pressed);
  // Empty: the normal image's rectangle. The window takes its size.
  void SetImageRect(CRect rc);

  void OnBaseColorChanged() override;

 protected:
  // Loads "4008.bmp", "4010.bmp" and "4009.bmp" from the skin folder as is.
  int Init();
  // 1 when the point lies in the client area, else -1.
  int HitTest(CPoint point) const;
  void Draw(CDC* pDC) override;
  BOOL RegisterClassA() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void paintEvent(QPaintEvent* e) override;

  BOOL m_bLButtonDown = FALSE;
  std::array<CBitmap, 3> m_bmpState;  // normal, hover, pressed
  std::array<std::string, 3> m_strImage;
  CRect m_rcImage;
  BOOL m_bMouseIn = FALSE;
  int m_nHit = -1;
};
