/*
 * Keeps text overlays on top of a video window. An overlay is created when SetText or Show first
 * needs it, and only slot 0 can be created. Attach has to come first, since creation and
 * positioning both need the video window.
 */
#include "tessel/osdman.h"

#include "tesseltrace.h"

COsdMan::COsdMan() = default;

COsdMan::~COsdMan() = default;

void COsdMan::Attach(CWnd* pVideoWnd, int nLines) {
  m_pVideoWnd = pVideoWnd;
  m_nLines = nLines;
}

// Existing overlays stay as they are; they are just no longer repositioned, and no new one can be
// made.
void COsdMan::Detach() { m_pVideoWnd = nullptr; }

BOOL COsdMan::CreateOsdWnd(int nIndex) {
  if (nIndex < 0 || nIndex >= static_cast<int>(m_pOsdWnd.size())) return FALSE;
  if (m_pOsdWnd[static_cast<size_t>(nIndex)]) return TRUE;
  if (nIndex != 0 || m_pVideoWnd == nullptr) return FALSE;
  auto* wnd = new COsdWnd;
  m_pOsdWnd[0] = wnd;
  // Hidden until Show; the video window owns it from here on.
  return wnd->Create(m_pVideoWnd, CRect(m_pVideoWnd->rect()), 0, WS_CHILD);
}

void COsdMan::SetText(int nIndex, const QString& strText, void*) {
  TESSEL_TRACE(tessel::kTraceLevelInfo, "set OSD %d:%s", nIndex, strText.toUtf8().constData());
  CreateOsdWnd(nIndex);
  // CreateOsdWnd refuses a bad index but its result is not used here, so the range is checked
  // again before the array is read.
  if (nIndex < 0 || nIndex >= static_cast<int>(m_pOsdWnd.size())) return;
  COsdWnd* wnd = m_pOsdWnd[static_cast<size_t>(nIndex)];
  if (wnd == nullptr) return;
  wnd->SetWindowText(strText);
}

void COsdMan::Show(int nIndex, int) {
  TESSEL_TRACE(tessel::kTraceLevelInfo, "show osd:%d", nIndex);
  UpdatePos();
  CreateOsdWnd(nIndex);
  if (nIndex < 0 || nIndex >= static_cast<int>(m_pOsdWnd.size())) return;
  COsdWnd* wnd = m_pOsdWnd[static_cast<size_t>(nIndex)];
  if (wnd != nullptr && wnd->GetSafeHwnd() != 0) wnd->show();
}

void COsdMan::UpdatePos() {
  if (m_pVideoWnd == nullptr) return;
  for (size_t i = 0; i < m_pOsdWnd.size(); ++i) {
    COsdWnd* wnd = m_pOsdWnd[i];
    if (wnd == nullptr || wnd->GetSafeHwnd() == 0) continue;
    QRect r(m_pVideoWnd->mapToGlobal(QPoint(0, 0)), m_pVideoWnd->size());
    // Overlay 0 covers the top left quarter: a video of 800 by 600 gives 400 by 300 at the same
    // corner.
    if (i == 0) r.setSize(QSize(r.width() / 2, r.height() / 2));
    // The overlay keeps the parent it was made with, even after a new Attach.
    QWidget* parent = wnd->parentWidget();
    wnd->setGeometry(parent != nullptr ? QRect(parent->mapFromGlobal(r.topLeft()), r.size()) : r);
    wnd->update();
  }
}
