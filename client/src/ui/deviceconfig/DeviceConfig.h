#pragma once
// The device configuration sheet (template 315): the tree of page names 1100
// at the left, the chosen page at the right. What it offers depends on the
// device: a camera of the system's own protocol ("ipcam": its own text-command
// pages and the configuration library's pages), an ONVIF camera ("onvif_ipc"),
// a cloud camera ("p2p_ipc": the cloud camera pages) or an NVR item ("nvr":
// the library's pages only). The library's pages live in the page container
// (a VideoWnd, id 100), shown only while one of them is chosen. The page set
// is built once, when the sheet is first shown (exec shows it); pages start
// hidden. Pages reach the camera device and the camera item's reply registry
// through the sheet (DevicePageSheet). UI thread only.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DevicePageSheet.h"

class CameraDevice;
class DevicePageBase;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class PaneCamera;
struct DeviceRow;
struct ZelkDeviceRecord;
class VideoWnd;
class VumoDeviceInfo;
struct VumoDeviceProductInfo;

class DeviceConfig : public QDialog, public DevicePageSheet {
 public:
  static constexpr unsigned kTemplateId = 315;
  static constexpr int kTreeId = 1100;
  static constexpr int kHiddenStaticId = 1144;
  static constexpr int kContainerId = 100;
  static constexpr int kStrTitle = 140;
  // Where a chosen own page goes, and the library's pages' container.
  static constexpr int kPageLeft = 200;
  static constexpr int kPageWidth = 800;
  static constexpr int kPageHeight = 1000;
  static constexpr int kPageMargin = 10;
  // The template's size in pixels (691 x 399 dialog units at the dialog font).
  static constexpr int kTemplateWidth = 1037;
  static constexpr int kTemplateHeight = 648;
  // Cloud products without a record plan: [Vumo] of vyr.ini.
  static constexpr char kSettingsSection[] = "Vumo";
  static constexpr char kNoRecordModeKey1[] = "NoRecordPlanMode1";
  static constexpr char kNoRecordModeKey2[] = "NoRecordPlanMode2";
  static constexpr char kNoRecordModeDefault1[] = "IPC/NVR";
  static constexpr char kNoRecordModeDefault2[] = "8X3501";

  // For a camera; every pointer borrowed for the sheet's life.
  DeviceConfig(CameraDevice* device, PaneCamera* camera, QivCmdEventSource* source);
  // For an NVR item of a device tree (borrowed); its row comes from the
  // bound NVR row source.
  explicit DeviceConfig(QTreeWidgetItem* nvr);
  // The library's DC_Destroy first (when the sheet was shown), then every page
  // leaves the camera item and goes, before the tree and the container.
  ~DeviceConfig() override;

  // ---- DevicePageSheet
  CameraDevice* GetCameraDevice() override { return mDevice; }
  QivCmdEventSource* GetCmdEventSource() override { return mSource; }

  // The first show builds the page set (the dialog's initialisation).
  void setVisible(bool visible) override;

  // The page windows placed in the tree, in tree order.
  const std::vector<QWidget*>& Pages() const { return mPageList; }
  QTreeWidget* Tree() const { return mTree; }
  // Null until a page set makes it (cameras of the own protocol and NVRs).
  VideoWnd* Container() const { return mContainer; }
  bool IsOwnPage(const QWidget* page) const;
  // Tree 1100's selection: shows the item's page (none: nothing changes).
  void OnSelChanged(QTreeWidgetItem* item);

  // Tests: the cloud product look-up (empty: the web API's
  // CVumoDeviceProductInfoV5).
  using ProductInfoCall = std::function<int(const char* deviceId, VumoDeviceProductInfo* info)>;
  static void SetProductInfoCall(ProductInfoCall call);
  // The device tree binds these (unset: no NVR row, no cloud list): the row
  // of an NVR item, and the cloud account's devices by device name.
  using NvrRowSource = std::function<const DeviceRow*(QTreeWidgetItem* nvr)>;
  static void SetNvrRowSource(NvrRowSource source);
  using CloudDeviceSource = std::function<const std::map<std::string, ZelkDeviceRecord>*()>;
  static void SetCloudDeviceSource(CloudDeviceSource source);

  CameraDevice* mDevice = nullptr;
  PaneCamera* mCamera = nullptr;
  QivCmdEventSource* mSource = nullptr;
  QTreeWidgetItem* mNvr = nullptr;

 private:
  void BuildControls();
  void OnInitDialog();
  void BuildCameraSet();
  void BuildCloudSet();
  void BuildOnvifSet();
  void BuildNvrSet();
  // An own page: created hidden with the sheet as parent and placed.
  void AddOwnPage(std::unique_ptr<DevicePageBase> page, int label);
  void CreateContainer();
  // The library's page: placed when it is a new child of the container.
  void AddOutsidePage(int page, int label);
  // The camera pages that read the camera, after the library's pages, each
  // unless the library made its page of that subject; the rest stay unplaced.
  void AddFurtherPages(const std::vector<int>& outsideMade);
  void PlacePage(QWidget* page, int label);
  void PlacePage(QWidget* page, const QString& label);
  void FinishSet(int width, int height);
  // Whether the cloud product's record plan is left out.
  bool ProductHasNoRecordPlan(const std::string& deviceId);

  QTreeWidget* mTree = nullptr;
  QLabel* mHiddenStatic = nullptr;
  VideoWnd* mContainer = nullptr;
  std::vector<std::unique_ptr<DevicePageBase>> mOwnPages;
  std::vector<QWidget*> mPageList;
  VumoDeviceInfo* mDeviceInfoPage = nullptr;
  bool mInitialised = false;
};
