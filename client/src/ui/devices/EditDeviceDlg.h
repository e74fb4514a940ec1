#pragma once
// Adds a device by hand (from the add-device dialog, into both trees) or
// edits a camera item; imports an NVR's channels as camera items.
#include <QDialog>
#include <string>

#include "DBRows.h"
#include "DialogKit.h"

class DeviceCatalog;
class DeviceTreeCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class TreeItemData_IPCam;

class EditDeviceDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 314;
  // Adding: tree is the add-device dialog's tree, mainTree the main one (its
  // caret places the device, its catalog stores it); without them OK adds
  // nothing. Editing: tree and the item. All borrowed.
  EditDeviceDlg(QWidget* parent, DeviceTreeCtrl* tree, DeviceTreeCtrl* mainTree, TreeItemData_IPCam* item = nullptr);

  void InitDialogContent();
  void OnTypeChanged();
  // Stays open after any refusal's message.
  void OnOK();
  const DeviceRow& Result() const { return mRow; }

  // Logs into a stored NVR and stores one camera below it per answering
  // channel (the trees follow the catalog). Failures are shown once.
  static void AddNvrChannels(QWidget* parent, DeviceCatalog* catalog, const DeviceRow& nvr);

  QComboBox* TypeList() const { return mForm.type; }

 protected:
  void showEvent(QShowEvent* e) override;
  void accept() override { OnOK(); }

 private:
  // True when no device in the tree has the row's address and port, or the
  // user chose to keep a second one.
  bool ConfirmDuplicate(DeviceTreeCtrl* tree, const DeviceRow& row);

  DeviceTreeCtrl* mTree;
  DeviceTreeCtrl* mMainTree;
  TreeItemData_IPCam* mItem;
  DeviceRow mRow;
  bool mInitialized = false;
  devdlg::DeviceForm mForm{};
  QLabel* mAddressLabel = nullptr;
};
