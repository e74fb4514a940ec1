/*
 * Runs a strip of tabs, with a chevron bar at the right when the tabs do not all fit. The items
 * are private copies in a list, and their rectangles are worked out from that list on demand, so
 * painting and hit testing share one layout. Mouse handlers keep the hovered, pressed and selected
 * indices, and the parent hears of selections and chevron pushes through WM_NOTIFY. Create should
 * come before InsertItem, since a tab's width is fixed at insertion from the loaded bitmap and the
 * font.
 */
#include "tessel/mptabctrl.h"

#include <QCursor>
#include <QFontMetrics>
#include <algorithm>

#include "bmpfile.h"
#include "platform/qt/qtwinmsg.h"
#include "tessel/painter.h"
#include "tessel/tesselapp.h"

namespace {

constexpr COLORREF kKey = 0xFF00FF;
const QColor kTextOn(221, 247, 237);
const QColor kTextOff(51, 41, 151);

// A bitmap that failed to load counts as 0 by 0, so layout code needs no null checks.
CSize SizeOf(const CBitmap& img) { return img.isNull() ? CSize{0, 0} : CSize{img.width(), img.height()}; }

}  // namespace

CMPTabCtrl::CMPTabCtrl() = default;

CMPTabCtrl::~CMPTabCtrl() { Empty(); }

BOOL CMPTabCtrl::RegisterClassA() {
  static bool registered = false;  // once per process
  registered = true;
  return registered ? TRUE : FALSE;
}

BOOL CMPTabCtrl::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterClassA()) return FALSE;
  cs.lpszClass = "CMPTabCtrl";
  return CBaseWnd::PreCreateWindow(cs);
}

BOOL CMPTabCtrl::Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) {
  const BOOL ok = CreateChild(pParentWnd, rect, nID, dwStyle);
  Init();
  // Arial 10 points; the fonts package maps it to its metric twin.
  m_fontText = QFont(QStringLiteral("Arial"));
  m_fontText.setStyleHint(QFont::SansSerif);
  m_fontText.setPointSize(10);
  return ok;
}

BOOL CMPTabCtrl::Init() {
  static const char* const kFiles[8] = {
      "5010_TabPageNormal.bmp",     "5030_TabPageHover.bmp",     "5020_TabPageDown.bmp",
      "5050_TabChevron_Normal.bmp", "5052_TabChevron_Hover.bmp", "5048_TabChevron_Down.bmp",
      "5100_TabBK.bmp",             "5060.bmp"};
  CBitmap* images[8] = {&m_bmpTab[0],        &m_bmpTab[1],        &m_bmpTab[2], &m_bmpChevronTab[0],
                       &m_bmpChevronTab[1], &m_bmpChevronTab[2], &m_bmpTabBk,  &m_bmpChevronBar};
  const std::string skin = TesselApp().GetSkinPath();
  // The files are read again on every call, so that after a colour change the hue is applied to
  // the original pixels.
  for (int i = 0; i < 8; ++i) *images[i] = tessel::LoadBitmapFile(skin + kFiles[i]);
  // Sizes come from the normal images alone. Items already in the list keep the width and height
  // they were given at insertion.
  m_sizeTab = SizeOf(m_bmpTab[0]);
  m_sizeChevronTab = SizeOf(m_bmpChevronTab[0]);
  const tagHLS base = CColor::Rgb2Hls(GetSystemColor(SYSCLR_BASE));
  for (CBitmap* img : images) CColor::ReplaceHls(img, 0, 0, -1, -1, base.hue, 0, kKey, 1);
  return TRUE;
}

void CMPTabCtrl::Empty() {
  for (CBitmap& b : m_bmpTab) b = CBitmap();
  for (CBitmap& b : m_bmpChevronTab) b = CBitmap();
  m_bmpTabBk = CBitmap();
  m_bmpChevronBar = CBitmap();
  m_listItems.clear();
}

void CMPTabCtrl::OnBaseColorChanged() {
  Init();
  CBaseWnd::OnBaseColorChanged();
}

BOOL CMPTabCtrl::InsertItem(int nIndex, const tagMPTCItem* pItem) {
  // An index equal to the count is allowed and appends.
  if (pItem == nullptr || nIndex < 0 || nIndex > GetItemCount()) return FALSE;
  // The list owns this copy, so the caller's struct may go away afterwards. Width and height are
  // computed here and not taken from the caller.
  auto item = std::make_unique<tagMPTCItem>();
  item->nID = pItem->nID;
  item->strText = pItem->strText;
  item->dwData = pItem->dwData;
  item->dwFlags = pItem->dwFlags;
  const int text = QFontMetrics(m_fontText).horizontalAdvance(QString::fromStdString(item->strText));
  // The text gets 20 spare pixels, but a tab is never narrower than its bitmap. With a 60 pixel
  // bitmap, a 75 pixel text gives 95 and a 30 pixel text gives 60.
  item->nWidth = std::max(m_sizeTab.cx, text + 20);
  item->nHeight = m_sizeTab.cy;
  m_listItems.insert(std::next(m_listItems.begin(), nIndex), std::move(item));
  return TRUE;
}

// The returned pointer still belongs to the list and dies with the item, for instance in Empty.
tagMPTCItem* CMPTabCtrl::GetItem(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetItemCount()) return nullptr;
  return std::next(m_listItems.begin(), nIndex)->get();
}

// With duplicate ids the first item in list order wins; -1 means none was found.
int CMPTabCtrl::FindIndexById(UINT nID) const {
  int i = 0;
  for (const auto& item : m_listItems) {
    if (item->nID == nID) return i;
    ++i;
  }
  return -1;
}

CRect CMPTabCtrl::GetItemRect(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetItemCount()) return CRect(0, 0, 0, 0);
  // Tabs start 4 pixels in and follow each other without gaps. With widths 60 and 95, item 1 spans
  // x 64 to 159. A chevron item takes its bitmap's width whatever its text.
  int x = 4, i = 0;
  for (const auto& item : m_listItems) {
    const int w = (item->dwFlags & MPTCIF_CHEVRON) ? m_sizeChevronTab.cx : item->nWidth;
    if (i == nIndex) return CRect(x, 0, x + w, m_sizeTab.cy);
    x += w;
    ++i;
  }
  return CRect(0, 0, 0, 0);
}

BOOL CMPTabCtrl::IsAllTabsVisible() const {
  if (m_listItems.empty()) return TRUE;
  // Tabs run left to right, so the last right edge decides for the whole strip.
  return GetItemRect(GetItemCount() - 1).right <= width() ? TRUE : FALSE;
}

CRect CMPTabCtrl::GetChevronBarRect() const {
  const CSize bar = SizeOf(m_bmpChevronBar);
  // The bar sits flush with the right edge. Without its bitmap the rectangle is empty and cannot
  // be hit.
  return CRect(width() - bar.cx, 0, width(), bar.cy);
}

int CMPTabCtrl::HitTestAt(CPoint pt) const {
  for (int i = 0; i < GetItemCount(); ++i) {
    if (!GetItemRect(i).PtInRect(pt)) continue;
    // The bar is painted over the tabs, so it wins where both lie under the point. The result is a
    // tab index, -2 for the bar or -1 for neither.
    if (!IsAllTabsVisible() && GetChevronBarRect().PtInRect(pt)) return -2;
    return i;
  }
  return -1;
}

int CMPTabCtrl::HitTest(TCHITTESTINFO* pInfo) const {
  return HitTestAt(pInfo != nullptr ? pInfo->pt : mapFromGlobal(QCursor::pos()));
}

LRESULT CMPTabCtrl::SendToParent(platform::MessagePayload* payload) {
  HWND parent = platform::qt::WindowFor(parentWidget());
  int64_t result = 0;
  // Without a parent window, or when sending fails, the caller gets 0.
  if (parent == 0 || !platform::SendMessage(parent, WM_NOTIFY, GetSafeHwnd(), 0, payload, &result)) return 0;
  return result;
}

LRESULT CMPTabCtrl::SendNotify(UINT, LPARAM) {
  NMHDR hdr;
  hdr.hwndFrom = GetSafeHwnd();
  hdr.idFrom = GetDlgCtrlID();
  hdr.code = TCN_SELCHANGE;
  NotifyPayload payload(&hdr);
  return SendToParent(&payload);
}

int CMPTabCtrl::SetCurSel(int nIndex) {
  if (nIndex < 0 || nIndex >= GetItemCount()) return -1;
  // Choosing the current tab again sends nothing. As m_nCurSel is stored before the notice goes
  // out, a parent that sets the same tab from its handler ends here and does not loop.
  if (nIndex == m_nCurSel) return nIndex;
  m_nCurSel = nIndex;
  if (GetSafeHwnd() != 0) update();
  SendNotify(TCN_SELCHANGE, 0);
  return m_nCurSel;  // the parent may have changed it meanwhile
}

void CMPTabCtrl::Draw(CDC* pDC) {
  CPainter painter(pDC);
  painter.HorTile(m_bmpTabBk, CRect(0, 0, width(), height()), CRect(), kKey);
  pDC->setFont(m_fontText);
  int i = 0;
  for (const auto& item : m_listItems) {
    const auto& set = (item->dwFlags & MPTCIF_CHEVRON) ? m_bmpChevronTab : m_bmpTab;
    const CRect rc = GetItemRect(i);
    const CBitmap* img = &set[0];
    QColor text = kTextOff;
    // The selected look takes precedence over hover and press.
    if (i == m_nCurSel) {
      img = &set[2];
      text = kTextOn;
    } else if (m_bMouseIn && m_nHoverItem == i) {
      if (!m_bLButtonDown) {
        img = &set[1];
      } else if (m_nPressItem == i || m_nPressItem == -1) {
        img = &set[2];
        text = kTextOn;
      }
    }
    painter.HorTileEx(*img, rc, CRect(), 24, 24, kKey);
    pDC->setPen(text);
    pDC->drawText(rc.ToQRect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(item->strText));
    ++i;
  }
  // Drawn last so that it covers the tabs beneath it, matching the order in HitTestAt.
  if (!IsAllTabsVisible()) painter.HorTile(m_bmpChevronBar, GetChevronBarRect(), CRect(), kKey);
}

LRESULT CMPTabCtrl::OnMouseHover(WPARAM, LPARAM) {
  update();
  return 0;
}

LRESULT CMPTabCtrl::OnMouseLeave(WPARAM, LPARAM) {
  m_bMouseIn = FALSE;
  // A chevron tab's notice may open a menu that takes the mouse: no repaint then.
  if (!m_bChevronMenu) update();
  return 0;
}

void CMPTabCtrl::OnMouseMove(UINT, CPoint point) {
  if (!m_bMouseIn) {
    m_bMouseIn = TRUE;
    TrackMouseLeave();
    OnMouseHover(0, 0);
  }
  const int hit = HitTestAt(point);
  // The hover index may also be -1 or -2; neither equals a tab index, so no tab lights up.
  if (hit != m_nHoverItem) {
    m_nHoverItem = hit;
    update();
  }
}

void CMPTabCtrl::OnLButtonDown(UINT, CPoint point) {
  if (m_bLButtonDown) return;
  m_bLButtonDown = TRUE;
  m_nPressItem = HitTestAt(point);
  update();
}

void CMPTabCtrl::OnLButtonUp(UINT, CPoint point) {
  if (!m_bLButtonDown) return;
  m_bLButtonDown = FALSE;
  const int hit = HitTestAt(point);
  // Press and release must land on the same target. Pressing on tab 2 and releasing on tab 3 does
  // nothing but repaint.
  if (hit == -2 && m_nPressItem == -2) {
    NMMPTCCHEVRON nm;
    nm.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), RBN_CHEVRONPUSHED};
    nm.rc = GetChevronBarRect();
    NotifyPayload payload(&nm.hdr);
    SendToParent(&payload);
  } else if (hit >= 0 && hit == m_nPressItem) {
    // A hit of 0 or more came from the list just now, so GetItem cannot return null here.
    tagMPTCItem* item = GetItem(hit);
    if (item->dwFlags & MPTCIF_CHEVRON) {
      NMMPTCCHEVRON nm;
      nm.hdr = NMHDR{GetSafeHwnd(), GetDlgCtrlID(), RBN_CHEVRONPUSHED};
      nm.pItem = item;
      nm.rc = GetItemRect(hit);
      NotifyPayload payload(&nm.hdr);
      // The flag covers just the time of the send; OnMouseLeave reads it to skip its repaint.
      m_bChevronMenu = TRUE;
      SendToParent(&payload);
      m_bChevronMenu = FALSE;
    } else {
      const int old = m_nCurSel;
      m_nCurSel = hit;
      // A click on the tab already selected raises no notice.
      if (old != hit) SendNotify(TCN_SELCHANGE, 0);
    }
  }
  update();
}

void CMPTabCtrl::OnCancelMode() {
  // A cancelled press is dropped without telling the parent, and a later release is then ignored
  // by OnLButtonUp.
  if (m_bLButtonDown) {
    m_bLButtonDown = FALSE;
    update();
  }
  CBaseWnd::OnCancelMode();
}

BOOL CMPTabCtrl::OnSetCursor(CPoint point) {
  // The hand over every tab and the chevron bar (tab 1 included).
  if (HitTestAt(point) == -1) {
    unsetCursor();
    return FALSE;
  }
  setCursor(Qt::PointingHandCursor);
  return TRUE;
}
