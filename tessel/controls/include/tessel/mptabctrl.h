#pragma once
// CMPTabCtrl: a skinned single-row tab strip. Tabs are laid out from the left
// at their caption width; when they do not fit, a chevron bar is drawn over
// the right end, and a click on it asks the parent (RBN_CHEVRONPUSHED) to
// offer the tabs that do not fit. A chevron tab sends the same notification
// with its own record instead of becoming the selection. Selection changes
// go to the parent as TCN_SELCHANGE. Notifications are sent to the parent
// window (not the receiver) as WM_NOTIFY with wparam the strip's handle and
// the record as a NotifyPayload. Skin images come from the skin folder and
// follow the base colour. UI thread.
#include <QFont>
#include <array>
#include <list>
#include <memory>
#include <string>

#include "tessel/basewnd.h"

inline constexpr DWORD MPTCIF_CHEVRON = 0x1;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551);
inline constexpr UINT RBN_CHEVRONPUSHED = static_cast<UINT>(-841);

struct tagMPTCItem {
  UINT nID = 0;
  std::string strText;
  DWORD dwData = 0;   // carried unchanged
  DWORD dwFlags = 0;  // MPTCIF_CHEVRON; other bits carried unchanged
  int nWidth = 0;     // set by InsertItem
  int nHeight = 0;    // set by InsertItem
};

// The chevron notification: pItem is null for the chevron bar.
struct NMMPTCCHEVRON {
  NMHDR hdr;
  tagMPTCItem* pItem = nullptr;
  CRect rc;
};

struct TCHITTESTINFO {
  CPoint pt;
  UINT flags = 0;  // not written
};

class TESSEL_API CMPTabCtrl : public CBaseWnd {
 public:
  CMPTabCtrl();
  ~CMPTabCtrl() override;

  // Makes the window, then loads the skin and the font whatever the result;
  // returns the creation result. Sets no receiver.
  BOOL Create(CWnd* pParentWnd, CRect rect, UINT nID, DWORD dwStyle) override;
  // Inserts a copy of the record so that it gets index nIndex (0..count);
  // FALSE and nothing changed outside that range. No redraw.
  BOOL InsertItem(int nIndex, const tagMPTCItem* pItem);
  // The strip's own record; null out of range.
  tagMPTCItem* GetItem(int nIndex) const;
  int GetItemCount() const { return static_cast<int>(m_listItems.size()); }
  int FindIndexById(UINT nID) const;
  int GetCurSel() const { return m_nCurSel; }
  // -1 out of range (nothing changed); the current index without a notice;
  // otherwise selects, notifies and returns the selection after the notice.
  int SetCurSel(int nIndex);
  // The tab index under pInfo->pt (client coordinates; the cursor when null),
  // -2 over the chevron bar while the tabs overflow, -1 for none.
  int HitTest(TCHITTESTINFO* pInfo) const;

  void OnBaseColorChanged() override;

 protected:
  BOOL Init();
  void Empty();
  CRect GetItemRect(int nIndex) const;
  CRect GetChevronBarRect() const;
  BOOL IsAllTabsVisible() const;
  // Sends TCN_SELCHANGE to the parent (the arguments are not used).
  LRESULT SendNotify(UINT code, LPARAM lParam);
  int HitTestAt(CPoint pt) const;

  void Draw(CDC* pDC) override;
  BOOL RegisterClassA() override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  LRESULT OnMouseHover(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam) override;
  void OnMouseMove(UINT nFlags, CPoint point) override;
  void OnLButtonDown(UINT nFlags, CPoint point) override;
  void OnLButtonUp(UINT nFlags, CPoint point) override;
  void OnCancelMode() override;
  BOOL OnSetCursor(CPoint point) override;

  std::array<CBitmap, 3> m_bmpTab;         // normal, hover, down
  std::array<CBitmap, 3> m_bmpChevronTab;  // normal, hover, down
  CBitmap m_bmpTabBk;
  CBitmap m_bmpChevronBar;
  BOOL m_bMouseIn = FALSE;
  BOOL m_bLButtonDown = FALSE;
  std::list<std::unique_ptr<tagMPTCItem>> m_listItems;
  int m_nPressItem = -1;
  int m_nHoverItem = -1;
  int m_nCurSel = -1;
  CSize m_sizeTab;
  CSize m_sizeChevronTab;
  BOOL m_bChevronMenu = FALSE;
  QFont m_fontText;

 private:
  LRESULT SendToParent(platform::MessagePayload* payload);
};
