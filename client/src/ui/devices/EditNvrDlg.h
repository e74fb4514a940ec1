#pragma once
// Edits an NVR item: the address stays, port, login and name change.
#include <QDialog>

#include "DBRows.h"
#include "DialogKit.h"

class DeviceTreeCtrl;
class QComboBox;
class QLineEdit;

class EditNvrDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 361;
  // tree borrowed; its caret is the NVR item whose record is row.
  EditNvrDlg(QWidget* parent, DeviceTreeCtrl* tree, const DeviceRow& row);

  void InitDialogContent();
  void OnOK();
  const DeviceRow& Row() const { return mRow; }

 protected:
  void showEvent(QShowEvent* e) override;
  void accept() override { OnOK(); }

 private:
  DeviceTreeCtrl* mTree;
  DeviceRow mRow;
  bool mInitialized = false;
  devdlg::DeviceForm mForm{};
};
