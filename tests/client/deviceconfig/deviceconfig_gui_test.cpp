// The device configuration sheet offscreen: its page set and size for each
// device type, the configuration library's calls in order (the stand-in's
// control header records them and scripts its pages), page switching between
// its own pages and the library's, the cloud product check, and what its
// pages reach through it.
#include "../outside/DeviceConfig/include/DeviceConfig.h"  // before its control header
#include "device_config_control.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../client/src/ui/deviceconfig/DeviceConfig.h"
#include "DeviceTreeCtrl.h"
#include "TreeItemData_IPCam.h"
#include "VideoWnd.h"
#include "VumoDeviceInfo.h"
#include "ZelkoraPullStream.h"
#include "client/console/support/tree_fakes.h"
#include "client/devpages/support/page_env.h"
#include "livehost.h"
#include "platform/appdir.h"
#include "platform/qt/qtwinmsg.h"
#include "vumocms/devices.h"

namespace {

using pagetest::PageEnv;

// Reads the recorded library calls as a list, oldest first. The first call passes no buffer and
// only asks for the length; the second fills a string one byte longer, which leaves room for the
// terminator.
std::vector<std::string> Calls() {
  std::vector<std::string> out;
  std::string all(size_t(DCTest_Calls(nullptr, 0)) + 1, '\0');
  DCTest_Calls(all.data(), int32_t(all.size()));
  size_t start = 0;
  // Each name ends at a newline, so "DC_SetLanguage\nDC_SetVideoWnd\n" gives two entries. Whatever
  // follows the last newline, the terminator included, is dropped.
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(all.substr(start, end - start));
  return out;
}

// Collects the top-level labels in tree order, which the tests also use as the order of Pages().
std::vector<std::string> Labels(DeviceConfig& sheet) {
  std::vector<std::string> out;
  for (int i = 0; i < sheet.Tree()->topLevelItemCount(); ++i)
    out.push_back(sheet.Tree()->topLevelItem(i)->text(0).toStdString());
  return out;
}

// Finds a top-level item by its exact label. A missing or doubled label fails the test without
// stopping it; a missing one then returns null, a doubled one the first match.
QTreeWidgetItem* ItemOf(DeviceConfig& sheet, const char* label) {
  const auto found = sheet.Tree()->findItems(QString::fromUtf8(label), Qt::MatchExactly);
  EXPECT_EQ(found.size(), 1) << label;
  return found.isEmpty() ? nullptr : found.front();
}

// The library's pages, made by the test: plain red children of the
// container for the listed page numbers.
struct PageScript {
  std::vector<int> pages;
  // The container owns these widgets as their parent, so the pointers are dead once the sheet is
  // gone.
  std::map<int, QWidget*> made;
  // Pages that come back wrong: page -> what DC_CreateDlg returns instead.
  std::map<int, void*> wrong;
  // page -> the earlier page handed back again.
  std::map<int, int> again;

  // Page maker handed to the control header together with the script as its user pointer. The
  // wrong answers are looked up first, then the repeated ones, then the listed pages; any other
  // number gets null, meaning no page. A repeated page must name one made earlier, or the map
  // lookup yields null.
  static void* Make(int32_t page, void* container, void* user) {
    auto* self = static_cast<PageScript*>(user);
    if (auto it = self->wrong.find(page); it != self->wrong.end()) return it->second;
    if (auto it = self->again.find(page); it != self->again.end()) return self->made[it->second];
    if (std::find(self->pages.begin(), self->pages.end(), page) == self->pages.end()) return nullptr;
    auto* w = new QWidget(static_cast<QWidget*>(container));
    w->setObjectName(QString("outside%1").arg(page));
    // Without this a plain child widget would not paint its palette colour, and the picture test
    // could not find the page by its red pixels.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::red);
    w->setPalette(p);
    self->made[page] = w;
    return w;
  }
};

// Holds a camera on loopback, a tree with one root item and a recording device. The library's
// record, the page maker and the product call are shared by the whole process, so they are reset
// around each test and between the cases inside one.
class DeviceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DCTest_Reset();
    camera_.row.deviceType = "ipcam";
    camera_.row.deviceAddress = "127.0.0.1";
    camera_.row.devicePort = 554;
    camera_.row.deviceUser = "admin";
    camera_.row.devicePassword = "canary-pw";
    tree_.SetLive(false);
    new QTreeWidgetItem(&tree_);  // the root
  }
  // The page maker may still point at a script on the finished test's stack, and the calls set
  // here would otherwise carry over into the next test.
  void TearDown() override {
    DCTest_SetPageMaker(nullptr, nullptr);
    DCTest_Reset();
    DeviceConfig::SetProductInfoCall({});
    SetDeviceTreeCloud({});
  }

  // The camera item serves both as the sheet's camera and as the source of its command replies.
  std::unique_ptr<DeviceConfig> CameraSheet() {
    return std::make_unique<DeviceConfig>(&device_, &camera_, &camera_);
  }
  // Adds an NVR and finds its item again by address and port, which are the same on each call.
  // Loops that call it repeatedly therefore clear the tree and make a new root in between.
  QTreeWidgetItem* AddNvr(const std::string& type) {
    DeviceRow row;
    row.deviceId = 7;
    row.deviceType = type;
    row.deviceAddress = "127.0.0.2";
    row.devicePort = 6036;
    row.deviceUser = "nvruser";
    row.devicePassword = "canary-pw";
    EXPECT_EQ(tree_.AddDeviceItem(row, false, false), 0);
    return tree_.FindItemByAddress(row.deviceAddress, row.devicePort);
  }
  std::vector<std::string> SentCommands() {
    return device_.QivCommands();
  }

  PageEnv env_;
  RecordingDevice device_;
  TreeItemData_IPCam camera_;
  DeviceTreeCtrl tree_;
};

// A sheet's picture: the right side holds nothing but the dialog's face.
bool RightSideEmpty(const QImage& shot, const QColor& face) {
  // Samples every seventh pixel, starting at x 210 to stay clear of the tree, whose pages begin at
  // x 200, and 20 pixels in from top and bottom. Something thinner than the step can slip through.
  for (int y = 20; y < shot.height() - 20; y += 7)
    for (int x = 210; x < shot.width() - 5; x += 7)
      if (shot.pixelColor(x, y) != face) return false;
  return true;
}

// An unknown type and a cloud NVR get no pages and keep the template size. No page maker is set
// here, so the labels are only those of the sheet's own pages.
TEST_F(DeviceConfigTest, EachDeviceTypeGetsItsPageSetAndSize) {
  struct Case {
    const char* type;
    bool nvr;
    std::vector<std::string> labels;
    QSize size;
  };
  const std::vector<Case> cases = {
      {"ipcam",
       false,
       {"Basic Info", "OSD", "P2P", "Time", "Network", "Ports", "Serial Port", "Maintenance", "Status", "E-mail"},
       {900, 610}},
      {"onvif_ipc", false, {"Basic Info", "OSD", "Time", "Motion"}, {800, 500}},
      {"p2p_ipc", false, {"Video", "Basic Info", "Time", "Motion", "Record"}, {800, 500}},
      {"mystery", false, {}, {DeviceConfig::kTemplateWidth, DeviceConfig::kTemplateHeight}},
      {"nvr", true, {}, {850, 610}},
      {"p2p_nvr", true, {}, {DeviceConfig::kTemplateWidth, DeviceConfig::kTemplateHeight}},
  };
  // A cloud list that cannot be had: every cloud camera counts as unlisted.
  DeviceConfig::SetProductInfoCall([](const char*, VumoDeviceProductInfo*) { return -1; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    camera_.row.deviceType = c.type;
    std::unique_ptr<DeviceConfig> sheet = c.nvr ? std::make_unique<DeviceConfig>(AddNvr(c.type)) : CameraSheet();
    sheet->show();
    EXPECT_EQ(sheet->windowTitle(), "Device Config");
    EXPECT_EQ(Labels(*sheet), c.labels);
    EXPECT_EQ(sheet->size(), c.size);
    // Pages start hidden.
    for (QWidget* page : sheet->Pages()) EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(sheet->findChild<QTreeWidget*>("1100"), sheet->Tree());
    auto* hidden = sheet->findChild<QLabel*>("1144");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    // The library draws its video into the native window of a label that stays invisible to the
    // user.
    EXPECT_EQ(DCTest_VideoWnd(), platform::qt::FindWindowFor(hidden));
    EXPECT_EQ(DCTest_Language(), 1033);
    // Only the two types that take pages from the library get a container for them.
    EXPECT_EQ(sheet->Container() != nullptr, std::string(c.type) == "ipcam" || std::string(c.type) == "nvr");
    // The sheet goes before the tree is cleared, since an NVR sheet refers to an item of that
    // tree.
    sheet.reset();
    tree_.clear();
    new QTreeWidgetItem(&tree_);
    DCTest_Reset();
  }
}

// Pins the order language, video window, device, then one create call per page number. Pages the
// library makes come before the sheet's own ones for the same subjects: with only 1 and 20 made,
// "Network" and "Motion" precede the sheet's own "Time".
TEST_F(DeviceConfigTest, TheLibraryIsCalledInOrderAndItsPagesJoinTheTree) {
  struct Case {
    const char* type;
    std::vector<int> made;
    std::vector<std::string> labels;
    int isNvr;
  };
  const std::vector<Case> cases = {
      {"ipcam", {0, 1, 10, 11, 12, 13, 20, 22, 23},
       {"Basic Info", "OSD", "P2P", "Time", "Network", "Channel", "Audio", "Shelter", "Record", "Motion",
        "Video Cover", "Alarm In", "Ports", "Serial Port", "Maintenance", "Status", "E-mail"},
       0},
      {"ipcam",
       {1, 20},
       {"Basic Info", "OSD", "P2P", "Network", "Motion", "Time", "Ports", "Serial Port", "Maintenance", "Status",
        "E-mail"},
       0},
      {"nvr", {30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43},
       {"Base Info", "Network", "Users", "Time", "UPNP", "DDNS", "PPPOE", "Email", "Encoding", "Channels", "OSD",
        "Disk", "Record", "System"},
       1},
      {"nvr", {33, 43}, {"Time", "System"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.made.size()));
    PageScript script;
    script.pages = c.made;
    DCTest_SetPageMaker(&PageScript::Make, &script);
    const bool nvr = std::string(c.type) == "nvr";
    std::unique_ptr<DeviceConfig> sheet = nvr ? std::make_unique<DeviceConfig>(AddNvr("nvr")) : CameraSheet();
    // Building the sheet must not touch the library; the work starts with the first show.
    EXPECT_TRUE(Calls().empty()) << "nothing before the first show";
    sheet->show();
    EXPECT_EQ(Labels(*sheet), c.labels);
    std::vector<std::string> want = {"DC_SetLanguage", "DC_SetVideoWnd", "DC_SetDeviceInfo"};
    // Every page number of the type is asked for, whether or not a page comes back: 14 for an NVR,
    // 9 for a camera. The case that makes only 33 and 43 still expects 14 calls.
    want.insert(want.end(), nvr ? 14 : 9, "DC_CreateDlg");
    EXPECT_EQ(Calls(), want);
    DCTestDevice dev{};
    ASSERT_EQ(DCTest_DeviceInfo(&dev), 1);
    EXPECT_STREQ(dev.address, nvr ? "127.0.0.2" : "127.0.0.1");
    EXPECT_STREQ(dev.user, nvr ? "nvruser" : "admin");
    EXPECT_EQ(dev.port, nvr ? 6036 : 554);
    EXPECT_EQ(dev.isNvr, c.isNvr);
    // Only the fact that a password arrived is recorded, not its text.
    EXPECT_EQ(dev.passwordSet, 1);
    // The library's pages are the container's children, hidden until chosen.
    for (const auto& [page, widget] : script.made) {
      EXPECT_EQ(widget->parentWidget(), sheet->Container());
      EXPECT_FALSE(widget->isVisible());
    }
    // The library goes with the sheet, before anything of it.
    QPointer<QWidget> page = script.made.begin()->second;
    // The guarded pointer taken above turns null when the page is destroyed, which shows that the
    // page went with its container.
    sheet.reset();
    // The destroy call has to be the last one recorded, so nothing may call the library after it.
    EXPECT_EQ(Calls().back(), "DC_Destroy");
    EXPECT_TRUE(page.isNull());
    DCTest_SetPageMaker(nullptr, nullptr);
    tree_.clear();
    // Clearing the tree removed the root as well, and the next NVR needs one to hang from.
    new QTreeWidgetItem(&tree_);
    DCTest_Reset();
  }
}

// A returned pointer counts as a page only if it is a child of the container that is not in the
// set yet. Of the five answers only 0 and 10 pass, giving "Time" and "Channel" next to nine pages
// of the sheet's own, 11 in all.
TEST_F(DeviceConfigTest, PagesThatAreNoNewChildOfTheContainerAreLeftOut) {
  // Lives on the stack and is declared before the sheet. If the sheet took it over as a child, it
  // would be deleted twice.
  QWidget stranger;
  PageScript script;
  script.pages = {0, 10};
  script.wrong[1] = &stranger;  // another parent
  // The sheet must reject this by comparing the pointer, since any use of it as a widget would
  // read foreign memory.
  script.wrong[11] = &script;   // not a widget at all
  script.again[12] = 10;        // one page handed back twice
  DCTest_SetPageMaker(&PageScript::Make, &script);
  auto sheet = CameraSheet();
  sheet->show();
  EXPECT_EQ(Labels(*sheet), (std::vector<std::string>{"Basic Info", "OSD", "P2P", "Time", "Channel", "Network", "Ports",
                                                      "Serial Port", "Maintenance", "Status", "E-mail"}));
  EXPECT_EQ(sheet->Pages().size(), 11u);
  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Channel"));
  EXPECT_FALSE(stranger.isVisible());
  EXPECT_EQ(stranger.parentWidget(), nullptr);
}

// Walks from an own page to two library pages and back. Own pages sit directly in the sheet,
// library pages inside the container, so exactly one of the two sides may be visible after each
// choice.
TEST_F(DeviceConfigTest, ChoosingSwitchesBetweenOwnPagesAndTheLibrarysContainer) {
  PageScript script;
  script.pages = {0, 13};
  DCTest_SetPageMaker(&PageScript::Make, &script);
  auto sheet = CameraSheet();
  sheet->show();
  VideoWnd* container = sheet->Container();
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->objectName(), "100");
  EXPECT_FALSE(container->isVisible());
  // Pages() runs parallel to the tree, so index 0 is "Basic Info".
  QWidget* basic = sheet->Pages()[0];
  QWidget* time = script.made[0];
  QWidget* record = script.made[13];

  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Basic Info"));
  EXPECT_TRUE(basic->isVisible());
  // The page stays inside the 900 x 610 sheet: its edit boxes end short of
  // the sheet's right edge.
  EXPECT_EQ(basic->geometry(), QRect(200, 0, 690, 610));
  // Each right edge is measured in sheet coordinates. The page starts at x 200 and is 690 wide, so
  // it ends at 890, ten short of the sheet's 900.
  for (QLineEdit* edit : basic->findChildren<QLineEdit*>())
    EXPECT_LT(edit->mapTo(sheet.get(), QPoint(edit->width(), 0)).x(), sheet->width()) << edit->objectName().toStdString();
  EXPECT_FALSE(container->isVisible());
  // The page found the sheet's camera: its first show queried it.
  EXPECT_EQ(SentCommands(), std::vector<std::string>{"version -act list"});

  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Time"));
  EXPECT_FALSE(basic->isVisible());
  EXPECT_TRUE(container->isVisible());
  // Container and page are larger than the 900 x 610 sheet on purpose of the expected geometry;
  // what sticks out is clipped by the parent.
  EXPECT_EQ(container->geometry(), QRect(200, 0, 800, 1000));
  EXPECT_TRUE(time->isVisible());
  EXPECT_EQ(time->geometry(), QRect(0, 0, 1000, 1000));

  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Record"));
  EXPECT_FALSE(time->isVisible());
  EXPECT_TRUE(record->isVisible());
  // Going from one library page to another swaps the page only; the container stays up.
  EXPECT_TRUE(container->isVisible());

  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "OSD"));
  EXPECT_FALSE(container->isVisible());
  EXPECT_FALSE(record->isVisible());
  EXPECT_TRUE(sheet->Pages()[1]->isVisible());
  // The list still starts with the single query of "Basic Info": each of the two pages has asked
  // once, at its first show.
  EXPECT_EQ(SentCommands(), (std::vector<std::string>{"version -act list", "osdcfg -act list"}));
}

// Destroying a sheet that was never shown must not even record the destroy call, as the library
// was never set up.
TEST_F(DeviceConfigTest, ASheetNeverShownCallsNothingAndAnNvrChannelOfNoNvrOpensNothing) {
  { auto sheet = CameraSheet(); }
  EXPECT_TRUE(Calls().empty());
  // A channel whose parent is a group: the tree opens no sheet.
  camera_.row.subDeviceCount = 2;
  camera_.row.devicePort = 80;
  QTreeWidgetItem* item = tree_.AddCameraItem(&camera_, tree_.GetRootItem());
  int runs = 0;
  // Takes the place of running the dialog; it counts the call and returns 0 through the comma
  // operator.
  tree_.mRunDeviceConfig = [&runs](DeviceConfig&) { return ++runs, 0; };
  tree_.SelectCaret(item);
  tree_.OnTreeCommand(tree_cmd::kRemoteConfig);
  EXPECT_EQ(runs, 0);
}

// Sends the same tree command for a camera and an NVR, first without and then with the device
// right. The hook sees each sheet just before it would run and checks what the tree passed to it.
TEST_F(DeviceConfigTest, TheTreeOpensTheSheetForACameraOrAnNvrWithTheDeviceRight) {
  class SnapDevice : public RecordingDevice {
   public:
    // Keeps the file name only and reports success, so no picture is written.
    int Snap(CStringEx file) override {
      snaps.push_back(file.c_str());
      return 0;
    }
    std::vector<std::string> snaps;
  } main, sub;
  camera_.mMainDevice = &main;
  camera_.mSubDevice = &sub;
  QTreeWidgetItem* item = tree_.AddCameraItem(&camera_, tree_.GetRootItem());
  QTreeWidgetItem* nvr = AddNvr("nvr");
  std::vector<std::string> opened;
  std::vector<size_t> snapsAtRun;
  // An NVR sheet is told by its tree item. A camera sheet must carry the main device, not the sub
  // one, both in its fields and through the getters its pages use.
  tree_.mRunDeviceConfig = [&](DeviceConfig& sheet) {
    if (sheet.mNvr) opened.push_back(sheet.mNvr == nvr ? "nvr" : "other nvr");
    else
      opened.push_back(sheet.mCamera == &camera_ && sheet.mDevice == &main && sheet.mSource == &camera_ &&
                               sheet.GetCameraDevice() == &main && sheet.GetCmdEventSource() == &camera_
                           ? "camera"
                           : "other camera");
    // The camera's snapshots are taken before its sheet runs.
    snapsAtRun.push_back(main.snaps.size() + sub.snaps.size());
    return 0;
  };
  bool manage = false;
  LiveHost host;
  host.hasRight = [&manage](const std::string& right) { return manage && right == "Auth.DeviceManage"; };
  host.langMan = [this] { return &env_.lang(); };
  SetLiveHost(host);
  // The round without the right comes first and must leave no trace: one entry per item in the
  // lists below proves that it opened nothing and took no snapshot.
  for (bool held : {false, true}) {
    manage = held;
    for (QTreeWidgetItem* at : {item, nvr}) {
      tree_.SelectCaret(at);
      tree_.OnTreeCommand(tree_cmd::kRemoteConfig);
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"camera", "nvr"}));
  // Main and sub device give one snapshot each before the camera's sheet runs, so the sum is 2; it
  // is still 2 for the NVR, which adds none.
  EXPECT_EQ(snapsAtRun, (std::vector<size_t>{2, 2}));
  const std::string motion = platform::ProgramFolder() + "/motion.jpg";
  EXPECT_EQ(main.snaps, std::vector<std::string>{motion});
  EXPECT_EQ(sub.snaps, std::vector<std::string>{motion});
  // Both devices are locals of this test while the camera item belongs to the fixture and outlives
  // them.
  camera_.mMainDevice = camera_.mSubDevice = nullptr;
}

// Pages listen on the camera item, which outlives the sheet, so each must sign off while the sheet
// is still whole. A listener left behind would be called after its page is gone.
TEST_F(DeviceConfigTest, PagesLeaveTheCameraItemBeforeTheSheetGoes) {
  // Counts and checks every removal: the sheet's tree must still be there.
  class Source : public QivCmdEventSource {
   public:
    int AddListener(QivCmdListener* l) override { return camera->AddListener(l); }
    // Records only removals that succeed, so a second attempt for the same page adds no entry. The
    // guarded tree pointer is null once the tree has been destroyed.
    int RemoveListener(QivCmdListener* l) override {
      const int r = camera->RemoveListener(l);
      if (r == 0) removedWithTree.push_back(!tree.isNull());
      return r;
    }
    TreeItemData_IPCam* camera = nullptr;
    QPointer<QTreeWidget> tree;
    std::vector<bool> removedWithTree;
  } source;
  source.camera = &camera_;
  // The wrapper goes in as the event source in place of the camera, so the pages sign on and off
  // through it.
  auto sheet = std::make_unique<DeviceConfig>(&device_, &camera_, &source);
  source.tree = sheet->Tree();
  sheet->show();
  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Basic Info"));
  sheet->Tree()->setCurrentItem(ItemOf(*sheet, "OSD"));
  sheet.reset();
  // Two entries for the two pages that were chosen; the pages never shown had no listener to
  // remove.
  EXPECT_EQ(source.removedWithTree, (std::vector<bool>{true, true}));
  // A reply after the sheet closed reaches nobody, and others still hear it.
  class Ear : public QivCmdListener {
   public:
    void OnQivCmdAck(CStringEx request, CStringEx) override { heard.push_back(request.c_str()); }
    std::vector<std::string> heard;
  } ear;
  ASSERT_EQ(camera_.AddListener(&ear), 0);
  // Feeds a reply straight into the camera item. Had a closed page stayed on the list, this would
  // call into freed memory.
  camera_.OnDeviceEvent(&device_, "event=EVT_QivCmd\r\nrequest=version -act list\r\nack=[Success]devname=x;\r\n\r\n");
  EXPECT_EQ(ear.heard, std::vector<std::string>{"version -act list"});
  // The listener is a local, so it has to leave the list before the test returns.
  camera_.RemoveListener(&ear);
}

// ---- The cloud camera set.

ZelkDeviceRecord CloudRecord(const char* id, const char* category, int online) {
  ZelkDeviceRecord r;
  // The zeroed record leaves the last byte of each text field as its terminator, since the copies
  // below stop one byte short.
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.id, id, sizeof r.id - 1);
  std::strncpy(r.name, id, sizeof r.name - 1);
  std::strncpy(r.category, category, sizeof r.category - 1);
  r.online = online;
  return r;
}

// Replaces the cloud list and the product call with hooks that read the members below at call
// time. A test can therefore change the members between sheets without setting the hooks again.
class CloudSheetTest : public DeviceConfigTest {
 protected:
  void SetUp() override {
    // The base set-up fills in a local camera, so it has to run before the row is turned into a
    // cloud one.
    DeviceConfigTest::SetUp();
    camera_.row.deviceType = "p2p_ipc";
    camera_.row.deviceAddress = "cloud-7";
    camera_.row.devicePort = -1;
    DeviceTreeCloud cloud;
    // A null list stands for one that could not be fetched, as opposed to an empty one.
    cloud.devices = [this] { return listFails_ ? nullptr : &devices_; };
    SetDeviceTreeCloud(cloud);
    DeviceConfig::SetProductInfoCall([this](const char* id, VumoDeviceProductInfo* info) {
      asked_.push_back(id);
      // The mode is filled in even when the result is a failure, so the failed-call case shows
      // that the result is looked at first.
      std::strncpy(info->product_mode, mode_.c_str(), sizeof info->product_mode - 1);
      return result_;
    });
  }
  void MakeChannel() { camera_.row.subDeviceCount = 2; }

  std::map<std::string, ZelkDeviceRecord> devices_;
  bool listFails_ = false;
  std::vector<std::string> asked_;
  std::string mode_ = "IPC/NVR";
  int result_ = 0;
};

// The plan goes only when the check runs, succeeds and names one of the two modes. A channel that
// is unlisted or listed as "GATEWAY" skips the check and keeps the plan; a camera is checked even
// when it is unlisted or the list fails.
TEST_F(CloudSheetTest, TheProductCheckDecidesTheRecordPlan) {
  struct Case {
    const char* name;
    bool channel;
    const char* listedCategory;  // null: not listed
    bool listFails;
    int result;
    const char* mode;
    bool checked;
    bool plan;
  };
  const std::vector<Case> cases = {
      {"absent camera, IPC/NVR", false, nullptr, false, 0, "IPC/NVR", true, false},
      {"absent camera, 8X3501", false, nullptr, false, 0, "8X3501", true, false},
      {"absent camera, other product", false, nullptr, false, 0, "C6", true, true},
      {"absent camera, failed call", false, nullptr, false, 9, "IPC/NVR", true, true},
      {"list fails, camera", false, nullptr, true, 0, "IPC/NVR", true, false},
      {"absent channel", true, nullptr, false, 0, "IPC/NVR", false, true},
      {"channel of a gateway", true, "GATEWAY", false, 0, "IPC/NVR", false, true},
      {"channel listed as another type", true, "IPC", false, 0, "IPC/NVR", true, false},
      {"listed camera", false, "IPC", false, 0, "8X3501", true, false},
      {"listed gateway camera", false, "GATEWAY", false, 0, "IPC/NVR", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count alone tells the two apart here: 2 for a channel, 0 for a plain camera.
    camera_.row.subDeviceCount = c.channel ? 2 : 0;
    devices_.clear();
    if (c.listedCategory) devices_["cloud-7"] = CloudRecord("cloud-7", c.listedCategory, 1);
    listFails_ = c.listFails;
    result_ = c.result;
    mode_ = c.mode;
    asked_.clear();
    auto sheet = CameraSheet();
    sheet->show();
    // The device address is what the product call receives as its id, and it is asked once per
    // sheet.
    EXPECT_EQ(asked_, c.checked ? std::vector<std::string>{"cloud-7"} : std::vector<std::string>{});
    std::vector<std::string> want = {"Video", "Basic Info", "Time", "Motion"};
    if (c.plan) want.push_back("Record");
    EXPECT_EQ(Labels(*sheet), want);
    auto* info = dynamic_cast<VumoDeviceInfo*>(sheet->Pages()[1]);
    ASSERT_NE(info, nullptr);
    // The basic info page gets the same decision as the tree, so the two cannot drift apart.
    EXPECT_EQ(info->QueryDevice(), c.plan);
    // The cloud set calls nothing of the configuration library but its set-up.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"DC_SetLanguage", "DC_SetVideoWnd"}));
    sheet.reset();
    DCTest_Reset();
  }
}

// Settings replace the built-in pair of modes instead of adding to it: with "Z9" configured,
// "IPC/NVR" and "8X3501" keep the plan, giving five labels, and "Z9" drops it, giving four.
TEST_F(CloudSheetTest, TheProductModesAreSettings) {
  ClientEnv::WriteFile(env_.env().ini(), "[Vumo]\nNoRecordPlanMode1=Z9\nNoRecordPlanMode2=\n");
  for (const auto& [mode, plan] : std::vector<std::pair<std::string, bool>>{{"Z9", false}, {"IPC/NVR", true},
                                                                            {"8X3501", true}, {"", true}}) {
    SCOPED_TRACE(mode);
    mode_ = mode;
    auto sheet = CameraSheet();
    sheet->show();
    EXPECT_EQ(Labels(*sheet).size(), plan ? 5u : 4u);
  }
}

// An offline record for the camera ends the dialog before any page is made or any product asked
// for.
TEST_F(CloudSheetTest, AnOfflineCameraClosesTheSheetWithoutPages) {
  devices_["other"] = CloudRecord("other", "IPC", 1);
  // Found by the record's id as well as by its name.
  ZelkDeviceRecord offline = CloudRecord("cloud-7", "IPC", 0);
  // The map key and the name both differ from the camera's address, so only the record's id can
  // match it.
  std::strncpy(offline.name, "Front door", sizeof offline.name - 1);
  devices_["Front door"] = offline;
  auto sheet = CameraSheet();
  bool timedOut = false;
  // Keeps a failing test from hanging in the modal loop. The sheet is the timer's context, so the
  // timer dies with it.
  QTimer::singleShot(5000, sheet.get(), [&] {
    timedOut = true;
    sheet->reject();
  });
  // The timer's way out gives the same result, which is why the flag is checked as well.
  EXPECT_EQ(sheet->exec(), QDialog::Rejected);
  EXPECT_FALSE(timedOut) << "the sheet stayed open";
  EXPECT_TRUE(sheet->Pages().empty());
  EXPECT_EQ(sheet->Tree()->topLevelItemCount(), 0);
  EXPECT_TRUE(asked_.empty());
}

// ---- Pictures: the tree at the left, nothing at the right until a choice,
// then the chosen page there.
TEST_F(DeviceConfigTest, EachSetsPicture) {
  struct Case {
    const char* type;
    const char* choose;  // null: nothing to choose
  };
  DeviceConfig::SetProductInfoCall([](const char*, VumoDeviceProductInfo*) { return -1; });
  PageScript script;
  // Numbers 30 and 31 are asked for by the NVR set only, where they become "Base Info" and
  // "Network"; the other types run without library pages.
  script.pages = {30, 31};
  DCTest_SetPageMaker(&PageScript::Make, &script);
  for (const Case& c : std::vector<Case>{{"ipcam", "Basic Info"}, {"p2p_ipc", "Time"}, {"nvr", "Network"},
                                         {"onvif_ipc", "Motion"}}) {
    SCOPED_TRACE(c.type);
    camera_.row.deviceType = c.type;
    const bool nvr = std::string(c.type) == "nvr";
    std::unique_ptr<DeviceConfig> sheet = nvr ? std::make_unique<DeviceConfig>(AddNvr("nvr")) : CameraSheet();
    sheet->show();
    const QColor face = sheet->palette().color(QPalette::Window);
    QImage shot = sheet->grab().toImage();
    ASSERT_EQ(shot.size(), sheet->size());
    // The tree's white field at the left.
    const QColor field = shot.pixelColor(100, sheet->height() - 40);
    EXPECT_NE(field, face);
    EXPECT_EQ(field, sheet->Tree()->palette().color(QPalette::Base));
    EXPECT_TRUE(RightSideEmpty(shot, face));
    // Nothing covers the tree's first items.
    int covered = 0;
    // Looks at 22 x 22 points, 484 in all. Fewer than 20 may be black, which leaves room for
    // strokes of the label text but not for a black video window lying over the tree.
    for (int y = 12; y < 100; y += 4)
      for (int x = 12; x < 100; x += 4) covered += shot.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_LT(covered, 20);
    if (!c.choose) continue;
    sheet->Tree()->setCurrentItem(ItemOf(*sheet, c.choose));
    shot = sheet->grab().toImage();
    EXPECT_FALSE(RightSideEmpty(shot, face)) << "the chosen page is not drawn";
    if (nvr) {
      // The library's page fills the right side.
      EXPECT_EQ(shot.pixelColor(205, 5), QColor(Qt::red));
      EXPECT_EQ(shot.pixelColor(sheet->width() - 2, sheet->height() - 2), QColor(Qt::red));
      EXPECT_NE(shot.pixelColor(195, 300), QColor(Qt::red));
    }
    sheet.reset();
    tree_.clear();
    new QTreeWidgetItem(&tree_);
  }
}

// ---- The camera pages that read the camera: placed after the library's
// pages, each only where the library made no page of the same subject.

TEST_F(DeviceConfigTest, CameraPagesTakeTheSubjectsTheLibraryLeaves) {
  struct Case {
    const char* name;
    std::vector<int> made;
    std::vector<std::string> labels;
    bool ownTime;     // "Time" is the sheet's own time page
    bool ownNetwork;  // "Network" is the sheet's own wired network page
  };
  const std::vector<Case> cases = {
      {"no library pages",
       {},
       {"Basic Info", "OSD", "P2P", "Time", "Network", "Ports", "Serial Port", "Maintenance", "Status", "E-mail"},
       true,
       true},
      {"the library's time page",
       {0, 13},
       {"Basic Info", "OSD", "P2P", "Time", "Record", "Network", "Ports", "Serial Port", "Maintenance", "Status",
        "E-mail"},
       false,
       true},
      {"the library's time and network pages",
       {0, 1},
       {"Basic Info", "OSD", "P2P", "Time", "Network", "Ports", "Serial Port", "Maintenance", "Status", "E-mail"},
       false,
       false},
  };
  // The sheet adds its own "Time" or "Network" only where the library made none, so the same label
  // can stand for either kind; IsOwnPage tells them apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageScript script;
    script.pages = c.made;
    DCTest_SetPageMaker(&PageScript::Make, &script);
    device_.ClearCalls();
    auto sheet = CameraSheet();
    sheet->show();
    EXPECT_EQ(Labels(*sheet), c.labels);
    EXPECT_EQ(sheet->IsOwnPage(sheet->Pages()[3]), c.ownTime);
    // The label's position gives the page's index. In the second case "Record" has moved "Network"
    // from 4 to 5, while "Time" stays at 3 in each case.
    QWidget* network = sheet->Pages()[std::find(c.labels.begin(), c.labels.end(), "Network") - c.labels.begin()];
    EXPECT_EQ(sheet->IsOwnPage(network), c.ownNetwork);
    EXPECT_TRUE(SentCommands().empty()) << "pages ask only when first shown";

    sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Time"));
    QWidget* time = sheet->Pages()[3];
    EXPECT_TRUE(time->isVisible());
    // The container shows exactly when "Time" is the library's page.
    EXPECT_EQ(sheet->Container()->isVisible(), !c.ownTime);
    if (c.ownTime) {
      EXPECT_EQ(time->objectName(), "317");
      EXPECT_EQ(time->geometry(), QRect(200, 0, sheet->width() - 210, sheet->height()));
      // A single page may send more than one query at its first show; the library's time page
      // sends none through this device.
      EXPECT_EQ(SentCommands(), (std::vector<std::string>{"ntpcfg -act list", "timecfg -act list"}));
    } else {
      EXPECT_EQ(time, script.made[0]);
      EXPECT_TRUE(SentCommands().empty());
    }
    // Leaves only the query of the "Status" page for the check below.
    device_.ClearCalls();
    sheet->Tree()->setCurrentItem(ItemOf(*sheet, "Status"));
    EXPECT_FALSE(time->isVisible());
    EXPECT_FALSE(sheet->Container()->isVisible());
    EXPECT_EQ(SentCommands(), std::vector<std::string>{"sysctrl -act list"});
    sheet.reset();
    // The script ends with this round of the loop, so the maker must not keep pointing at it.
    DCTest_SetPageMaker(nullptr, nullptr);
    DCTest_Reset();
  }
}

// The language is chosen before the sheet exists, since the labels are taken from it when the
// pages are made. The comparison starts at the fourth label, the first of the pages that fill in
// for the library.
TEST_F(DeviceConfigTest, CameraPageLabelsFollowTheLanguage) {
  env_.lang().SelectLanguage(2052);
  auto sheet = CameraSheet();
  sheet->show();
  const std::vector<std::string> labels = Labels(*sheet);
  ASSERT_EQ(labels.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 3, labels.end()),
            (std::vector<std::string>{"时间", "网络", "端口", "串口", "系统维护", "系统状态", "邮件"}));
}

}  // namespace
