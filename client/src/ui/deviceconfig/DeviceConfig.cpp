/*
 * Builds a device's configuration sheet from pages of two origins and shows one of them at a time.
 * The constructors only make the empty tree; the first setVisible(true) runs OnInitDialog, which
 * picks a page set by the row's deviceType. PlacePage ties each tree item to a position in
 * mPageList, and OnSelChanged uses that position to find the page again. This program's pages are
 * owned by mOwnPages, while the library's stay children of mContainer. The static sources for NVR
 * rows and cloud devices must be bound before the first show, as the set is built once.
 */
#include "DeviceConfig.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <map>

#include "AppTools.h"
#include "BaseInfoPage.h"
#include "DeviceConfig/include/DeviceConfig.h"  // the outside library, not this sheet
#include "DBRows.h"
#include "FurtherPages.h"
#include "IniConfig.h"
#include "LangMan.h"
#include "OnvifDeviceInfo.h"
#include "OnvifMotionAlarm.h"
#include "OnvifOsdInfo.h"
#include "OnvifSysTime.h"
#include "OsdInfoPage.h"
#include "PaneCamera.h"
#include "VideoWnd.h"
#include "VuMoPage.h"
#include "VumoAlarm.h"
#include "VumoDeviceInfo.h"
#include "VumoOsd.h"
#include "VumoRecordPlan.h"
#include "VumoTime.h"
#include "ZelkoraPullStream.h"
#include "debugtrace.h"
#include "livehost.h"
#include "platform/qt/qtwinmsg.h"
#include "vumocms/devices.h"

namespace {

constexpr int kPageIndexRole = Qt::UserRole;
// The tree's place in the template (115 x 387 dialog units).
const QRect kTreeRect(10, 10, 173, 629);

// Tree labels (language strings).
constexpr int kStrBasicInfo = 124, kStrTime = 125, kStrP2p = 126, kStrNetwork = 127, kStrChannel = 129,
              kStrAudio = 133, kStrShelter = 134, kStrRecord = 135, kStrMotion = 136, kStrVideoCover = 138,
              kStrAlarmIn = 139, kStrOsd = 180, kStrVideo = 230;

struct OutsidePage {
  int page;
  int label;
};
// The library's pages of a camera, in tree order.
constexpr OutsidePage kCameraOutsidePages[] = {{0, kStrTime},    {1, kStrNetwork},     {10, kStrChannel},
                                               {11, kStrAudio},  {12, kStrShelter},    {13, kStrRecord},
                                               {20, kStrMotion}, {22, kStrVideoCover}, {23, kStrAlarmIn}};
// The NVR's: pages 30 to 43, labels 188 to 201.
constexpr int kFirstNvrPage = 30, kLastNvrPage = 43, kFirstNvrLabel = 188;

struct SetSize {
  int width;
  int height;
};
constexpr SetSize kCameraSize{900, 610};
constexpr SetSize kOnvifSize{800, 500};
constexpr SetSize kCloudSize{800, 500};
constexpr SetSize kNvrSize{850, 610};

// A function-local static is built at the first call, so the setter works however early in the
// program's start it runs. The two sources below follow the same pattern.
DeviceConfig::ProductInfoCall& ProductInfo() {
  static DeviceConfig::ProductInfoCall call;
  return call;
}

DeviceConfig::NvrRowSource& NvrRows() {
  static DeviceConfig::NvrRowSource source;
  return source;
}

DeviceConfig::CloudDeviceSource& CloudDevices() {
  static DeviceConfig::CloudDeviceSource source;
  return source;
}

// Stops at the first zero byte or at the end of the array, so a field filled to its last byte
// without a terminator is still read within its bounds.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The cloud device of that id in the account's list; null when it is not
// listed or the list could not be had. The list is keyed by device name, the
// tree's cloud items carry the record's id: either matches.
const ZelkDeviceRecord* FindCloudDevice(const std::string& id) {
  // The key is tried first, so a device whose name equals the id wins over one whose id field
  // matches. The result points into the source's own map and must be used before that map changes.
  const std::map<std::string, ZelkDeviceRecord>* devices = CloudDevices() ? CloudDevices()() : nullptr;
  if (!devices || id.empty()) return nullptr;
  auto it = devices->find(id);
  if (it != devices->end()) return &it->second;
  for (const auto& [name, record] : *devices)
    if (Field(record.id) == id) return &record;
  return nullptr;
}

}  // namespace

void DeviceConfig::SetProductInfoCall(ProductInfoCall call) { ProductInfo() = std::move(call); }
void DeviceConfig::SetNvrRowSource(NvrRowSource source) { NvrRows() = std::move(source); }
void DeviceConfig::SetCloudDeviceSource(CloudDeviceSource source) { CloudDevices() = std::move(source); }

DeviceConfig::DeviceConfig(CameraDevice* device, PaneCamera* camera, QivCmdEventSource* source)
    : QDialog(nullptr), mDevice(device), mCamera(camera), mSource(source) {
  BuildControls();
}

DeviceConfig::DeviceConfig(QTreeWidgetItem* nvr) : QDialog(nullptr), mNvr(nvr) { BuildControls(); }

DeviceConfig::~DeviceConfig() {
  if (mInitialised) DC_Destroy(this);
  // The tree is a child widget and outlives this destructor's body. Without the disconnect, a
  // selection change while it is torn down would call OnSelChanged on members that are already
  // gone.
  QObject::disconnect(mTree, nullptr, this, nullptr);
  mPageList.clear();
  mDeviceInfoPage = nullptr;
  // Each page leaves the camera item as it goes: no reply reaches a page of
  // a sheet on its way out.
  if (mSource)
    for (const auto& page : mOwnPages) mSource->RemoveListener(page.get());
  // Deleting a page while the sheet still exists also takes it off the sheet's child list, so
  // QWidget's destructor does not delete it a second time.
  mOwnPages.clear();
}

void DeviceConfig::BuildControls() {
  setObjectName(QString::number(kTemplateId));
  resize(kTemplateWidth, kTemplateHeight);
  mTree = new QTreeWidget(this);
  mTree->setObjectName(QString::number(kTreeId));
  mTree->setHeaderHidden(true);
  mTree->setRootIsDecorated(false);
  mTree->setGeometry(kTreeRect);
  mHiddenStatic = new QLabel(this);
  mHiddenStatic->setObjectName(QString::number(kHiddenStaticId));
  mHiddenStatic->hide();
  QObject::connect(mTree, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
}

void DeviceConfig::setVisible(bool visible) {
  if (visible && !mInitialised) {
    // Set before the set is built, so a nested show cannot build it twice. The destructor also
    // reads this flag to decide whether the library has to be shut down.
    mInitialised = true;
    OnInitDialog();
  }
  QDialog::setVisible(visible);
}

void DeviceConfig::OnInitDialog() {
  setWindowTitle(QString::fromStdString(LiveString(kStrTitle)));
  DC_SetLanguage(LiveLang().CurrentLcid());
  DC_SetVideoWnd(platform::qt::WindowFor(mHiddenStatic));
  if (mCamera) {
    const std::string& type = mCamera->GetRow().deviceType;
    if (type == "ipcam") {
      const DeviceRow& row = mCamera->GetRow();
      DC_SetDeviceInfo(row.deviceAddress.c_str(), row.deviceUser.c_str(), row.devicePassword.c_str(),
                       row.devicePort, 0);
      BuildCameraSet();
    } else if (type == "onvif_ipc") {
      BuildOnvifSet();
    } else if (type == "p2p_ipc") {
      BuildCloudSet();
    }
    // A camera never falls through to the NVR branch. A deviceType matching none of the three
    // leaves the tree empty.
    return;
  }
  const DeviceRow* row = (mNvr && NvrRows()) ? NvrRows()(mNvr) : nullptr;
  if (!row || row->deviceType != "nvr") return;
  DC_SetDeviceInfo(row->deviceAddress.c_str(), row->deviceUser.c_str(), row->devicePassword.c_str(),
                   row->devicePort, 1);
  BuildNvrSet();
}

void DeviceConfig::BuildCameraSet() {
  mPageList.clear();
  setWindowTitle(QString::fromStdString(LiveString(kStrTitle)));
  AddOwnPage(std::make_unique<BaseInfoPage>(), kStrBasicInfo);
  AddOwnPage(std::make_unique<OsdInfoPage>(), kStrOsd);
  auto cloud = std::make_unique<VuMoPage>();
  cloud->Create(this);
  // The container has to exist before the first AddOutsidePage call, which hands it to
  // DC_CreateDlg and then looks for the new page among its children.
  CreateContainer();
  PlacePage(cloud.get(), kStrP2p);
  mOwnPages.push_back(std::move(cloud));
  std::vector<int> made;  // the library's pages that joined the tree
  for (const OutsidePage& p : kCameraOutsidePages) {
    // AddOutsidePage returns nothing, so growth of mPageList is the sign that the page was really
    // placed. Only those page numbers go to AddFurtherPages.
    const size_t before = mPageList.size();
    AddOutsidePage(p.page, p.label);
    if (mPageList.size() > before) made.push_back(p.page);
  }
  AddFurtherPages(made);
  FinishSet(kCameraSize.width, kCameraSize.height);
}

void DeviceConfig::BuildOnvifSet() {
  const DeviceRow& row = mCamera->GetRow();
  const std::string url =
      "http://" + row.deviceAddress + ":" + std::to_string(row.devicePort) + "/onvif/device_service";
  mPageList.clear();
  // The pages send through the camera's own session: its services and clock.
  const std::shared_ptr<OnvifSession> session = mCamera->GetOnvifSession();
  // Target and session are set before AddOwnPage, because that call runs the page's Create and
  // takes ownership of it.
  const auto add = [&](std::unique_ptr<OnvifPageBase> page, int label) {
    page->SetOnvifTarget(url, row.deviceUser, row.devicePassword);
    page->SetOnvifSession(session);
    AddOwnPage(std::move(page), label);
  };
  add(std::make_unique<OnvifDeviceInfo>(), kStrBasicInfo);
  add(std::make_unique<OnvifOsdInfo>(), kStrOsd);
  add(std::make_unique<OnvifSysTime>(), kStrTime);
  add(std::make_unique<OnvifMotionAlarm>(), kStrMotion);
  FinishSet(kOnvifSize.width, kOnvifSize.height);
}

void DeviceConfig::AddFurtherPages(const std::vector<int>& outsideMade) {
  for (FurtherPage& further : MakeFurtherPages()) {
    const bool libraryHasIt =
        std::find(outsideMade.begin(), outsideMade.end(), further.outsidePage) != outsideMade.end();
    // For example, if the library made page 20, a further page with outsidePage 20 gets neither
    // Create nor a tree item.
    if (further.placed && !libraryHasIt) {
      further.page->Create(this);
      PlacePage(further.page.get(), further.label);
    }
    // Unplaced pages are kept too. The move comes last because Create and PlacePage still need the
    // pointer.
    mOwnPages.push_back(std::move(further.page));
  }
}

void DeviceConfig::BuildNvrSet() {
  mPageList.clear();
  CreateContainer();
  // Labels run in step with page numbers: page 35 gets 188 + 35 - 30 = 193, and the last page, 43,
  // gets 201.
  for (int page = kFirstNvrPage; page <= kLastNvrPage; ++page)
    AddOutsidePage(page, kFirstNvrLabel + page - kFirstNvrPage);
  FinishSet(kNvrSize.width, kNvrSize.height);
}

void DeviceConfig::BuildCloudSet() {
  const std::string id = mCamera->GetRow().deviceAddress;
  const ZelkDeviceRecord* listed = FindCloudDevice(id);
  // Only a device that is listed and not online stops here. One missing from the list, or a list
  // that could not be had, goes on to the pages.
  if (listed && listed->online != 1) {
    CDT_TRACE(5)("DeviceConfig: cloud device %s is offline", id.c_str());
    // This runs inside the first setVisible, before QDialog has shown the sheet. Queuing the close
    // lets it act after the show, once events are handled again.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // A camera that is no NVR channel is always checked. An NVR channel is checked only when it is
  // listed with a category other than GATEWAY, so an unlisted channel skips the product query and
  // keeps its record plan page.
  const bool check = !mCamera->IsNvrChannel() || (listed && Field(listed->category) != "GATEWAY");
  const bool noPlan = check && ProductHasNoRecordPlan(id);
  mPageList.clear();
  AddOwnPage(std::make_unique<VumoOsd>(), kStrVideo);
  auto info = std::make_unique<VumoDeviceInfo>();
  mDeviceInfoPage = info.get();
  // Has to come before AddOwnPage, which runs Create and takes the pointer away from info.
  if (noPlan) info->SetQueryDevice(false);
  AddOwnPage(std::move(info), kStrBasicInfo);
  AddOwnPage(std::make_unique<VumoTime>(), kStrTime);
  AddOwnPage(std::make_unique<VumoAlarm>(), kStrMotion);
  if (!noPlan) AddOwnPage(std::make_unique<VumoRecordPlan>(), kStrRecord);
  FinishSet(kCloudSize.width, kCloudSize.height);
}

bool DeviceConfig::ProductHasNoRecordPlan(const std::string& deviceId) {
  VumoDeviceProductInfo info;
  std::memset(&info, 0, sizeof info);
  const int result =
      ProductInfo() ? ProductInfo()(deviceId.c_str(), &info) : CVumoDeviceProductInfoV5(deviceId.c_str(), &info);
  // A failed query counts as "has a plan", so the record page stays on offer when the product is
  // unknown.
  if (result != 0) {
    CDT_TRACE(5)("DeviceConfig: product information of %s failed: %d", deviceId.c_str(), result);
    return false;
  }
  const std::string mode = Field(info.product_mode);
  const CIniConfig ini(GetIniPath());
  for (const auto& [key, def] : {std::pair{kNoRecordModeKey1, kNoRecordModeDefault1},
                                 std::pair{kNoRecordModeKey2, kNoRecordModeDefault2}}) {
    const std::string listed = ini.GetString(kSettingsSection, key, def);
    // The whole text must match, case included. With the default settings, mode "8X3501" fails
    // against "IPC/NVR", matches the second key and gives true. An empty setting is skipped, since
    // it would otherwise match a product that reports an empty mode.
    if (!listed.empty() && mode == listed) return true;
  }
  return false;
}

// Create runs before the page enters the tree, and ownership moves last because both earlier steps
// use the pointer.
void DeviceConfig::AddOwnPage(std::unique_ptr<DevicePageBase> page, int label) {
  page->Create(this);
  PlacePage(page.get(), label);
  mOwnPages.push_back(std::move(page));
}

void DeviceConfig::CreateContainer() {
  if (mContainer) return;
  mContainer = new VideoWnd(this);
  mContainer->SetCtrlId(kContainerId);
  mContainer->setWindowTitle(QString());
  mContainer->setGeometry(0, 0, 100, 100);
  // Hidden until one of the library's pages is chosen: shown at the top left
  // it would cover the tree's first items.
  mContainer->hide();
}

void DeviceConfig::AddOutsidePage(int page, int label) {
  void* made = DC_CreateDlg(page, mContainer);
  if (!made) return;
  // Only a new child of the container is taken: the library hands back
  // pointers, and anything else is not a page this sheet may move.
  for (QObject* child : mContainer->children()) {
    auto* widget = qobject_cast<QWidget*>(child);
    // The library's pointer is only compared by address, never used as a widget itself; what gets
    // placed is the container's child found by Qt.
    if (!widget || static_cast<void*>(widget) != made) continue;
    // A page handed out a second time keeps its first tree item and gets no other.
    for (QWidget* listed : mPageList)
      if (listed == widget) return;
    widget->hide();
    PlacePage(widget, label);
    return;
  }
  CDT_TRACE(3)("DeviceConfig: page %d is no child of the container; left out", page);
}

void DeviceConfig::PlacePage(QWidget* page, int label) { PlacePage(page, QString::fromStdString(LiveString(label))); }

void DeviceConfig::PlacePage(QWidget* page, const QString& label) {
  auto* item = new QTreeWidgetItem(mTree);
  item->setText(0, label);
  // The size before push_back is the index the page is about to take: the first page gets 0, the
  // second 1. The two steps must stay in this order, and mPageList must not be reordered
  // afterwards, or items would open the wrong page.
  item->setData(0, kPageIndexRole, static_cast<int>(mPageList.size()));
  mPageList.push_back(page);
}

void DeviceConfig::FinishSet(int width, int height) {
  resize(width, height);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // With 1920 x 1080 available at the origin, a 900 x 610 sheet lands with its top left corner at
  // 510, 235. With no screen the sheet keeps its size and is not moved.
  QRect frame(QPoint(), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

bool DeviceConfig::IsOwnPage(const QWidget* page) const {
  for (const auto& own : mOwnPages)
    if (own.get() == page) return true;
  return false;
}

void DeviceConfig::OnSelChanged(QTreeWidgetItem* item) {
  if (!item) return;
  bool ok = false;
  const int index = item->data(0, kPageIndexRole).toInt(&ok);
  // An item without a stored number or with one outside the list changes nothing, so the page
  // already on show stays.
  if (!ok || index < 0 || static_cast<size_t>(index) >= mPageList.size()) return;
  QWidget* page = mPageList[static_cast<size_t>(index)];
  // Everything is hidden first, so at most one page is visible whichever kind was shown before.
  for (QWidget* listed : mPageList) listed->hide();
  if (IsOwnPage(page)) {
    if (mContainer) mContainer->hide();
    // Within the sheet: a page wider than the sheet would put the ends of
    // its edit boxes out of sight.
    page->setGeometry(kPageLeft, 0, std::min(kPageWidth, width() - kPageLeft - kPageMargin),
                      std::min(kPageHeight, height()));
    page->show();
    return;
  }
  if (mContainer) {
    mContainer->setGeometry(kPageLeft, 0, kPageWidth, kPageHeight);
    mContainer->show();
  }
  // The position is relative to the container, not the sheet, hence 0, 0. Whatever reaches past
  // the container's 800 pixels is clipped by it.
  page->setGeometry(0, 0, kPageLeft + kPageWidth, kPageHeight);
  page->show();
}
