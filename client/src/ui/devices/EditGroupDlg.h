#pragma once
// Names a new group or renames one. With a tree the dialog writes the
// change itself; without one the caller adds the group from GroupName().
#include <QDialog>

#include <string>

class DeviceTreeCtrl;
class QLineEdit;
class QTreeWidgetItem;

class EditGroupDlg : public QDialog {
 public:
  static constexpr unsigned kDialogId = 312;
  // tree may be null; group null adds. Both borrowed.
  EditGroupDlg(QWidget* parent, DeviceTreeCtrl* tree, QTreeWidgetItem* group = nullptr);

  void InitDialogContent();
  // Stays open on a blank name (string 4052) or a write the tree refused.
  void OnOK();
  const std::string& GroupName() const { return mName; }
  QLineEdit* NameEdit() const { return mEdit; }

 protected:
  void showEvent(QShowEvent* e) override;
  void accept() override { OnOK(); }

 private:
  DeviceTreeCtrl* mTree;
  QTreeWidgetItem* mGroup;
  std::string mName;
  QLineEdit* mEdit = nullptr;
  bool mInitialized = false;
};
