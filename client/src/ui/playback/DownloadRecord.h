#pragma once
// The NVR record download dialog. When a download ends it posts 1526 to the
// console page (payload the file name, lparam the result: 1 or more is
// success). Its pages come with the playback UI; until then it ends at once.
#include <QDialog>

class TreeItemData_IPCam;

class DownloadRecord : public QDialog {
 public:
  DownloadRecord() : QDialog(nullptr) {}
  // The camera whose recordings it offers (borrowed).
  void SetCamera(TreeItemData_IPCam* camera) { mCamera = camera; }
  int exec() override { return QDialog::Rejected; }

  TreeItemData_IPCam* mCamera = nullptr;
};
