#pragma once
// The device tree. Only the look-ups the application shell uses are here yet;
// the tree itself (groups, cameras, NVRs, cloud devices) comes later and fills
// these bodies.
#include <QTreeWidget>

#include <vector>

class TreeItemData_IPCam;

// Item kinds of the tree's item data.
inline constexpr int kTreeItemRoot = 1;
inline constexpr int kTreeItemGroup = 2;
inline constexpr int kTreeItemCamera = 3;
inline constexpr int kTreeItemNvr = 4;
inline constexpr int kTreeItemCloudNvr = 5;

class DeviceTreeCtrl : public QTreeWidget {
 public:
  explicit DeviceTreeCtrl(QWidget* parent = nullptr);

  // Camera items (kind 3) below from (null: the root), in tree order.
  void CollectItemsByKind(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* from = nullptr);
  // The item of that device id below from (null: the root); null when none.
  QTreeWidgetItem* FindItemByDeviceId(int deviceId, QTreeWidgetItem* from = nullptr);
  // The item's kind (0 for null) and camera data (null unless kind 3).
  static int ItemKind(const QTreeWidgetItem* item);
  static TreeItemData_IPCam* CameraData(const QTreeWidgetItem* item);

  // Tests and the tree itself: adds a camera item at the top level (borrowed
  // data; it must outlive the tree).
  QTreeWidgetItem* AddCameraItem(TreeItemData_IPCam* data);
};
