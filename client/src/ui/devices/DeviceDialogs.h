#pragma once
// The device tree's dialog commands: Add Device, Edit and New Group. The
// console component cannot see this one, so the program hands these to the
// tree (or calls them from its command handlers). UI thread, modal.
class CDBMan;
class DeviceTreeCtrl;

// The add-device dialog with the tree as main tree; true when its automatic
// mode added devices (the caller then connects all).
bool RunAddDeviceDialog(DeviceTreeCtrl* tree, CDBMan* db, bool autoAdd);
// Edit of the caret: a group's name, a camera, or an NVR; nothing for the
// root and cloud NVRs.
void RunEditDialog(DeviceTreeCtrl* tree);
// A new group under the caret, stored.
void RunNewGroupDialog(DeviceTreeCtrl* tree);

// Hands the three dialogs to every device tree (DeviceTreeDialogs).
void InstallDeviceDialogs();
