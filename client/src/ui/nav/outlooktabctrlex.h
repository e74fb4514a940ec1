#pragma once
// OutlookTabCtrlEx: the navigation control with the menu of its menu
// button: show one more tab, one tab fewer, and the item-state dialog.
// UI thread only.
#include <QPointer>

#include "outlooktabctrl.h"

class QMenu;

class OutlookTabCtrlEx : public OutlookTabCtrl {
 public:
  // The menu (objectName "400") and its commands.
  static constexpr int kMenuId = 400;
  static constexpr int kCmdShowMore = 32000;
  static constexpr int kCmdShowLess = 32001;
  static constexpr int kCmdItemState = 32002;

  OutlookTabCtrlEx();
  ~OutlookTabCtrlEx() override;

  // Runs a command of the menu; the item-state dialog runs modally.
  void OnCommand(int id);
  // The menu last opened, while it exists.
  QMenu* GetMenu() const;

 protected:
  void OnMenuButtonClicked(const QRect& rect) override;

 private:
  QPointer<QMenu> m_menu;
};
