/*
 * Draws a button from one bitmap per state and posts a completed click to its receiver. SetImage
 * stores the ids and loads the images; sizing and shaping need a window, so OnCreate runs
 * AdjustSize again for images set earlier. The mouse handlers request repaints, and Draw picks the
 * state afresh from the enabled, checked, pressed and hover flags.
 */
#include "tessel/buttonex.h"

#include "tessel/painter.h"

namespace {
constexpr DWORD kKey = 0xFF00FF;
}

CButtonEx::CButtonEx() {
  m_strClassName = "ButtonEx";
  m_dwBaseWndStyle = BWS_DRAWBK | BWS_TRACKHOVER;
}

CButtonEx::~CButtonEx() = default;

int CButtonEx::SetImage(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT mask, DWORD, CRect rcSrc) {
  m_nImageID = {normal, hover, pressed, disabled, mask};
  m_rcSrc = rcSrc;
  UpdateImage();
  return 1;
}

// Starts again from the stored ids because the recolouring below changes the pixels in place; on
// images already adjusted the lightness shifts would add up. A zero normal id leaves the present
// images alone.
void CButtonEx::UpdateImage() {
  if (m_nImageID[0] == 0) return;
  for (CBitmap& b : m_bmpState) b = CBitmap();
  for (size_t i = 0; i < 4; ++i) m_bmpState[i] = LoadImageA(m_nImageID[i]);
  if (m_nImageID[4] != 0) m_bmpState[4] = LoadImageA(m_nImageID[4]);
  if (m_dwBaseWndStyle & BES_BASECOLOR) {
    WORD hue, lum, sat;
    CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE), hue, lum, sat);
    // The mask at index 4 stays out: its magenta pixels give the outline.
    for (size_t i = 0; i < 4; ++i) {
      if (!m_bmpState[i].isNull()) CColor::ReplaceHls(&m_bmpState[i], 0, 0, -1, -1, hue, 0, kKey, 1);
    }
  }
  if (m_dwBaseWndStyle & BES_AUTOLIGHT) {
    CColor::AdjustHls(&m_bmpState[1], 0, 0, -1, -1, 0, 20, 0, kKey, 1);
    CColor::AdjustHls(&m_bmpState[2], 0, 0, -1, -1, 0, -20, 0, kKey, 1);
  }
  AdjustSize();
}

void CButtonEx::SetCheck(BOOL bCheck) {
  if ((bCheck != FALSE) == (m_bCheck != FALSE)) return;
  m_bCheck = bCheck;
  if (GetSafeHwnd() != 0) update();
}

void CButtonEx::AdjustSize() {
  if (GetSafeHwnd() == 0) return;
  const CBitmap& normal = m_bmpState[0];
  if (!m_rcSrc.IsRectEmpty()) {
    resize(m_rcSrc.Width(), m_rcSrc.Height());
  } else if (!normal.isNull()) {
    resize(normal.size());
  }
  if (!(m_dwBaseWndStyle & BES_SHAPED)) return;
  // Without a mask and without a source rectangle there is no outline to take.
  if (m_bmpState[4].isNull() && m_rcSrc.IsRectEmpty()) return;
  setMask(Bmp2Rgn(m_bmpState[4], m_rcSrc, kKey));
  update();
}

int CButtonEx::OnCreate() {
  AdjustSize();
  return 0;
}

void CButtonEx::Draw(CDC* pDC) {
  const CBitmap& normal = m_bmpState[0];
  if (normal.isNull()) return;
  // Disabled wins over checked or pressed, and those over hover; a checked button gets state 3, so
  // image index 2 is drawn.
  if (!isEnabled()) {
    m_nState = 4;
  } else if (((m_dwBaseWndStyle & BES_CHECK) && m_bCheck) || m_bPressed) {
    m_nState = 3;
  } else if (m_bHover) {
    m_nState = 2;
  } else {
    m_nState = 1;
  }
  const CRect src = m_rcSrc.IsRectEmpty() ? CRect(0, 0, normal.width(), normal.height()) : m_rcSrc;
  CPainter(pDC).TransparentDraw(m_bmpState[static_cast<size_t>(m_nState - 1)], src,
                                GetSystemColor(SYSCLR_TRANSPARENT), CRect(0, 0, width(), height()));
}

void CButtonEx::OnLButtonDown(UINT nFlags, CPoint point) {
  update();
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CButtonEx::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_bPressed) {
    update();
    if (m_hMsgReceiver != 0 && IsOverSelf(point)) {
      // Toggled before the post, so the receiver already finds the new check state; the update()
      // above merely queues a repaint, which will show it too.
      if (m_dwBaseWndStyle & BES_CHECK) m_bCheck = !m_bCheck;
      platform::PostMessage(m_hMsgReceiver, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(GetDlgCtrlID()), BN_CLICKED),
                            GetSafeHwnd());
    }
  }
  CBaseWnd::OnLButtonUp(nFlags, point);
}

void CButtonEx::OnBaseColorChanged() {
  UpdateImage();
  CBaseWnd::OnBaseColorChanged();
}
