#pragma once
// CButtonEx: a push or check button drawn from one bitmap per state (normal,
// hover, pressed, disabled) plus an optional shape mask that cuts the window
// to its outline; magenta pixels show the background window. A completed
// click is posted to the receiver as WM_COMMAND (BN_CLICKED, lparam the
// button's handle). UI thread.
#include <array>

#include "tessel/basewnd.h"

inline constexpr DWORD BES_BASECOLOR = 0x00020000;
inline constexpr DWORD BES_SHAPED = 0x00040000;
inline constexpr DWORD BES_CHECK = 0x00080000;
inline constexpr DWORD BES_AUTOLIGHT = 0x00100000;

class TESSEL_API CButtonEx : public CBaseWnd {
 public:
  CButtonEx();
  ~CButtonEx() override;

  // Stores the ids (normal, hover, pressed, disabled, shape mask; 0 for
  // none) and the source rectangle (empty: the whole image), then loads the
  // images. Returns 1.
  int SetImage(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT mask, DWORD unused = 0,
               CRect rcSrc = CRect());
  void SetCheck(BOOL bCheck);
  int GetCheck() const { return m_bCheck ? TRUE : FALSE; }
  // Sizes the window to the source rectangle or the normal image and, with
  // BES_SHAPED, cuts it to the mask's non-magenta pixels. Only once the
  // window exists.
  void AdjustSize();

  void OnBaseColorChanged() override;

 protected:
  void UpdateImage();
  void Draw(CDC* pDC) override;
  int OnCreate() override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;

  std::array<CBitmap, 5> m_bmpState;  // normal, hover, pressed, disabled, mask
  std::array<UINT, 5> m_nImageID{};
  CRect m_rcSrc;
  int m_nState = 1;  // 1 normal, 2 hover, 3 pressed or checked, 4 disabled
  BOOL m_bCheck = FALSE;
};
