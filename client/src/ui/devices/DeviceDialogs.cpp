/*
 * Opens the device dialogs modally over the window of the tree they act on. InstallDeviceDialogs
 * wraps the functions in callbacks, so a tree's command reaches them with that tree as argument.
 * The edit path picks its dialog by the kind of the current item, and the dialogs write their own
 * changes through the tree.
 */
#include "DeviceDialogs.h"

#include "AddDeviceDlg.h"
#include "DeviceTreeCtrl.h"
#include "EditDeviceDlg.h"
#include "EditGroupDlg.h"
#include "EditNvrDlg.h"
#include "FinderSettings.h"
#include "AppTools.h"
#include "IniConfig.h"

bool RunAddDeviceDialog(DeviceTreeCtrl* tree, CDBMan* db, bool autoAdd) {
  if (!tree) return false;
  AddDeviceOptions options;
  // Read at each opening, so a changed ini file takes effect without a restart.
  options.finder = FinderSettings::FromIni(CIniConfig(GetIniPath()));
  AddDeviceDlg dlg(tree->window(), tree, db, autoAdd, options);
  dlg.exec();
  return dlg.PlayAfterAdd();
}

void RunEditDialog(DeviceTreeCtrl* tree) {
  if (!tree) return;
  QTreeWidgetItem* item = tree->currentItem();
  switch (DeviceTreeCtrl::ItemKind(item)) {
    case kTreeItemGroup: {
      EditGroupDlg dlg(tree->window(), tree, item);
      dlg.exec();
      break;
    }
    case kTreeItemCamera: {
      // The main tree is null because only adding uses it; an edit goes through the first tree's
      // catalog.
      EditDeviceDlg dlg(tree->window(), tree, nullptr, DeviceTreeCtrl::CameraData(item));
      dlg.exec();
      break;
    }
    case kTreeItemNvr: {
      const DeviceRow* row = tree->GetNvrRow(item);
      // An NVR item without a row has nothing to edit, so no dialog opens.
      if (!row) return;
      EditNvrDlg dlg(tree->window(), tree, *row);
      dlg.exec();
      break;
    }
    default:
      break;
  }
}

void RunNewGroupDialog(DeviceTreeCtrl* tree) {
  if (!tree) return;
  EditGroupDlg dlg(tree->window(), tree);
  dlg.exec();
}

void InstallDeviceDialogs() {
  DeviceTreeDialogs dialogs;
  dialogs.addDevice = [](DeviceTreeCtrl& tree, bool autoAdd) {
    return RunAddDeviceDialog(&tree, tree.Database(), autoAdd);
  };
  dialogs.edit = [](DeviceTreeCtrl& tree) { RunEditDialog(&tree); };
  dialogs.newGroup = [](DeviceTreeCtrl& tree) { RunNewGroupDialog(&tree); };
  SetDeviceTreeDialogs(std::move(dialogs));
}
