#include "DeviceTreeCtrl.h"

#include "TreeItemData_IPCam.h"

namespace {
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
}  // namespace

DeviceTreeCtrl::DeviceTreeCtrl(QWidget* parent) : QTreeWidget(parent) { setHeaderHidden(true); }

int DeviceTreeCtrl::ItemKind(const QTreeWidgetItem* item) { return item ? item->data(0, kKindRole).toInt() : 0; }

TreeItemData_IPCam* DeviceTreeCtrl::CameraData(const QTreeWidgetItem* item) {
  if (ItemKind(item) != kTreeItemCamera) return nullptr;
  return static_cast<TreeItemData_IPCam*>(item->data(0, kDataRole).value<void*>());
}

QTreeWidgetItem* DeviceTreeCtrl::AddCameraItem(TreeItemData_IPCam* data) {
  auto* item = new QTreeWidgetItem(this);
  item->setData(0, kKindRole, kTreeItemCamera);
  item->setData(0, kDataRole, QVariant::fromValue(static_cast<void*>(data)));
  return item;
}

void DeviceTreeCtrl::CollectItemsByKind(int kind, std::vector<TreeItemData_IPCam*>& out, QTreeWidgetItem* from) {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    if (ItemKind(child) == kind && kind == kTreeItemCamera) {
      if (TreeItemData_IPCam* data = CameraData(child)) out.push_back(data);
    }
    CollectItemsByKind(kind, out, child);
  }
}

QTreeWidgetItem* DeviceTreeCtrl::FindItemByDeviceId(int deviceId, QTreeWidgetItem* from) {
  const int count = from ? from->childCount() : topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* child = from ? from->child(i) : topLevelItem(i);
    TreeItemData_IPCam* data = CameraData(child);
    if (data && data->mDeviceId == deviceId) return child;
    if (QTreeWidgetItem* found = FindItemByDeviceId(deviceId, child)) return found;
  }
  return nullptr;
}
