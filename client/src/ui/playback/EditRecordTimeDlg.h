#pragma once
// The record-time dialog: edits one camera's three week masks (schedule,
// motion alarm, I/O alarm). Its week editor comes with the recording pages;
// until then it shows nothing and ends with Cancel, so no mask changes.
#include <QDialog>

class TreeItemData_IPCam;

class EditRecordTimeDlg : public QDialog {
 public:
  // The camera whose masks it edits (borrowed).
  explicit EditRecordTimeDlg(TreeItemData_IPCam* camera, QWidget* parent = nullptr)
      : QDialog(parent), mCamera(camera) {}

  int exec() override { return QDialog::Rejected; }

  TreeItemData_IPCam* mCamera;
  // Set by the button that applies the masks to every device; read by the
  // tree after an OK.
  bool mApplyToAll = false;
};
