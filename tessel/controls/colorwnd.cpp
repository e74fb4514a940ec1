/*
 * Paints a strip of one-pixel colour columns and tells the parent when the user presses or drags
 * on it. Draw builds the strip in an off-screen image from the style bits, the stored hue and the
 * current base colour. The pick message carries just the control id, no colour or position.
 */
#include "tessel/colorwnd.h"

#include <cmath>

#include "platform/qt/qtwinmsg.h"

namespace {

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The white mark: 6 to 3 pixels left of column i, 2 pixels high at the top.
void Mark(QPainter* p, int i) { p->fillRect(QRect(i - 6, 0, 3, 2), Qt::white); }

}  // namespace

CColorWnd::CColorWnd() { m_strClassName = "CColorWnd"; }

CColorWnd::~CColorWnd() = default;

void CColorWnd::ModifyStyleCS(DWORD dwRemove, DWORD dwAdd, DWORD) {
  m_dwStyleCS = (m_dwStyleCS & ~dwRemove) | dwAdd;
  if (GetSafeHwnd() != 0) update();
}

void CColorWnd::SetHue(WORD wHue) {
  m_wHue = wHue;
  if (GetSafeHwnd() != 0) update();
}

void CColorWnd::SetStartColor(COLORREF clr) {
  m_clrStart = clr;
  if (GetSafeHwnd() != 0) update();
}

void CColorWnd::Draw(CDC* pDC) {
  const int w = width(), h = height();
  QImage temp(w, h, QImage::Format_RGB32);
  if (temp.isNull()) return;
  temp.fill(Qt::black);
  WORD h0, l0, s0;
  CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE), h0, l0, s0);
  {
    QPainter p(&temp);
    if (m_dwStyleCS & CWS_HUEBAR) {
      const int half = w / 2;
      for (int i = 0; i < w; ++i) {
        // With w = 240 the hue starts at 26, reaches 240 at column 214 and goes on from 1 at
        // column 215.
        int hue = static_cast<int>(std::trunc(i * 240.0 / w)) + 26;
        if (hue > 240) hue -= 240;
        // Lightness climbs from 113 to 168 at mid-width and falls back: for w = 240, column 60
        // gives 140.
        const double l = i < half ? 113 + i * 55 / (w * 0.5) : 168 - (i - half) * 55 / (w * 0.5);
        const WORD lum = static_cast<WORD>(static_cast<int>(std::trunc(l)));
        p.fillRect(QRect(i, 0, 1, h), ToQColor(CColor::Hls2Rgb(static_cast<WORD>(hue), lum, 240)));
        // The mark lies on columns further left, already painted, so later columns don't cover it.
        if (static_cast<WORD>(hue) - h0 == 1) Mark(&p, i);
      }
    } else if (m_dwStyleCS & CWS_LIGHTBAR) {
      for (int i = 0; i < w; ++i) {
        const WORD lum = static_cast<WORD>(static_cast<int>(std::trunc(240 - i * 97.0 / w)));
        p.fillRect(QRect(i, 0, 1, h), ToQColor(CColor::Hls2Rgb(m_wHue, lum, 233)));
        if (lum - l0 == 1) Mark(&p, i);
      }
    }
  }
  pDC->drawImage(0, 0, temp);
}

void CColorWnd::SendPick() {
  HWND parent = platform::qt::WindowFor(parentWidget());
  if (parent != 0) platform::SendMessage(parent, WM_COLORPICK, GetDlgCtrlID(), 0, nullptr, nullptr);
}

void CColorWnd::OnLButtonDown(UINT nFlags, CPoint point) {
  if (parentWidget() != nullptr && IsOverSelf(point)) SendPick();
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CColorWnd::OnMouseMove(UINT nFlags, CPoint point) {
  // Dragging off the strip pauses the picks; they resume on return while still pressed.
  if (m_bPressed && parentWidget() != nullptr && IsOverSelf(point)) SendPick();
  CBaseWnd::OnMouseMove(nFlags, point);
}
