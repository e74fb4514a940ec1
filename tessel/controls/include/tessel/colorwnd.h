#pragma once
// CColorWnd: a colour strip for picking the base colour: a hue bar across all
// hues or a lightness bar of one hue, each with a small white mark at the
// current base colour. A press, and a drag while pressed, over the picker
// sends WM_COLORPICK (wparam the control id, lparam 0) to the parent. UI
// thread.
#include "tessel/basewnd.h"

inline constexpr uint32_t WM_COLORPICK = 0x07E8;
inline constexpr DWORD CWS_HUEBAR = 0x0100;
inline constexpr DWORD CWS_LIGHTBAR = 0x0200;

class TESSEL_API CColorWnd : public CBaseWnd {
 public:
  CColorWnd();
  ~CColorWnd() override;

  void ModifyStyleCS(DWORD dwRemove, DWORD dwAdd, DWORD dwUnused = 0);
  void SetHue(WORD wHue);
  void SetStartColor(COLORREF clr);

 protected:
  void Draw(CDC* pDC) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;

  DWORD m_dwStyleCS = 3;
  WORD m_wHue = 217;
  COLORREF m_clrStart = 0x808080;

 private:
  void SendPick();
};
