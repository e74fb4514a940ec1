/*
 * Implements a horizontal slider that converts between an integer position and a pixel, in both
 * directions. TrackGeometry gives both conversions the same end points, so the thumb is drawn
 * where a click would place it, give or take rounding. Mouse handlers convert the point, store the
 * position and send it to the receiver as a WM_NOTIFY: TB_THUMBTRACK during the drag and
 * TB_ENDTRACK at release.
 */
#include "tessel/sliderctrlex.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr COLORREF kKey = 0xFF00FF;
}

CSliderCtrlEx::CSliderCtrlEx() {
  m_strClassName = "SliderCtrlEx";
  m_dwBaseWndStyle |= BWS_TRACKHOVER;
  setCursor(Qt::PointingHandCursor);
}

CSliderCtrlEx::~CSliderCtrlEx() = default;

BOOL CSliderCtrlEx::SetImage(UINT normal, UINT hover, UINT pressed, UINT disabled, UINT track) {
  m_nImageID = {normal, hover, pressed, disabled, track};
  UpdateImage();
  return TRUE;
}

void CSliderCtrlEx::UpdateImage() {
  for (size_t i = 0; i < m_bmpImage.size(); ++i) {
    // Clearing first means an id of 0 leaves the slot empty and does not keep the former image.
    m_bmpImage[i] = CBitmap();
    if (m_nImageID[i] != 0) m_bmpImage[i] = LoadImageA(m_nImageID[i]);
  }
}

void CSliderCtrlEx::SetRange(int nMin, int nMax, BOOL bRedraw) {
  // A maximum below the minimum collapses the range onto the minimum: 10 and 3 become 10 to 10.
  // The position is then pulled into the new range.
  const int mx = std::max(nMin, nMax);
  if (m_nPos < nMin) m_nPos = nMin;
  if (m_nPos > mx) m_nPos = mx;
  m_nRangeMin = nMin;
  m_nRangeMax = mx;
  if (bRedraw && GetSafeHwnd() != 0) update();
}

void CSliderCtrlEx::SetPos(int nPos) {
  m_nPos = std::min(m_nRangeMax, std::max(nPos, m_nRangeMin));
  if (GetSafeHwnd() != 0) update();
}

void CSliderCtrlEx::SetMargin(CRect rcThumb, CRect rcTrack) {
  m_rcThumbMargin = rcThumb;
  m_rcTrackMargin = rcTrack;
}

// Gives the lowest and highest x of the thumb's centre. Both ends are moved in by half a thumb so
// that it stays inside the track margins. With no margins, a width of 200 and a thumb of 20, half
// is 10, x0 is 10 and x1 is 190.
void CSliderCtrlEx::TrackGeometry(int* half, int* x0, int* x1) const {
  const CBitmap& img = m_bmpImage[0];
  // Without image 0 the thumb has no width.
  const int tw = img.isNull() ? 0 : img.width() - (m_rcThumbMargin.right - m_rcThumbMargin.left);
  *half = tw / 2;
  *x0 = m_rcTrackMargin.left + *half;
  *x1 = width() - m_rcTrackMargin.right - *half;
}

CRect CSliderCtrlEx::GetThumbRect() const {
  int half, x0, x1;
  TrackGeometry(&half, &x0, &x1);
  // A control too narrow for its thumb would turn the track around, so it gets a span of one
  // pixel.
  if (x1 < x0) x1 = x0 + 1;
  const int64_t range = static_cast<int64_t>(m_nRangeMax) - m_nRangeMin;
  // An empty range keeps the thumb at the minimum.
  const int centre =
      range == 0 ? x0
                 : x0 + static_cast<int>(std::trunc(static_cast<double>(static_cast<int64_t>(m_nPos) - m_nRangeMin) *
                                                    (x1 - x0) / static_cast<double>(range)));
  const int h0 = m_bmpImage[0].isNull() ? 0 : m_bmpImage[0].height();
  // With x0 10, x1 190 and a range of 0 to 100, position 25 puts the centre at 10 + 45 = 55 and
  // the thumb at x 45 to 65.
  return CRect(centre - half, 0, centre + half, h0);
}

int CSliderCtrlEx::GetPosFromPoint(CPoint pt) const {
  int half, x0, x1;
  TrackGeometry(&half, &x0, &x1);
  const int64_t range = static_cast<int64_t>(m_nRangeMax) - m_nRangeMin;
  // Both cases would leave nothing to scale, and the first would divide by zero.
  if (x1 == x0 || range == 0) return m_nRangeMin;
  // The product in 64 bits: range x distance overflows 32 bits on wide ranges.
  const double p = std::trunc(static_cast<double>(range * (static_cast<int64_t>(pt.x()) - x0)) / (x1 - x0) +
                              m_nRangeMin);
  // Points beyond the ends give the end values. With the same figures, x 100 gives 50, while x 5
  // gives -2 and is raised to 0. Clamping before the cast keeps the value within int.
  return static_cast<int>(std::clamp(p, static_cast<double>(m_nRangeMin), static_cast<double>(m_nRangeMax)));
}

void CSliderCtrlEx::Draw(CDC* pDC) {
  const CRect thumb = GetThumbRect();
  CPainter painter(pDC);
  // Image 4 fills the part already passed, from the left edge to the thumb's centre.
  if (thumb.left != 0 && !m_bmpImage[4].isNull()) {
    painter.HorTile(m_bmpImage[4], CRect(0, 0, (thumb.left + thumb.right) / 2, height()), CRect(), kKey);
  }
  if (m_bmpImage[0].isNull()) return;  // no thumb without its size
  // Pressed beats hover, and hover beats the enabled test, so image 3 appears only when neither is
  // set.
  const int state = m_bPressed ? 2 : m_bThumbHover ? 1 : isEnabled() ? 0 : 3;
  const CBitmap& img = m_bmpImage[static_cast<size_t>(state)];
  if (img.isNull()) return;
  const CRect& m = m_rcThumbMargin;
  const CRect src(m.left, m.top, img.width() - (m.right - m.left), img.height() - (m.bottom - m.top));
  painter.TransparentDraw(img, src, GetSystemColor(SYSCLR_TRANSPARENT), thumb);
}

void CSliderCtrlEx::Notify(UINT code, int pos) {
  NMSLIDEREX nm;
  nm.hdr.hwndFrom = GetSafeHwnd();
  nm.hdr.idFrom = GetDlgCtrlID();
  nm.hdr.code = code;
  nm.nPos = pos;
  // The payload points at a local struct, so the receiver must not keep that pointer.
  NotifyPayload payload(&nm.hdr);
  SendToReceiver(WM_NOTIFY, GetDlgCtrlID(), 0, &payload);
}

void CSliderCtrlEx::OnLButtonDown(UINT nFlags, CPoint point) {
  SetPos(GetPosFromPoint(point));
  Notify(TB_THUMBTRACK, GetPosFromPoint(point));
  CBaseWnd::OnLButtonDown(nFlags, point);
}

void CSliderCtrlEx::OnMouseMove(UINT nFlags, CPoint point) {
  CBaseWnd::OnMouseMove(nFlags, point);
  const BOOL over = GetThumbRect().PtInRect(point) ? TRUE : FALSE;
  if (over != m_bThumbHover) {
    m_bThumbHover = over;
    update();
  }
  if (m_bPressed) {
    const int pos = GetPosFromPoint(point);
    SetPos(pos);
    Notify(TB_THUMBTRACK, pos);
  }
}

void CSliderCtrlEx::OnLButtonUp(UINT nFlags, CPoint point) {
  const int pos = GetPosFromPoint(point);
  SetPos(pos);
  Notify(TB_ENDTRACK, pos);
  CBaseWnd::OnLButtonUp(nFlags, point);
}

LRESULT CSliderCtrlEx::OnMouseLeave(WPARAM wParam, LPARAM lParam) {
  // No more moves arrive once the pointer is outside, so the thumb's hover state has to be cleared
  // here.
  m_bThumbHover = FALSE;
  return CBaseWnd::OnMouseLeave(wParam, lParam);
}

BOOL CSliderCtrlEx::OnSetCursor(CPoint) {
  setCursor(Qt::PointingHandCursor);
  return TRUE;
}
