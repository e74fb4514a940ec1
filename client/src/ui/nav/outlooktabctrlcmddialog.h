#pragma once
// OutlookTabCtrlCmdDialog (template 500): the order and the visibility of
// the control's items as a list (504) of check boxes, with move up (501),
// move down (502) and reset (503). On OK the control's items take the
// list's order and check marks. UI thread only; modal.
#include <QDialog>

#include <memory>

#include "imagelistex.h"
#include "outlooktabctrlbase.h"

class QListWidget;

class OutlookTabCtrlCmdDialog : public QDialog {
 public:
  static constexpr int kDialogId = 500;
  static constexpr int kCmdMoveUp = 501;
  static constexpr int kCmdMoveDown = 502;
  static constexpr int kCmdReset = 503;
  static constexpr int kListId = 504;

  explicit OutlookTabCtrlCmdDialog(OutlookTabCtrlBase* ctrl);
  ~OutlookTabCtrlCmdDialog() override;

  void accept() override;

 private:
  void Fill();
  void MoveSelected(int delta);

  OutlookTabCtrlBase* m_ctrl;
  std::unique_ptr<CImageListEx> m_images;  // a copy of the control's
  QListWidget* m_list;
};
