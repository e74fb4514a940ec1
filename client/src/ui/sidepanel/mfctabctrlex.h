#pragma once
// CMFCTabCtrlEx: a tab control with a close area at the right end of its tab
// row; a click there removes the active tab and, with auto-destroy on,
// deletes its page. Without tabs the click changes nothing. UI thread.
#include <QTabWidget>

class CMFCTabCtrlEx : public QTabWidget {
 public:
  explicit CMFCTabCtrlEx(QWidget* parent = nullptr);

  // Pages of removed tabs are deleted when on (default off).
  void AutoDestroyWindow(bool on) { m_bAutoDestroy = on; }
  // The close area in the control's coordinates.
  QRect GetTabCloseButton() const;

 private:
  void OnCloseClicked();

  QWidget* m_pCloseArea;
  bool m_bAutoDestroy = false;
};
